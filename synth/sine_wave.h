#pragma once

// The sine and square oscillators: one second of raw samples (before the 1/255 and
// envelope scaling), amplitude 0..255, frequency in Hz scaled by an optional frequency
// envelope read at half speed. The square wave is the sign of the rounded sine.

#include <cstdint>

namespace dsl {

// The amplitude envelope, when there is one, is read only to find where it is exactly
// zero: there the sample keeps nothing of the sine but its sign.
void renderSineWave(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors,
    const float* amplitudeFactors, double amplitude);
void renderSquareWave(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors, double amplitude);

} // namespace dsl
