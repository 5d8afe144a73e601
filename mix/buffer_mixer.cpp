#include "mix/buffer_mixer.h"

#include "dsp/show_error.h"
#include "dsp/vector_loops.h"
#include "mix/echo.h"
#include "mix/resonant_filter.h"
#include "mix/resonant_filter_kernel.h"
#include "mix/waveshaper.h"
#include "mix/waveshaper_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dsl {

namespace {

// Each value starts at +0.0 and is rounded to a float after every addition, in input
// order. Over a block of samples the inputs are added one after the other, which keeps
// that order for every sample and lets each pass run without a loop over the inputs
// inside it; a block is small enough that its part of the sum stays in the nearest
// cache while every input is added to it.
// Each addition float(double(a) + double(b)) is taken as the float sum: docs/exact-output.md, "Sums".
DSL_VECTOR_LOOPS void sumInputs(float* sum, int length, const float* const* inputs, int inputCount)
{
    constexpr int BLOCK = 2048;
    for (int start = 0; start < length; start += BLOCK) {
        const int end = std::min(start + BLOCK, length);
        if (inputCount == 0) {
            std::fill(sum + start, sum + end, 0.0f);
        } else {
            const float* first = inputs[0];
            for (int i = start; i < end; ++i) {
                sum[i] = 0.0f + first[i];
            }
        }
        for (int j = 1; j < inputCount; ++j) {
            const float* input = inputs[j];
            for (int i = start; i < end; ++i) {
                sum[i] = sum[i] + input[i];
            }
        }
    }
}

// Converts to 16 bits and returns the number of samples at full scale.
DSL_VECTOR_LOOPS int convertSamples(const float* mixed, std::int16_t* samples, int length)
{
    for (int i = 0; i < length; ++i) {
        const float x = mixed[i];
        // |x| < 1 is where truncating x gives 0: there the product, rounded to a float
        // before it is truncated (which can lift it onto the next whole number), is the
        // result. Elsewhere the product's magnitude is at least 32767, so clamping it gives
        // full scale with the sign of x. An infinity or NaN from the shaper converts to
        // silence. Written as selections, the loop has no branch.
        // float(double(x) * 32767.0) taken as a float product: docs/exact-output.md, "Products".
        const float product = x * 32767.0f;
        const float clamped = std::min(std::max(product, -32767.0f), 32767.0f);
        const float scaled = std::fabs(x) <= std::numeric_limits<float>::max() ? clamped : 0.0f;
        // |scaled| <= 32767, so the conversion is always defined. Going through a 32-bit
        // integer lets the compiler convert several samples at once.
        const std::int32_t whole = static_cast<std::int32_t>(scaled);
        samples[i] = static_cast<std::int16_t>(whole);
    }
    constexpr std::int16_t FULL_SCALE = 32767;
    int clipped = 0;
    for (int i = 0; i < length; ++i) {
        clipped += samples[i] == FULL_SCALE || samples[i] == -FULL_SCALE ? 1 : 0;
    }
    return clipped;
}

} // namespace

CBufferMixer::CBufferMixer()
    : mixBuffer(allocateZeroed<float>(SAMPLE_RATE)), mixLength(SAMPLE_RATE),
      output(allocateZeroed<std::int16_t>(SAMPLE_RATE)), outputLength(SAMPLE_RATE)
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
        showError(REFUSED_BUFFER_MESSAGE, inputCount,
            static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(buffer)));
        return -1;
    }
    inputs[static_cast<std::size_t>(inputCount)] = buffer;
    ++inputCount;
    return 1;
}

void CBufferMixer::mix()
{
    float* sum = mixBuffer.get();
    sumInputs(sum, mixLength, inputs.data(), inputCount);

    if (echoOn != 0) {
        applyEcho(sum, mixLength, echoGain, echoDelay);
    }
    if (filterOn != 0 && shaperOn != 0) {
        // One pass for both: the shaper leaves the filter's two leading zeros as they are,
        // and shaping each output as it comes fills the time the filter waits on its own.
        runResonantFilter(sum, mixLength, resonantFilterCoefficients(filterFrequency, filterResonance, mixLength),
            CWaveshaperCurve(shaperThreshold, shaperLevel));
    } else if (filterOn != 0) {
        applyResonantFilter(sum, mixLength, filterFrequency, filterResonance);
    } else if (shaperOn != 0) {
        applyWaveshaper(sum, mixLength, shaperThreshold, shaperLevel);
    }
}

void CBufferMixer::convertTo16Bit()
{
    clippedCount = convertSamples(mixBuffer.get(), output.get(), mixLength);
}

} // namespace dsl
