#pragma once

// Waveshaper over a buffer, in place: magnitudes above the threshold T are remapped
// along the straight line from (T, T) to (1, K), keeping their sign.
//
// T = thresholdByte/255 and K = levelByte/255. K below T folds loud parts back down, K
// above T pushes them up; magnitudes beyond 1 continue along the same line. With T = 1
// (byte 255) a magnitude above 1 divides by zero and gives an infinity or NaN, which the
// 16-bit conversion turns into silence.

#include <cstdint>

namespace dsl {

void applyWaveshaper(float* buffer, int length, std::uint8_t thresholdByte, std::uint8_t levelByte);

} // namespace dsl
