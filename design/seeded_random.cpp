/*
 * Steps a 64-bit counter and scrambles a copy of it; ranges and odds both draw on that one stream.
 */
#include "design/seeded_random.h"

namespace dsltool {

std::uint64_t CSeededRandom::next()
{
    // Unsigned arithmetic wraps modulo 2^64, which the mixing relies on.
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int CSeededRandom::between(int minimum, int maximum)
{
    // Returns without calling next(), so the state and later draws stay unchanged.
    if (maximum <= minimum) {
        return minimum;
    }
    // Widened before subtracting, because the difference can overflow int.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maximum) - minimum) + 1;
    return static_cast<int>(static_cast<std::int64_t>(minimum) + static_cast<std::int64_t>(next() % span));
}

bool CSeededRandom::chance(int numerator, int denominator)
{
    // chance(1, 2) draws 0 or 1 and is true for 0.
    return between(0, denominator - 1) < numerator;
}

} // namespace dsltool
