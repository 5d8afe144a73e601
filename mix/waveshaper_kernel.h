#pragma once

// The waveshaper's curve, one sample at a time, for loops that run it together with an
// earlier stage. Not installed: its arithmetic is inline, so only the library's own
// sources, compiled with its exactness flags, may include it.

#include <cmath>
#include <cstdint>

#include "dsp/float_bits.h"

namespace dsl {

// Magnitudes above T = thresholdByte/255 are remapped along the line from (T, T) to
// (1, K), K = levelByte/255, keeping their sign; everything else passes unchanged.
class CWaveshaperCurve {
public:
    CWaveshaperCurve(std::uint8_t thresholdByte, std::uint8_t levelByte);

    // Without a branch: the remapped value is computed for every sample and kept only
    // above the threshold. (1 - T) is 0 at threshold byte 255: IEEE division then gives an
    // infinity or NaN.
    float operator()(float x) const
    {
        const std::uint32_t bits = bitsOf(x);
        // T < |x| compared on the bits: for IEEE floats the order of the magnitudes is the
        // order of the bits without the sign, and a NaN (bits above an infinity's) is
        // never above the threshold.
        const std::uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
        const std::uint32_t above = static_cast<std::uint32_t>(magnitudeBits > thresholdBits)
            & static_cast<std::uint32_t>(magnitudeBits <= 0x7F800000u);
        const double magnitude = std::fabs(static_cast<double>(x));
        const float position = static_cast<float>((magnitude - threshold) / (1.0 - threshold));
        // Above the threshold x is neither 0 nor NaN, so its sign bit on 1.0 is sign(x).
        const float unit = floatOf((bits & 0x80000000u) | 0x3F800000u);
        const float shaped
            = static_cast<float>(static_cast<double>(unit) * (threshold - slope * static_cast<double>(position)));
        const std::uint32_t keepShaped = 0u - above; // all ones above the threshold, else 0
        return floatOf((bitsOf(shaped) & keepShaped) | (bits & ~keepShaped));
    }

private:
    double threshold;     // T, a float widened
    double slope;         // T - K, stored as a float before it scales the position
    std::uint32_t thresholdBits;
};

} // namespace dsl
