/*
 * Derives the curve's constants from the two bytes once per call, then passes every sample through
 * the inline curve in place.
 */
#include "mix/waveshaper.h"

#include "dsp/vector_loops.h"
#include "mix/waveshaper_kernel.h"

namespace dsl {

CWaveshaperCurve::CWaveshaperCurve(std::uint8_t thresholdByte, std::uint8_t levelByte)
{
    const float thresholdValue = static_cast<float>(thresholdByte * 1.0 / 255.0);
    const float level = static_cast<float>(levelByte * 1.0 / 255.0);
    threshold = static_cast<double>(thresholdValue);
    // Bytes 51 and 255 give a slope near -0.8, so the line climbs from 0.2 to 1.
    slope = static_cast<double>(static_cast<float>(threshold - static_cast<double>(level)));
    thresholdBits = bitsOf(thresholdValue);
}

DSL_VECTOR_LOOPS void applyWaveshaper(float* buffer, int length, std::uint8_t thresholdByte, std::uint8_t levelByte)
{
    const CWaveshaperCurve curve(thresholdByte, levelByte);
    for (int i = 0; i < length; ++i) {
        buffer[i] = curve(buffer[i]);
    }
}

} // namespace dsl
