#pragma once

// The noise oscillator: one second of raw samples (before the 1/255 and envelope
// scaling), whole numbers from -amplitude to +amplitude in steps of 2, drawn from the
// program's own random generator started from CSampleGenerator::NOISE_SEED, so every noise generator draws
// the same sequence. The frequency does not enter.

#include <cstdint>

namespace dsl {

void renderNoise(float* samples, int length, float amplitude);

} // namespace dsl
