#pragma once

// Feedback echo over a buffer, in place.
//
// The delay is delayByte/255 of the buffer and the feedback gain gainByte/255. Running
// forwards in place, each repeat is gain times the one before; a sample that would
// leave -1.0..1.0 is clipped to exactly +-1.0. The first delay samples are untouched.

#include <cstdint>

namespace dsl {

void applyEcho(float* buffer, int length, std::uint8_t gainByte, std::uint8_t delayByte);

} // namespace dsl
