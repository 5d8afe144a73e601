#pragma once

// A small seeded pseudo-random generator for inventing and mutating descriptions
// (SplitMix64: 64-bit state, 64-bit results). It uses only unsigned integer arithmetic,
// so one seed gives the same sequence on every machine and with every compiler.

#include <cstdint>

namespace dsltool {

class CSeededRandom {
public:
    explicit CSeededRandom(std::uint64_t seed) : state(seed) {}

    std::uint64_t next();
    // A whole number from minimum to maximum inclusive; minimum when maximum < minimum.
    // The remainder's bias is below 2^-40 for every range used here.
    int between(int minimum, int maximum);
    // True in numerator out of denominator draws.
    bool chance(int numerator, int denominator);

private:
    std::uint64_t state;
};

} // namespace dsltool
