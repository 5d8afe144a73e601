#pragma once

// Sparse moves of a point in the unit cube of a description's coordinates: each move
// changes one to four coordinates (one in half the moves), each by a step of its own
// drawn around that coordinate's step size, which grows when a move through it
// succeeds and shrinks when it fails (a 1/5 success rule per coordinate, steps from
// 0.002 to 0.5). On a rugged distance a move of a few coordinates keeps the rest of a
// good point where it is, which a step of every coordinate at once does not.
// Only +, -, * and / of doubles: the same bits in every build.

#include <cstddef>
#include <vector>

namespace dsltool {
class CSeededRandom;
}

namespace dslmatch {

// Uniform in [0, 1): the generator's top 53 bits.
double uniformDeviate(dsltool::CSeededRandom& random);

struct SparseMove {
    std::vector<double> point;            // the moved point, in 0..1
    std::vector<std::size_t> coordinates; // the coordinates it moved
};

class CSparseSteps {
public:
    explicit CSparseSteps(std::size_t dimension);

    // A move of from (dimension() coordinates); none when the dimension is 0.
    SparseMove propose(const std::vector<double>& from, dsltool::CSeededRandom& random) const;
    // Grows the steps of the move's coordinates when it came nearer than its start, else shrinks them.
    void learn(const SparseMove& move, bool succeeded);
    std::size_t dimension() const { return steps.size(); }
    double step(std::size_t coordinate) const { return steps[coordinate]; }

private:
    std::vector<double> steps;
};

} // namespace dslmatch
