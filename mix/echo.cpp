#include "mix/echo.h"

#include "dsp/dsp.h"
#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"

#include <algorithm>
#include <cstdint>

namespace dsl {

namespace {

// x with a magnitude beyond 1 put at exactly +-1.0, keeping its sign; NaN and everything
// within -1..1 unchanged. Worked on the bits (for IEEE floats the order of the
// magnitudes is the order of the bits without the sign), so a loop of it has no branch.
float clampToUnit(float x)
{
    const std::uint32_t bits = bitsOf(x);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    const bool beyond = magnitude > 0x3F800000u && magnitude <= 0x7F800000u; // (1, infinity]
    const std::uint32_t clamped = beyond ? (bits & 0x80000000u) | 0x3F800000u : bits;
    return floatOf(clamped);
}

} // namespace

DSL_VECTOR_LOOPS void applyEcho(float* buffer, int length, std::uint8_t gainByte, std::uint8_t delayByte)
{
    const int delaySamples = delayByte * length / 255; // integer: 255 is the whole buffer
    const double gain = static_cast<double>(static_cast<float>(gainByte / 255.0));
    // Running forwards in place, sample i reads sample i - delay after that has received
    // its own echo. Taken in stretches of delay samples, each stretch reads only the one
    // before it, which is final, so no stretch depends on itself. A sum beyond -1..1 is
    // exactly +-1.0; rounding it to a float first keeps it beyond or puts it on +-1.0, so
    // clamping the float gives the same.
    const int stretch = delaySamples > 0 ? delaySamples : length;
    for (int start = delaySamples; start < length; start += stretch) {
        const int end = std::min(start + stretch, length);
        for (int i = start; i < end; ++i) {
            const double echoed = gain * static_cast<double>(buffer[i - delaySamples]) + static_cast<double>(buffer[i]);
            buffer[i] = clampToUnit(static_cast<float>(echoed));
        }
    }
}

} // namespace dsl
