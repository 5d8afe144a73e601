#include "synth/sawtooth_wave.h"

#include "dsp/dsp.h"
#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"
#include "synth/oscillator_kernel.h"

#include <algorithm>

namespace dsl {

namespace {

// Periods of 2^31 samples or more do not fit an int; within one buffer such a ramp
// never restarts, so the sample index itself is the position in the period.
constexpr double LONGEST_PERIOD = 2147483648.0;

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

// Envelope positions taken together where the frequency changes from one to the next, and
// the most samples a stretch may hold for them to be.
constexpr int CHANGING_PAIRS = 32;
constexpr int SHORT_STRETCH = 2;

// Writes the samples of pairs whole envelope positions from first (an odd sample, the
// first of a position's two) where the frequency may change at every position, each
// sample from its own ramp, and returns true; or writes nothing and returns false when a
// sample's ramp does not restart with a whole period of at least 1. A sample's position in
// its period is its index modulo the whole period, which is what the stretch by stretch
// count below keeps: here it is worked out for each sample, without a branch. The index
// is below 2^16 and the whole period at least 1, so the quotient index / whole is off by
// less than 2^-37 while a quotient that is not whole lies at least 1 / whole (above 2^-31)
// from the next whole number: its floor is exact, and so is the remainder.
DSL_VECTOR_LOOPS bool renderChangingRamps(float* samples, int first, int pairs, int length, double hertz,
    const float* frequencyFactors, float amplitude)
{
    float values[2 * CHANGING_PAIRS];
    std::uint32_t unusable[CHANGING_PAIRS]; // as wide as a float: the loop then takes few at a time
    const double rate = static_cast<double>(length);
    const float* factors = frequencyFactors + (first + 1) / 2;
    for (int k = 0; k < pairs; ++k) {
        // frequencyAt(i, hertz, frequencyFactors) of both samples.
        const float f = static_cast<float>(hertz * static_cast<double>(factors[k]));
        const double period = rate / static_cast<double>(f);
        // False for NaN, and for the frequencies of 0, below 0 or above length.
        const bool usable = (period >= 1.0) & (period < LONGEST_PERIOD);
        // The period itself where it is usable, elsewhere 1, which the steps below can take
        // (nothing is kept from there): a selection on the bits, so the loop has no branch.
        const std::uint64_t keep = 0u - static_cast<std::uint64_t>(usable);
        const double usablePeriod = doubleOf((bitsOf(period) & keep) | (bitsOf(1.0) & ~keep));
        // Both conversions are of non-negative values below 2^31: truncation is the floor.
        const double whole = static_cast<double>(static_cast<std::int32_t>(usablePeriod));
        const double firstIndex = static_cast<double>(first + 2 * k);
        const double secondIndex = firstIndex + 1.0;
        const double firstPosition = firstIndex - static_cast<double>(static_cast<std::int32_t>(firstIndex / whole)) * whole;
        const double secondPosition
            = secondIndex - static_cast<double>(static_cast<std::int32_t>(secondIndex / whole)) * whole;
        values[2 * k] = static_cast<float>(sawtoothValue(firstPosition, usablePeriod, amplitude));
        values[2 * k + 1] = static_cast<float>(sawtoothValue(secondPosition, usablePeriod, amplitude));
        unusable[k] = usable ? 0 : 1;
    }
    unsigned anyUnusable = 0;
    for (int k = 0; k < pairs; ++k) {
        anyUnusable |= unusable[k];
    }
    if (anyUnusable != 0) {
        return false;
    }
    std::copy(values, values + 2 * pairs, samples + first);
    return true;
}

// Writes the raw sawtooth under a frequency envelope and returns true; or returns false,
// with the buffer part written, at the first sample whose ramp is silent or has no
// positive whole period. The buffer is taken in stretches of equal envelope values, each
// with one f and one ramp (two stretches in a row can have the same f; its ramp is kept).
// The position in the period is counted on from the sample before rather than divided
// out while the whole period stays the same, and within a stretch a sample a whole
// period after another has the same position, so the same value, and is copied.
DSL_VECTOR_LOOPS bool renderSawtoothRamps(float* samples, int length, double hertz, const float* frequencyFactors, float amplitude)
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
        if (end - start <= SHORT_STRETCH && start % 2 == 1 && length <= (1 << 16)) {
            // Where the envelope moves, its stretches are a sample or two long: a block of
            // positions is taken at once, and the count starts afresh after it.
            const int pairs = std::min(CHANGING_PAIRS, (length - start) / 2);
            if (pairs > 0 && renderChangingRamps(samples, start, pairs, length, hertz, frequencyFactors, amplitude)) {
                start += 2 * pairs;
                trackedPeriod = 0;
                continue;
            }
        }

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
} // namespace

DSL_VECTOR_LOOPS void renderSawtooth(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors, float amplitude)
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

} // namespace dsl
