#pragma once

// The sawtooth oscillator: one second of raw samples (before the 1/255 and envelope
// scaling), a ramp from -amplitude that restarts every whole period length / f, with f
// the frequency in Hz scaled by an optional frequency envelope read at half speed.

#include <cstdint>

namespace dsl {

void renderSawtooth(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors, float amplitude);

} // namespace dsl
