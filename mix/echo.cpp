#include "mix/echo.h"

#include "dsp/dsp.h"
#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"

#include <algorithm>
#include <cstdint>

namespace dsl {

namespace {

constexpr std::uint32_t SIGN_BIT = 0x80000000u;
constexpr std::uint32_t ONE_BITS = 0x3F800000u;
constexpr std::uint32_t INFINITY_BITS = 0x7F800000u;

// True for a magnitude in (1, infinity]: for IEEE floats the order of the magnitudes is
// the order of the bits without the sign, and a NaN lies above infinity.
bool isBeyondUnit(float x)
{
    const std::uint32_t magnitude = bitsOf(x) & ~SIGN_BIT;
    return magnitude > ONE_BITS && magnitude <= INFINITY_BITS;
}

// x with a magnitude beyond 1 put at exactly +-1.0, keeping its sign; NaN and everything
// within -1..1 unchanged. Worked on the bits, so a loop of it has no branch.
float clampToUnit(float x)
{
    const std::uint32_t bits = bitsOf(x);
    return floatOf(isBeyondUnit(x) ? (bits & SIGN_BIT) | ONE_BITS : bits);
}

} // namespace

DSL_VECTOR_LOOPS int applyEcho(float* buffer, int length, std::uint8_t gainByte, std::uint8_t delayByte)
{
    const int delaySamples = delayByte * length / 255; // integer: 255 is the whole buffer
    const double gain = static_cast<double>(static_cast<float>(gainByte / 255.0));
    // Running forwards in place, sample i reads sample i - delay after that has received
    // its own echo. Taken in stretches of delay samples, each stretch reads only the one
    // before it, which is final, so no stretch depends on itself. A sum beyond -1..1 is
    // exactly +-1.0; rounding it to a float first keeps it beyond or puts it on +-1.0, so
    // clamping the float gives the same.
    const int stretch = delaySamples > 0 ? delaySamples : length;
    int clipped = 0;
    for (int start = delaySamples; start < length; start += stretch) {
        const int end = std::min(start + stretch, length);
        for (int i = start; i < end; ++i) {
            const double echoed = gain * static_cast<double>(buffer[i - delaySamples]) + static_cast<double>(buffer[i]);
            const float sum = static_cast<float>(echoed);
            clipped += isBeyondUnit(sum) ? 1 : 0;
            buffer[i] = clampToUnit(sum);
        }
    }
    return clipped;
}

} // namespace dsl
