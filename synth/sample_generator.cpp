#include "synth/sample_generator.h"

#include "common/dsp.h"
#include "common/random.h"
#include "common/show_error.h"

namespace dsl {

namespace {

// Periods of 2^31 samples or more do not fit an int; within one buffer such a ramp
// never restarts, so the sample index itself is the position in the period.
constexpr double LONGEST_PERIOD = 2147483648.0;

double sawtooth(int i, float f, float amplitude, int length)
{
    if (f == 0.0f) {
        return 0.0;
    }
    // The ramp divides by the unrounded period so the last value before a restart
    // stays a little below +amplitude.
    const double period = static_cast<double>(length) / static_cast<double>(f);
    std::int32_t position = i;
    if (period < LONGEST_PERIOD) {
        const std::int32_t wholePeriod = truncateToInt32(period);
        if (wholePeriod == 0) {
            return 0.0; // above SAMPLE_RATE Hz there is no whole sample in a period
        }
        position = i % wholePeriod;
    }
    return 2.0 * (static_cast<double>(position) * static_cast<double>(amplitude)) / period
        - static_cast<double>(amplitude);
}

double noise(CRandom& random, float amplitude)
{
    const int value = random.next();
    const std::int32_t modulus = truncateToInt32(static_cast<double>(amplitude) + 1.0);
    const int remainder = modulus != 0 ? value % modulus : 0;
    return static_cast<double>(2 * remainder) - static_cast<double>(amplitude);
}

} // namespace

CSampleGenerator::CSampleGenerator() : buffer(new float[SAMPLE_RATE]()), length(SAMPLE_RATE)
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

int CSampleGenerator::generate(const float* amplitudeEnvelopeBuffer, const float* frequencyEnvelopeBuffer)
{
    if (waveform < SINE || waveform > NOISE) {
        showError("CSampleGenerator::generate - wrong base form (%d).", static_cast<int>(waveform));
        return -1;
    }

    // A cursor whose envelope is off reads this 1.0 and never moves.
    const float unity = 1.0f;
    const bool amplitudeEnvelopeOn = useAmplitudeEnvelope != 0 && amplitudeEnvelopeBuffer != nullptr;
    const bool frequencyEnvelopeOn = useFrequencyEnvelope != 0 && frequencyEnvelopeBuffer != nullptr;
    const float* amplitudeCursor = amplitudeEnvelopeOn ? amplitudeEnvelopeBuffer : &unity;
    const float* frequencyCursor = frequencyEnvelopeOn ? frequencyEnvelopeBuffer : &unity;
    const int amplitudeStep = amplitudeEnvelopeOn ? 1 : 0;
    const int frequencyStep = frequencyEnvelopeOn ? 1 : 0;

    CRandom random(NOISE_SEED);
    const double amplitudeValue = static_cast<double>(amplitude);
    float* writeCursor = buffer.get();

    for (int i = 0; i < length; ++i) {
        const float f = static_cast<float>(static_cast<double>(frequency) * static_cast<double>(*frequencyCursor));
        double value = 0.0;
        switch (waveform) {
        case SINE:
        case SQUARE: {
            // The phase is recomputed from the sample index, never accumulated, so a
            // frequency envelope scales the whole phase and not only its rate of change.
            const float phase = static_cast<float>(
                static_cast<double>(TWO_PI_APPROX) * static_cast<double>(f) * static_cast<double>(i)
                / static_cast<double>(length));
            const double sine = floatSin(phase);
            if (waveform == SINE) {
                value = sine * amplitudeValue;
            } else {
                value = static_cast<double>(sign(static_cast<float>(sine))) * amplitudeValue;
            }
            break;
        }
        case SAWTOOTH:
            value = sawtooth(i, f, amplitude, length);
            break;
        default:
            value = noise(random, amplitude);
            break;
        }

        // The raw value is stored first, then scaled by the envelope and stored again:
        // two roundings, both of which the output depends on.
        const float raw = static_cast<float>(value);
        *writeCursor = static_cast<float>(static_cast<double>(raw) * (static_cast<double>(*amplitudeCursor) / 255.0));

        ++writeCursor;
        amplitudeCursor += amplitudeStep;
        // Sample i reads frequency position (i + 1) / 2: the envelope runs at half speed.
        if (i % 2 == 0) {
            frequencyCursor += frequencyStep;
        }
    }
    return 1;
}

} // namespace dsl
