#include "mix/buffer_mixer.h"

#include "common/show_error.h"
#include "mix/echo.h"
#include "mix/resonant_filter.h"
#include "mix/waveshaper.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>

namespace dsl {

CBufferMixer::CBufferMixer() : mixLength(SAMPLE_RATE), outputLength(SAMPLE_RATE)
{
    reset();
}

void CBufferMixer::reset()
{
    inputCount = 0;
    echoOn = 0;
    echoGain = 0;
    echoDelay = 0;
    shaperOn = 0;
    shaperThreshold = 0;
    shaperLevel = 0;
    filterOn = 0;
    filterFrequency = 0;
    filterResonance = 0;
}

int CBufferMixer::addBuffer(const float* buffer)
{
    if (buffer == nullptr || inputCount >= MAX_INPUTS) {
        // The whole pointer is shown, as an unsigned decimal, however wide it is.
        showError("CBufferMixer::addBuffer - wrong param (%d, %" PRIuMAX ").", inputCount,
            static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(buffer)));
        return -1;
    }
    inputs[static_cast<std::size_t>(inputCount)] = buffer;
    ++inputCount;
    return 1;
}

void CBufferMixer::mix()
{
    float* sum = mixBuffer.data();
    for (int i = 0; i < mixLength; ++i) {
        // Rounded to a float after every addition, in input order.
        float value = 0.0f;
        for (int j = 0; j < inputCount; ++j) {
            value = static_cast<float>(static_cast<double>(value) + static_cast<double>(inputs[static_cast<std::size_t>(j)][i]));
        }
        sum[i] = value;
    }

    if (echoOn != 0) {
        applyEcho(sum, mixLength, echoGain, echoDelay);
    }
    if (filterOn != 0) {
        applyResonantFilter(sum, mixLength, filterFrequency, filterResonance);
    }
    if (shaperOn != 0) {
        applyWaveshaper(sum, mixLength, shaperThreshold, shaperLevel);
    }
}

void CBufferMixer::convertTo16Bit()
{
    for (int i = 0; i < mixLength; ++i) {
        const float x = mixBuffer[static_cast<std::size_t>(i)];
        float scaled = 0.0f; // an infinity or NaN from the shaper converts to silence
        if (std::isfinite(x)) {
            // |x| < 1 is where truncating x gives 0. The product is rounded to a float
            // before it is truncated, which can lift it onto the next whole number.
            if (std::fabs(x) < 1.0f) {
                scaled = static_cast<float>(static_cast<double>(x) * 32767.0);
            } else {
                scaled = static_cast<float>(static_cast<double>(sign(x)) * 32767.0);
            }
        }
        // |scaled| <= 32767, so the conversion is always defined.
        output[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(scaled);
    }
}

} // namespace dsl
