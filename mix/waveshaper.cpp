#include "mix/waveshaper.h"

#include "common/dsp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsl {

namespace {

std::uint32_t bitsOf(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits)
{
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace

void applyWaveshaper(float* buffer, int length, std::uint8_t thresholdByte, std::uint8_t levelByte)
{
    const float threshold = static_cast<float>(thresholdByte * 1.0 / 255.0);
    const float level = static_cast<float>(levelByte * 1.0 / 255.0);
    const double t = static_cast<double>(threshold);
    // T - K is stored as a float before it scales the position along the line.
    const double slope = static_cast<double>(static_cast<float>(t - static_cast<double>(level)));
    // T < |x| compared on the bits: for IEEE floats the order of the magnitudes is the
    // order of the bits without the sign, and a NaN (bits above an infinity's) is never
    // above the threshold. T is a float, 0..1.
    const std::uint32_t thresholdBits = bitsOf(threshold);
    for (int i = 0; i < length; ++i) {
        const float x = buffer[i];
        const std::uint32_t magnitudeBits = bitsOf(x) & 0x7FFFFFFFu;
        const std::uint32_t above = static_cast<std::uint32_t>(magnitudeBits > thresholdBits)
            & static_cast<std::uint32_t>(magnitudeBits <= 0x7F800000u);
        // The remapped value is computed for every sample and kept only above the
        // threshold, so the loop has no branch. (1 - T) is 0 at threshold byte 255: IEEE
        // division gives an infinity or NaN.
        const double magnitude = std::fabs(static_cast<double>(x));
        const float position = static_cast<float>((magnitude - t) / (1.0 - t));
        // Above the threshold x is neither 0 nor NaN, so its sign bit on 1.0 is sign(x).
        const float unit = floatOf((bitsOf(x) & 0x80000000u) | 0x3F800000u);
        const float shaped = static_cast<float>(static_cast<double>(unit) * (t - slope * static_cast<double>(position)));
        const std::uint32_t keepShaped = 0u - above; // all ones above the threshold, else 0
        buffer[i] = floatOf((bitsOf(shaped) & keepShaped) | (bitsOf(x) & ~keepShaped));
    }
}

} // namespace dsl
