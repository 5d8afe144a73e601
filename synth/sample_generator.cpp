#include "synth/sample_generator.h"

#include "common/dsp.h"
#include "common/random.h"
#include "common/show_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace dsl {

namespace {

// Periods of 2^31 samples or more do not fit an int; within one buffer such a ramp
// never restarts, so the sample index itself is the position in the period.
constexpr double LONGEST_PERIOD = 2147483648.0;

// The frequency sample i plays: the envelope, when there is one, is read at position
// (i + 1) / 2, so it runs at half speed.
float frequencyAt(int i, double frequency, const float* frequencyFactors)
{
    const float factor = frequencyFactors != nullptr ? frequencyFactors[(i + 1) / 2] : 1.0f;
    return static_cast<float>(frequency * static_cast<double>(factor));
}

// The phase of sample i at frequency f, as a float. It is recomputed from the sample
// index, never accumulated, so a frequency envelope scales the whole phase and not only
// its rate of change. radiansPerBuffer is the first product, 2pi * f.
float phaseAt(int i, double radiansPerBuffer, double rate)
{
    return static_cast<float>(radiansPerBuffer * static_cast<double>(i) / rate);
}

double radiansPerBufferAt(float f)
{
    return static_cast<double>(TWO_PI_APPROX) * static_cast<double>(f);
}

std::uint32_t bitsOf(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// True for +0.0 and -0.0.
bool isZero(float x)
{
    return (bitsOf(x) & 0x7FFFFFFFu) == 0;
}

// Replaces each phase by its sine times the amplitude. floatSin written out (the sine of
// the float phase, in double precision), so that the loop is nothing but the sines and
// their scaling.
void replaceBySines(float* samples, int length, double amplitude)
{
    for (int i = 0; i < length; ++i) {
        samples[i] = static_cast<float>(std::sin(static_cast<double>(samples[i])) * amplitude);
    }
}

// Replaces each phase by the sign of its sine times the amplitude: the square wave.
void replaceBySignsOfSines(float* samples, int length, double amplitude)
{
    replaceBySineSigns(samples, length);
    for (int i = 0; i < length; ++i) {
        samples[i] = static_cast<float>(static_cast<double>(samples[i]) * amplitude);
    }
}

// Writes the raw sine over a stretch whose amplitude envelope is zero. There the sample is
// the raw value times a zero, which keeps nothing of the value but its sign (or makes a
// NaN of an infinity, and keeps a NaN): the raw value from the sign of the sine in place
// of the sine gives exactly the same sample. That sign needs no sine where the phase is
// clear of a multiple of pi, so this is far cheaper than the sines. It stands in for the
// sine for +0.0 (both give 0) and for every other finite phase, whose sine is never so
// close to 0 that its float is 0; not for -0.0 (its sine is -0.0, its sign 0) nor for a
// phase that is not finite (its sine is NaN): a stretch with one of those takes the sines.
void renderSineUnderSilence(float* samples, int length, double amplitude)
{
    bool signsSuffice = true;
    for (int i = 0; i < length; ++i) {
        const float phase = samples[i];
        signsSuffice = signsSuffice && std::isfinite(phase) && !(phase == 0.0f && std::signbit(phase));
    }
    if (signsSuffice) {
        replaceBySignsOfSines(samples, length, amplitude);
    } else {
        replaceBySines(samples, length, amplitude);
    }
}

// Writes the raw sine or square wave (before the 1/255 and envelope scaling). The phases
// are written first and the sines taken in a second pass: the sine call leaves little
// room for overlapping the divisions the phases need, so they run on their own.
template <bool SQUARE_WAVE>
void renderSine(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors,
    const float* amplitudeFactors, double amplitude)
{
    const double rate = static_cast<double>(length);
    const double hertz = static_cast<double>(frequency);
    if (frequencyFactors == nullptr) {
        const double radiansPerBuffer = radiansPerBufferAt(frequencyAt(0, hertz, nullptr));
        for (int i = 0; i < length; ++i) {
            samples[i] = phaseAt(i, radiansPerBuffer, rate);
        }
    } else if (length > 0) {
        // Samples 2k - 1 and 2k share envelope position k, so each position's 2pi * f
        // serves a pair; the pairs do not depend on each other.
        samples[0] = phaseAt(0, radiansPerBufferAt(frequencyAt(0, hertz, frequencyFactors)), rate);
        const int pairs = (length - 1) / 2; // the positions k whose samples 2k - 1 and 2k both exist
        for (int k = 1; k <= pairs; ++k) {
            const double radiansPerBuffer = radiansPerBufferAt(frequencyAt(2 * k - 1, hertz, frequencyFactors));
            samples[2 * k - 1] = phaseAt(2 * k - 1, radiansPerBuffer, rate);
            samples[2 * k] = phaseAt(2 * k, radiansPerBuffer, rate);
        }
        if (length % 2 == 0) {
            const int last = length - 1;
            samples[last] = phaseAt(last, radiansPerBufferAt(frequencyAt(last, hertz, frequencyFactors)), rate);
        }
    }
    if (SQUARE_WAVE) {
        replaceBySignsOfSines(samples, length, amplitude);
        return;
    }
    if (amplitudeFactors == nullptr) {
        replaceBySines(samples, length, amplitude);
        return;
    }
    // Stretches where the amplitude envelope is zero alternate with those where it is not;
    // the test for the end of a sounding stretch rides along with its sines.
    int start = 0;
    while (start < length) {
        int end = start;
        for (; end < length && !isZero(amplitudeFactors[end]); ++end) {
            samples[end] = static_cast<float>(std::sin(static_cast<double>(samples[end])) * amplitude);
        }
        start = end;
        while (end < length && isZero(amplitudeFactors[end])) {
            ++end;
        }
        renderSineUnderSilence(samples + start, end - start, amplitude);
        start = end;
    }
}

// The sawtooth at a position in its period. Dividing by the unrounded period keeps the
// last value before a restart a little below +amplitude.
double sawtoothValue(double position, double period, float amplitude)
{
    return 2.0 * (position * static_cast<double>(amplitude)) / period - static_cast<double>(amplitude);
}

// The ramp at one frequency f, as the sawtooth uses it: the unrounded period length / f
// divides, and its whole part restarts the ramp.
struct SawtoothRamp {
    bool silent = true;    // f is 0, or above SAMPLE_RATE Hz: no whole sample in a period
    bool restarts = false; // the whole period fits an int
    double period = 0.0;
    std::int32_t wholePeriod = 0;

    SawtoothRamp(float f, int length)
    {
        if (f == 0.0f) {
            return;
        }
        period = static_cast<double>(length) / static_cast<double>(f);
        if (period < LONGEST_PERIOD) {
            // 0 <= period < 2^31 converts directly; a negative period from a negative f
            // could lie below what an int holds.
            wholePeriod = period >= 0.0 ? static_cast<std::int32_t>(period) : truncateToInt32(period);
            if (wholePeriod == 0) {
                return;
            }
            restarts = true;
        }
        silent = false;
    }

    double value(std::int32_t position, float amplitude) const
    {
        return sawtoothValue(static_cast<double>(position), period, amplitude);
    }
};

// The end of the stretch of samples from start (the first of its envelope position) whose
// frequency envelope positions hold the same bits, so the same f: sample 0 reads position
// 0 alone, samples 2k - 1 and 2k share position k, so the stretch ends at the first
// sample of the first position that differs. After the first, positions are compared
// eight at a time while they all match.
int endOfEqualFactors(int start, int length, const float* frequencyFactors)
{
    const int lastPosition = length / 2; // read by sample length - 1
    const std::uint32_t first = bitsOf(frequencyFactors[(start + 1) / 2]);
    int position = (start + 1) / 2 + 1;
    if (position > lastPosition || bitsOf(frequencyFactors[position]) != first) {
        // Within a ramp nearly every position differs from the one before.
        return std::min(2 * position - 1, length);
    }
    constexpr int GROUP = 8;
    while (position + GROUP - 1 <= lastPosition) {
        std::uint32_t differences = 0;
        for (int k = 0; k < GROUP; ++k) {
            differences |= bitsOf(frequencyFactors[position + k]) ^ first;
        }
        if (differences != 0) {
            break;
        }
        position += GROUP;
    }
    while (position <= lastPosition && bitsOf(frequencyFactors[position]) == first) {
        ++position;
    }
    return std::min(2 * position - 1, length);
}

// Writes the raw sawtooth under a frequency envelope and returns true; or returns false,
// with the buffer part written, at the first sample whose ramp is silent or has no
// positive whole period. The buffer is taken in stretches of equal envelope values, each
// with one f and one ramp (two stretches in a row can have the same f; its ramp is kept).
// The position in the period is counted on from the sample before rather than divided
// out while the whole period stays the same, and within a stretch a sample a whole
// period after another has the same position, so the same value, and is copied.
bool renderSawtoothRamps(float* samples, int length, double hertz, const float* frequencyFactors, float amplitude)
{
    float lastF = frequencyAt(0, hertz, frequencyFactors);
    SawtoothRamp ramp(lastF, length);
    // The whole period for which position is the previous sample's index modulo it, or 0.
    std::int32_t trackedPeriod = 0;
    std::int32_t position = 0;
    int start = 0;
    while (start < length) {
        const float f = frequencyAt(start, hertz, frequencyFactors);
        if (!(f == lastF)) {
            ramp = SawtoothRamp(f, length);
            lastF = f;
        }
        if (ramp.silent || !ramp.restarts || ramp.wholePeriod <= 0) {
            return false;
        }
        const int end = endOfEqualFactors(start, length, frequencyFactors);

        const std::int32_t period = ramp.wholePeriod;
        if (period == trackedPeriod) {
            position = position + 1 == period ? 0 : position + 1;
        } else {
            trackedPeriod = period;
            position = start % period;
        }
        const int computedEnd = end - start > period ? start + period : end;
        for (int i = start; i < computedEnd; ++i) {
            samples[i] = static_cast<float>(ramp.value(position, amplitude));
            position = position + 1 == period ? 0 : position + 1;
        }
        for (int i = computedEnd; i < end; ++i) {
            samples[i] = samples[i - period];
        }
        // Back to the position of the stretch's last sample.
        if (end > computedEnd) {
            position = static_cast<std::int32_t>((end - 1) % period);
        } else {
            position = position == 0 ? period - 1 : position - 1;
        }
        start = end;
    }
    return true;
}

// Writes the raw sawtooth (before the 1/255 and envelope scaling).
void renderSawtooth(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors, float amplitude)
{
    const double hertz = static_cast<double>(frequency);
    if (frequencyFactors == nullptr) {
        const SawtoothRamp ramp(frequencyAt(0, hertz, nullptr), length);
        if (ramp.restarts && ramp.wholePeriod > 0) {
            // One frequency throughout: the ramp repeats exactly every whole period, so
            // one period is computed and the rest copied from the period before.
            const int computed = std::min(ramp.wholePeriod, length);
            for (int i = 0; i < computed; ++i) {
                samples[i] = static_cast<float>(ramp.value(i, amplitude));
            }
            for (int i = computed; i < length; ++i) {
                samples[i] = samples[i - computed];
            }
            return;
        }
    } else if (renderSawtoothRamps(samples, length, hertz, frequencyFactors, amplitude)) {
        return;
    }

    // Silence, frequencies above SAMPLE_RATE Hz, periods that do not fit an int and
    // negative ones (from negative envelope values) come here: every sample on its own.
    for (int i = 0; i < length; ++i) {
        const SawtoothRamp each(frequencyAt(i, hertz, frequencyFactors), length);
        if (each.silent) {
            samples[i] = 0.0f;
        } else {
            samples[i] = static_cast<float>(each.value(each.restarts ? i % each.wholePeriod : i, amplitude));
        }
    }
}

// Remainders of the random generator's values (0..CRandom::MAX_VALUE) by a divisor of 2 to
// 2^17, through a reciprocal rounded up: for value = q * d + r the product
// value * reciprocal / 2^32 exceeds value / d by less than 1 / d (value * (reciprocal *
// d - 2^32) < 2^15 * 2^17), so its whole part is exactly q. From 2 up the reciprocal
// fits 32 bits, which lets the compiler take several values at once.
class SmallDivisor {
public:
    static constexpr std::int32_t SMALLEST = 2;
    static constexpr std::int32_t LARGEST = 1 << 17;

    explicit SmallDivisor(std::int32_t d)
        : divisor(static_cast<std::uint32_t>(d)),
          reciprocal(static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + divisor - 1) / divisor))
    {
    }

    int remainder(std::uint32_t value) const
    {
        const std::uint64_t quotient = (static_cast<std::uint64_t>(value) * reciprocal) >> 32;
        return static_cast<int>(value - static_cast<std::uint32_t>(quotient) * divisor);
    }

private:
    std::uint32_t divisor;
    std::uint32_t reciprocal;
};

// The values every noise generator draws, in order. Each generate starts the generator
// from the same seed, so the sequence is always the same one and is worked out once,
// when the program is compiled.
using NoiseValues = std::array<std::uint16_t, SAMPLE_RATE>;

constexpr NoiseValues drawNoiseValues()
{
    NoiseValues values{};
    CRandom random(CSampleGenerator::NOISE_SEED);
    for (std::uint16_t& each : values) {
        each = static_cast<std::uint16_t>(random.next());
    }
    return values;
}

constexpr NoiseValues NOISE_VALUES = drawNoiseValues();

// Writes the raw noise: each value is 2 * (random % (amplitude + 1)) - amplitude.
void renderNoise(float* samples, int length, float amplitude)
{
    const double amplitudeValue = static_cast<double>(amplitude);
    const std::int32_t modulus = truncateToInt32(amplitudeValue + 1.0);
    if (length <= SAMPLE_RATE && modulus >= SmallDivisor::SMALLEST && modulus <= SmallDivisor::LARGEST) {
        const SmallDivisor divisor(modulus);
        for (int i = 0; i < length; ++i) {
            const int remainder = divisor.remainder(NOISE_VALUES[static_cast<std::size_t>(i)]);
            samples[i] = static_cast<float>(static_cast<double>(2 * remainder) - amplitudeValue);
        }
        return;
    }
    // The other moduli: 1, above 2^17, negative, and 0, whose remainder is taken as 0.
    CRandom random(CSampleGenerator::NOISE_SEED);
    for (int i = 0; i < length; ++i) {
        const int value = random.next();
        const int remainder = modulus != 0 ? value % modulus : 0;
        samples[i] = static_cast<float>(static_cast<double>(2 * remainder) - amplitudeValue);
    }
}

// Scales the raw values in place by envelope / 255, or by 1 / 255 without an envelope. The
// raw value was stored as a float first: both roundings are part of the output.
void applyAmplitude(float* samples, int length, const float* amplitudeFactors)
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

void CSampleGenerator::silence()
{
    if (!bufferIsSilent) {
        std::fill(buffer.get(), buffer.get() + length, 0.0f);
        bufferIsSilent = true;
    }
}

int CSampleGenerator::generate(const float* amplitudeEnvelopeBuffer, const float* frequencyEnvelopeBuffer)
{
    if (waveform < SINE || waveform > NOISE) {
        showError("CSampleGenerator::generate - wrong base form (%d).", static_cast<int>(waveform));
        return -1;
    }

    // A switched-off envelope is a factor of 1.0 throughout.
    const float* amplitudeFactors = useAmplitudeEnvelope != 0 ? amplitudeEnvelopeBuffer : nullptr;
    const float* frequencyFactors = useFrequencyEnvelope != 0 ? frequencyEnvelopeBuffer : nullptr;
    float* samples = buffer.get();

    // A reset generator: every phase is +0, sin(+0) is +0 and +0 times the amplitude +0 is
    // +0, so the buffer is all +0.0 and is only written when it holds anything else.
    if (waveform == SINE && frequency == 0 && amplitude == 0.0f && !std::signbit(amplitude)
        && amplitudeFactors == nullptr && frequencyFactors == nullptr) {
        silence();
        return 1;
    }
    bufferIsSilent = false;

    const double amplitudeValue = static_cast<double>(amplitude);
    switch (waveform) {
    case SINE:
        renderSine<false>(samples, length, frequency, frequencyFactors, amplitudeFactors, amplitudeValue);
        break;
    case SQUARE:
        renderSine<true>(samples, length, frequency, frequencyFactors, amplitudeFactors, amplitudeValue);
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
