#pragma once

// The program's own pseudo-random generator, a linear congruential generator with
// results 0..32767 (state = state * 214013 + 2531011 modulo 2^32, result = bits 30..16).
// Noise must reproduce this exact sequence on every machine, so the C library's rand
// is never used; each generator owns one, so there is no hidden global state.

#include <cstdint>

namespace dsl {

class CRandom {
public:
    static constexpr int MAX_VALUE = 32767;

    constexpr explicit CRandom(std::uint32_t seed = 1) : state(seed) {}

    constexpr void seed(std::uint32_t value) { state = value; }

    // Advances the state and returns the next value, 0..MAX_VALUE.
    constexpr int next()
    {
        state = state * 214013u + 2531011u; // unsigned arithmetic wraps modulo 2^32
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state;
};

} // namespace dsl
