#include "synth/sine_wave.h"

#include "dsp/dsp.h"
#include "dsp/float_bits.h"
#include "dsp/vector_loops.h"
#include "dsp/vector_sine.h"
#include "synth/oscillator_kernel.h"

#include <cmath>

namespace dsl {

namespace {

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

// True for +0.0 and -0.0.
bool isZero(float x)
{
    return (bitsOf(x) & 0x7FFFFFFFu) == 0;
}

// Replaces each phase by the sign of its sine times the amplitude: the square wave.
DSL_VECTOR_LOOPS void replaceBySignsOfSines(float* samples, int length, double amplitude)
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
DSL_VECTOR_LOOPS void renderSineUnderSilence(float* samples, int length, double amplitude)
{
    // On the bits: a float is not finite when its exponent bits are all ones.
    constexpr std::uint32_t EXPONENT_BITS = 0x7F800000u;
    constexpr std::uint32_t NEGATIVE_ZERO_BITS = 0x80000000u;
    unsigned unsuitable = 0;
    for (int i = 0; i < length; ++i) {
        const std::uint32_t bits = bitsOf(samples[i]);
        unsuitable |= (bits & EXPONENT_BITS) == EXPONENT_BITS || bits == NEGATIVE_ZERO_BITS ? 1u : 0u;
    }
    if (unsuitable == 0) {
        replaceBySignsOfSines(samples, length, amplitude);
    } else {
        replaceBySines(samples, length, amplitude);
    }
}

// Writes the phase of every sample.
DSL_VECTOR_LOOPS void writePhases(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors)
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
}

// Writes the raw sine or square wave (before the 1/255 and envelope scaling). The phases
// are written first and the sines taken in a second pass: the sine call leaves little
// room for overlapping the divisions the phases need, so they run on their own.
template <bool SQUARE_WAVE>
void renderSine(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors,
    const float* amplitudeFactors, double amplitude)
{
    writePhases(samples, length, frequency, frequencyFactors);
    if (SQUARE_WAVE) {
        replaceBySignsOfSines(samples, length, amplitude);
        return;
    }
    if (amplitudeFactors == nullptr) {
        replaceBySines(samples, length, amplitude);
        return;
    }
    // Stretches where the amplitude envelope is zero alternate with those where it is not.
    int start = 0;
    while (start < length) {
        int end = start;
        while (end < length && !isZero(amplitudeFactors[end])) {
            ++end;
        }
        replaceBySines(samples + start, end - start, amplitude);
        start = end;
        while (end < length && isZero(amplitudeFactors[end])) {
            ++end;
        }
        renderSineUnderSilence(samples + start, end - start, amplitude);
        start = end;
    }
}

} // namespace

void renderSineWave(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors,
    const float* amplitudeFactors, double amplitude)
{
    renderSine<false>(samples, length, frequency, frequencyFactors, amplitudeFactors, amplitude);
}

void renderSquareWave(float* samples, int length, std::uint16_t frequency, const float* frequencyFactors, double amplitude)
{
    renderSine<true>(samples, length, frequency, frequencyFactors, nullptr, amplitude);
}

} // namespace dsl
