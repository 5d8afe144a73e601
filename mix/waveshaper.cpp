#include "mix/waveshaper.h"

#include "common/dsp.h"

#include <cmath>

namespace dsl {

void applyWaveshaper(float* buffer, int length, std::uint8_t thresholdByte, std::uint8_t levelByte)
{
    const float threshold = static_cast<float>(thresholdByte * 1.0 / 255.0);
    const float level = static_cast<float>(levelByte * 1.0 / 255.0);
    const double t = static_cast<double>(threshold);
    // T - K is stored as a float before it scales the position along the line.
    const double slope = static_cast<double>(static_cast<float>(t - static_cast<double>(level)));
    for (int i = 0; i < length; ++i) {
        const float x = buffer[i];
        const double magnitude = std::fabs(static_cast<double>(x));
        if (t < magnitude) {
            // (1 - T) is 0 at threshold byte 255: IEEE division gives an infinity or NaN.
            const float position = static_cast<float>((magnitude - t) / (1.0 - t));
            buffer[i] = static_cast<float>(static_cast<double>(sign(x)) * (t - slope * static_cast<double>(position)));
        }
    }
}

} // namespace dsl
