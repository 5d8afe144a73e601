#include "match/sparse_steps.h"

#include "design/seeded_random.h"

#include <algorithm>

namespace dslmatch {

namespace {

constexpr double FIRST_STEP = 0.05;
constexpr double SMALLEST_STEP = 0.002; // about one value of a level's 0..255
constexpr double LARGEST_STEP = 0.5;
constexpr double GROWTH = 1.5;
// GROWTH^(-1/4): one success in five leaves a step as it was.
constexpr double SHRINKAGE = 0.9036020036098449;
constexpr int MOST_COORDINATES = 4;
constexpr int LONG_JUMP_ONE_IN = 8; // moves whose step is four times the coordinate's
constexpr double LONG_JUMP = 4.0;

// Near a standard normal deviate: the sum of four uniforms, centred and scaled to
// variance 1, from exact arithmetic (no library logarithm or cosine, whose last bits
// differ between builds).
double bellDeviate(dsltool::CSeededRandom& random)
{
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        sum += uniformDeviate(random);
    }
    return (sum - 2.0) * 1.7320508075688772; // sqrt(3): four uniforms have variance 1/3
}

// A coordinate moved past 0 or 1 comes back by as much, so a point at a bound still moves.
double reflected(double value)
{
    const double inside = value < 0.0 ? -value : (value > 1.0 ? 2.0 - value : value);
    return std::clamp(inside, 0.0, 1.0);
}

} // namespace

double uniformDeviate(dsltool::CSeededRandom& random)
{
    return static_cast<double>(random.next() >> 11) * (1.0 / 9007199254740992.0);
}

CSparseSteps::CSparseSteps(std::size_t dimension) : steps(dimension, FIRST_STEP) {}

SparseMove CSparseSteps::propose(const std::vector<double>& from, dsltool::CSeededRandom& random) const
{
    SparseMove move{from, {}};
    if (steps.empty() || from.size() != steps.size()) {
        return move;
    }
    int count = 1;
    while (count < MOST_COORDINATES && random.chance(1, 2)) {
        ++count;
    }
    const std::size_t wanted = std::min(static_cast<std::size_t>(count), steps.size());
    while (move.coordinates.size() < wanted) {
        const auto c = static_cast<std::size_t>(random.between(0, static_cast<int>(steps.size()) - 1));
        if (std::find(move.coordinates.begin(), move.coordinates.end(), c) == move.coordinates.end()) {
            move.coordinates.push_back(c);
        }
    }
    const double scale = random.chance(1, LONG_JUMP_ONE_IN) ? LONG_JUMP : 1.0;
    for (std::size_t c : move.coordinates) {
        move.point[c] = reflected(from[c] + scale * steps[c] * bellDeviate(random));
    }
    return move;
}

void CSparseSteps::learn(const SparseMove& move, bool succeeded)
{
    for (std::size_t c : move.coordinates) {
        if (c < steps.size()) {
            steps[c] = std::clamp(steps[c] * (succeeded ? GROWTH : SHRINKAGE), SMALLEST_STEP, LARGEST_STEP);
        }
    }
}

} // namespace dslmatch
