#pragma once

// The resonant filter's step, for loops that run it together with a later stage. Not
// installed: its arithmetic is inline, so only the library's own sources, compiled with
// its exactness flags, may include it.

#include <cstdint>

namespace dsl {

// a0, a1 and a2 of y[n] = a0 * x[n] + a1 * y[n-1] + a2 * y[n-2], each computed in double,
// stored as a float and widened again.
struct ResonantFilterCoefficients {
    double a0;
    double a1;
    double a2;
};

ResonantFilterCoefficients resonantFilterCoefficients(std::uint16_t frequency, std::uint8_t resonanceByte, int length);

// Runs the filter over a buffer in place, storing laterStage(y[n]) for each output; the
// first two outputs are 0 and are stored as they are. The filter reads back its own
// outputs, never what the later stage made of them. The two previous outputs are carried
// in registers: each output waits for the one before, so a trip through memory would
// lengthen every step, and the later stage fills the time the filter spends waiting.
template <typename LaterStage>
void runResonantFilter(float* buffer, int length, const ResonantFilterCoefficients& c, const LaterStage& laterStage)
{
    for (int i = 0; i < length && i < 2; ++i) {
        buffer[i] = 0.0f;
    }
    float older = 0.0f;
    float previous = 0.0f;
    for (int i = 2; i < length; ++i) {
        const float output = static_cast<float>(c.a0 * static_cast<double>(buffer[i])
            + c.a1 * static_cast<double>(previous) + c.a2 * static_cast<double>(older));
        buffer[i] = laterStage(output);
        older = previous;
        previous = output;
    }
}

} // namespace dsl
