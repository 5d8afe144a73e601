#include "synth/sample_generator.h"

#include "dsp/dsp.h"
#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"
#include "dsp/show_error.h"
#include "synth/noise_wave.h"
#include "synth/sawtooth_wave.h"
#include "synth/sine_wave.h"

#include <algorithm>
#include <cmath>

namespace dsl {

namespace {

// Scales the raw values in place by envelope / 255, or by 1 / 255 without an envelope. The
// raw value was stored as a float first: both roundings are part of the output.
DSL_VECTOR_LOOPS void applyAmplitude(float* samples, int length, const float* amplitudeFactors)
{
    if (amplitudeFactors == nullptr) {
        const double scale = 1.0 / 255.0;
        for (int i = 0; i < length; ++i) {
            samples[i] = static_cast<float>(static_cast<double>(samples[i]) * scale);
        }
        return;
    }
    // Envelopes hold one level for long stretches. A block whose factors all have the
    // same bits has one quotient factor / 255 for all of them, so it is divided out once.
    constexpr int BLOCK = 64;
    for (int start = 0; start < length; start += BLOCK) {
        const int end = std::min(start + BLOCK, length);
        const std::uint32_t firstBits = bitsOf(amplitudeFactors[start]);
        std::uint32_t differences = 0;
        for (int i = start + 1; i < end; ++i) {
            differences |= bitsOf(amplitudeFactors[i]) ^ firstBits;
        }
        if (differences == 0) {
            const double scale = static_cast<double>(amplitudeFactors[start]) / 255.0;
            for (int i = start; i < end; ++i) {
                samples[i] = static_cast<float>(static_cast<double>(samples[i]) * scale);
            }
        } else {
            for (int i = start; i < end; ++i) {
                samples[i] = static_cast<float>(
                    static_cast<double>(samples[i]) * (static_cast<double>(amplitudeFactors[i]) / 255.0));
            }
        }
    }
}

} // namespace

CSampleGenerator::CSampleGenerator() : buffer(allocateZeroed<float>(SAMPLE_RATE)), length(SAMPLE_RATE)
{
    reset();
}

void CSampleGenerator::reset()
{
    waveform = SINE;
    frequency = 0;
    amplitude = 0.0f;
    frequencyEnvelope = 0;
    amplitudeEnvelope = 0;
    useFrequencyEnvelope = 0;
    useAmplitudeEnvelope = 0;
}

void CSampleGenerator::silence()
{
    bufferIsSilent = true;
}

int CSampleGenerator::generate(const float* amplitudeEnvelopeBuffer, const float* frequencyEnvelopeBuffer)
{
    if (waveform < SINE || waveform > NOISE) {
        showError(WRONG_WAVEFORM_MESSAGE, static_cast<int>(waveform));
        return -1;
    }

    // A switched-off envelope is a factor of 1.0 throughout.
    const float* amplitudeFactors = useAmplitudeEnvelope != 0 ? amplitudeEnvelopeBuffer : nullptr;
    const float* frequencyFactors = useFrequencyEnvelope != 0 ? frequencyEnvelopeBuffer : nullptr;
    float* samples = buffer.get();

    // A reset generator: every phase is +0, sin(+0) is +0 and +0 times the amplitude +0 is
    // +0, so the sound is the shared silence.
    if (waveform == SINE && frequency == 0 && amplitude == 0.0f && !std::signbit(amplitude)
        && amplitudeFactors == nullptr && frequencyFactors == nullptr) {
        silence();
        return 1;
    }
    bufferIsSilent = false;

    const double amplitudeValue = static_cast<double>(amplitude);
    switch (waveform) {
    case SINE:
        renderSineWave(samples, length, frequency, frequencyFactors, amplitudeFactors, amplitudeValue);
        break;
    case SQUARE:
        renderSquareWave(samples, length, frequency, frequencyFactors, amplitudeValue);
        break;
    case SAWTOOTH:
        renderSawtooth(samples, length, frequency, frequencyFactors, amplitude);
        break;
    default:
        renderNoise(samples, length, amplitude);
        break;
    }
    applyAmplitude(samples, length, amplitudeFactors);
    return 1;
}

} // namespace dsl
