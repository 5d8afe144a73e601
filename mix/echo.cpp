#include "mix/echo.h"

#include "common/dsp.h"

#include <cmath>

namespace dsl {

void applyEcho(float* buffer, int length, std::uint8_t gainByte, std::uint8_t delayByte)
{
    const int delaySamples = delayByte * length / 255; // integer: 255 is the whole buffer
    const float gain = static_cast<float>(gainByte / 255.0);
    for (int i = delaySamples; i < length; ++i) {
        const double echoed = static_cast<double>(gain) * static_cast<double>(buffer[i - delaySamples])
            + static_cast<double>(buffer[i]);
        if (std::fabs(echoed) > 1.0) {
            buffer[i] = echoed > 0.0 ? 1.0f : -1.0f;
        } else {
            buffer[i] = static_cast<float>(echoed);
        }
    }
}

} // namespace dsl
