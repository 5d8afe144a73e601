#pragma once

// Two-pole resonant filter over a buffer, in place:
//   y[n] = a0 * x[n] + a1 * y[n-1] + a2 * y[n-2], with y[0] = y[1] = 0.
//
// The centre frequency is in Hz (cycles per buffer); the pole radius is
// resonanceByte/256, so it stays below 1 and the filter stays stable. Resonance 0 passes
// the signal through unchanged apart from the first two samples, which are always 0.

#include <cstdint>

namespace dsl {

void applyResonantFilter(float* buffer, int length, std::uint16_t frequency, std::uint8_t resonanceByte);

} // namespace dsl
