/*
 * Checks the drawn envelopes and the rendered waveforms one sample at a time, mostly by exact
 * float equality, so the order of the roundings matters as much as the formulas. Small helpers set
 * the public fields, run build() or generate(), and hand back the object whose buffer is then
 * read. Other helpers repeat the float and double conversions to predict the stored values. The
 * generator tests feed plain vectors as envelopes, so they don't depend on the envelope class.
 */
#include "dsp/dsp.h"
#include "synth/envelope.h"
#include "synth/sample_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using dsl::CEnvelope;
using dsl::CSampleGenerator;
using dsl::SAMPLE_RATE;

// The value an envelope stores for a level: level/255 rounded to a float.
float stored(double level)
{
    // The level is rounded to a float before the division and the quotient is rounded again after
    // it; dropping either cast can change the last bit and fail the exact comparisons.
    return static_cast<float>(static_cast<double>(static_cast<float>(level)) / 255.0);
}

// The parameters must be in place before build(), which computes the points and the buffer from
// them.
std::unique_ptr<CEnvelope> envelopeOf(const std::array<std::uint8_t, 9>& params)
{
    auto envelope = std::make_unique<CEnvelope>();
    envelope->params = params;
    envelope->build();
    return envelope;
}

// The breakpoints are running sums of durations that were already truncated: 1 and 2 give 172 +
// 345 = 517, whereas truncating their sum, 3/255 of a second, would give 518.
TEST(CEnvelope, BreakpointTimesTruncateEachDurationSeparately)
{
    const auto envelope = envelopeOf({1, 2, 3, 4, 5, 255, 0, 0, 0});
    // 1 -> 172, 2 -> 345, 3 -> 518, 4 -> 691, 5 -> 864, 255 -> 44100 samples.
    const std::int32_t expected[] = {172, 517, 1035, 1726, 2590, 46690};
    for (int k = 0; k < CEnvelope::POINT_COUNT; ++k) {
        EXPECT_EQ(envelope->getPoints()[static_cast<std::size_t>(k)].time, expected[k]) << k;
    }
}

TEST(CEnvelope, FlatShapes)
{
    const struct {
        std::array<std::uint8_t, 9> params;
        float everywhere;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0f},       // reset: silence
        {{0, 0, 0, 0, 0, 0, 255, 0, 0}, 1.0f},     // empty segments: base level everywhere
        {{255, 0, 0, 0, 0, 0, 10, 200, 100}, stored(10)}, // the delay alone spans the buffer
    };
    for (const auto& each : cases) {
        const auto envelope = envelopeOf(each.params);
        for (int i = 0; i < SAMPLE_RATE; i += 1001) {
            ASSERT_EQ(envelope->getBuffer()[i], each.everywhere) << i;
        }
        // The stride of 1001 last lands on 44044, so the final sample is checked separately.
        EXPECT_EQ(envelope->getBuffer()[SAMPLE_RATE - 1], each.everywhere);
    }
}

TEST(CEnvelope, DrawsEverySegmentOfTheShape)
{
    // delay 10 (1729), attack 1 (172), hold 2 (345), decay 4 (691), sustain 3 (518),
    // release 5 (864); base 20, peak 255, sustain 100.
    const auto envelope = envelopeOf({10, 1, 2, 4, 3, 5, 20, 255, 100});
    const float* data = envelope->getBuffer();
    const int attackStart = 1729;
    const int holdStart = attackStart + 172;
    const int decayStart = holdStart + 345;
    const int sustainStart = decayStart + 691;
    const int releaseStart = sustainStart + 518;
    const int releaseEnd = releaseStart + 864;

    EXPECT_EQ(data[0], stored(20));
    EXPECT_EQ(data[attackStart - 1], stored(20));
    // 171 is the attack's last sample and still lies just below the peak, which is first reached
    // at the hold's start. Halfway, n = 86 gives 20 + 235 * 86 / 172 = 137.5.
    for (int n : {0, 1, 86, 171}) {
        EXPECT_EQ(data[attackStart + n], stored(20.0 + (235 * n) / 172.0)) << n;
    }
    EXPECT_EQ(data[holdStart], 1.0f);
    EXPECT_EQ(data[decayStart - 1], 1.0f);
    // At n = 690 the level is still about 100.2; exactly 100 appears only with the first sustain
    // sample.
    for (int n : {0, 5, 690}) {
        EXPECT_EQ(data[decayStart + n], stored(255.0 + (-155 * n) / 691.0)) << n;
    }
    EXPECT_EQ(data[sustainStart], stored(100));
    EXPECT_EQ(data[releaseStart - 1], stored(100));
    // Half of the 864 release samples: 100 - 40 = 60.
    EXPECT_EQ(data[releaseStart + 432], stored(100.0 + (-80 * 432) / 864.0));
    // The release ends at sample 4319, and from there to the end of the buffer the base level
    // holds.
    EXPECT_EQ(data[releaseEnd], stored(20));
    EXPECT_EQ(data[SAMPLE_RATE - 1], stored(20));
}

TEST(CEnvelope, SegmentsPastTheEndAreDrawnAsIfTheBufferWereLonger)
{
    // The attack runs from 200/255 of a second to 400/255: only its first part is inside.
    const auto envelope = envelopeOf({200, 200, 255, 255, 255, 255, 0, 255, 0});
    const int attackStart = 200 * SAMPLE_RATE / 255;
    const int attackLength = 200 * SAMPLE_RATE / 255;
    const int n = SAMPLE_RATE - 1 - attackStart;
    // The attack starts at 34588, so the last sample is n = 9511 of 34588 and the level is only
    // about 70. The slope comes from the full attack length and isn't squeezed to reach 255 inside
    // the buffer.
    EXPECT_EQ(envelope->getBuffer()[SAMPLE_RATE - 1], stored((255.0 * n) / attackLength));
    // Breakpoint times aren't clamped to the buffer: the last one is 2 * 34588 + 4 * 44100 =
    // 245576.
    EXPECT_EQ(envelope->getPoints()[5].time, 200 * SAMPLE_RATE / 255 * 2 + 4 * SAMPLE_RATE);
}

// A generator with the given settings, rendered once without envelopes.
std::unique_ptr<CSampleGenerator> rendered(int waveform, float amplitude, std::uint16_t frequency)
{
    auto generator = std::make_unique<CSampleGenerator>();
    generator->waveform = static_cast<std::int8_t>(waveform);
    generator->amplitude = amplitude;
    generator->frequency = frequency;
    // An EXPECT rather than an ASSERT, because a fatal assertion returns without a value and can't
    // be used in a function that returns one.
    EXPECT_EQ(generator->generate(nullptr, nullptr), 1);
    return generator;
}

// Works in double, then rounds the finished phase to a float before the sine is taken. The phase
// grows with i and isn't wrapped, so this rounding becomes coarser towards the end of the buffer.
double sinePhase(double frequency, int i)
{
    return static_cast<double>(static_cast<float>(
        static_cast<double>(dsl::TWO_PI_APPROX) * frequency * static_cast<double>(i) / SAMPLE_RATE));
}

// A raw value scaled by an amplitude factor as the generator stores it: two roundings.
float scaled(double raw, double factor)
{
    // The factor is divided by 255 before the multiplication; regrouping the product could change
    // the last bit.
    return static_cast<float>(static_cast<double>(static_cast<float>(raw)) * (factor / 255.0));
}

TEST(CSampleGenerator, SineRoundsThePhaseToAFloat)
{
    const auto generator = rendered(CSampleGenerator::SINE, 255.0f, 441);
    EXPECT_EQ(generator->getBuffer()[0], 0.0f);
    for (int i : {1, 25, 26, 1000, 44099}) {
        EXPECT_EQ(generator->getBuffer()[i], scaled(std::sin(sinePhase(441.0, i)) * 255.0, 1.0)) << i;
    }
    // The phase at i = 25 is a quarter cycle: the peak.
    EXPECT_NEAR(generator->getBuffer()[25], 1.0f, 1e-4f);
}

TEST(CSampleGenerator, SquareFollowsTheSignOfTheRoundedSine)
{
    const auto generator = rendered(CSampleGenerator::SQUARE, 100.0f, 441);
    const float high = scaled(100.0, 1.0);
    EXPECT_EQ(generator->getBuffer()[0], 0.0f);
    // At 441 Hz a cycle is 100 samples, and a stride of 7 shares no factor with 100, so every
    // position in the cycle is visited. Near the half cycle the sign hangs on rounding, which is
    // why the expected value uses the same rounded phase.
    for (int i = 1; i < SAMPLE_RATE; i += 7) {
        const float sine = static_cast<float>(std::sin(sinePhase(441.0, i)));
        ASSERT_EQ(generator->getBuffer()[i], sine > 0 ? high : (sine == 0 ? 0.0f : -high)) << i;
    }
}

TEST(CSampleGenerator, SawtoothRampsOverTheTruncatedPeriod)
{
    const auto generator = rendered(CSampleGenerator::SAWTOOTH, 255.0f, 100);
    const float* data = generator->getBuffer();
    EXPECT_EQ(data[0], -1.0f);
    EXPECT_EQ(data[441], -1.0f); // 44100 / 100 = 441 samples a period
    // The ramp starts each period at -amplitude and stops short of +amplitude: the last of 441
    // steps reaches 439/441 of it, about 0.995.
    EXPECT_EQ(data[440], scaled(2.0 * (440.0 * 255.0) / 441.0 - 255.0, 1.0));
    EXPECT_LT(data[440], 1.0f);
    EXPECT_GT(data[440], 0.99f);
    // 44100 / 30000 = 1.47: the period truncates to one sample, every value is -amplitude.
    const auto fast = rendered(CSampleGenerator::SAWTOOTH, 255.0f, 30000);
    EXPECT_EQ(fast->getBuffer()[1], -1.0f);
    EXPECT_EQ(fast->getBuffer()[30000], -1.0f);
}

TEST(CSampleGenerator, SawtoothOutOfRangePeriods)
{
    // Zero frequency and a period shorter than a sample (above 44100 Hz) are silent.
    for (const std::uint16_t frequency : {std::uint16_t{0}, std::uint16_t{44101}, std::uint16_t{65535}}) {
        const auto generator = rendered(CSampleGenerator::SAWTOOTH, 255.0f, frequency);
        for (int i = 0; i < SAMPLE_RATE; i += 997) {
            ASSERT_EQ(generator->getBuffer()[i], 0.0f) << frequency << " at " << i;
        }
    }
    // A period of 2^31 samples or more does not fit an int: the ramp's first values.
    std::vector<float> tiny(SAMPLE_RATE, 1e-6f);
    CSampleGenerator generator;
    generator.waveform = CSampleGenerator::SAWTOOTH;
    generator.amplitude = 255.0f;
    generator.frequency = 1;
    // The factor of 1e-6 brings 1 Hz down to a period of about 4.4e10 samples, which an integer
    // frequency alone can't reach.
    generator.useFrequencyEnvelope = 1;
    ASSERT_EQ(generator.generate(nullptr, tiny.data()), 1);
    const double period = SAMPLE_RATE / static_cast<double>(1e-6f);
    ASSERT_GE(period, 2147483648.0);
    for (int i : {0, 1, 44099}) {
        // The period is used untruncated here, so even sample 44099 has climbed only about two
        // millionths above -1.
        EXPECT_EQ(generator.getBuffer()[i], scaled(2.0 * (i * 255.0) / period - 255.0, 1.0)) << i;
    }
}

TEST(CSampleGenerator, NoiseDrawsTheSeededSequence)
{
    const auto generator = rendered(CSampleGenerator::NOISE, 255.0f, 0);
    // 10013 % 256 = 29, 9978 % 256 = 250, 10048 % 256 = 64.
    EXPECT_EQ(generator->getBuffer()[0], scaled(2 * 29 - 255.0, 1.0));
    // Remainders 0 to 255 map to -255 to 255 in steps of two, so 250 becomes 245, or about 0.96
    // after scaling.
    EXPECT_EQ(generator->getBuffer()[1], scaled(2 * 250 - 255.0, 1.0));
    EXPECT_EQ(generator->getBuffer()[2], scaled(2 * 64 - 255.0, 1.0));

    // Every render reseeds, so two noise generators are identical.
    const auto twin = rendered(CSampleGenerator::NOISE, 255.0f, 1234);
    // The twin has another frequency as well, so equality also shows that noise ignores the
    // frequency.
    EXPECT_TRUE(std::equal(generator->getBuffer(), generator->getBuffer() + SAMPLE_RATE, twin->getBuffer()));

    const auto silent = rendered(CSampleGenerator::NOISE, 0.0f, 0);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        ASSERT_EQ(silent->getBuffer()[i], 0.0f) << i;
    }
}

TEST(CSampleGenerator, InvalidWaveformReportsOnceAndLeavesTheBuffer)
{
    auto generator = rendered(CSampleGenerator::SINE, 255.0f, 441);
    // A copy is needed, since getBuffer() points at the generator's own samples and comparing
    // those with themselves would prove nothing.
    const std::vector<float> before(generator->getBuffer(), generator->getBuffer() + SAMPLE_RATE);
    dsltest::CapturedErrors errors;
    generator->waveform = 7;
    EXPECT_EQ(generator->generate(nullptr, nullptr), -1);
    // Fatal, so that the next line can't index an empty list.
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "CSampleGenerator::generate - wrong base form (7).");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), generator->getBuffer()));
}

TEST(CSampleGenerator, AmplitudeEnvelopeScalesEverySample)
{
    std::vector<float> ramp(SAMPLE_RATE);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i % 256) / 255.0f;
    }
    CSampleGenerator generator;
    generator.waveform = CSampleGenerator::SAWTOOTH;
    generator.amplitude = 200.0f;
    generator.frequency = 100;
    generator.useAmplitudeEnvelope = 1;
    ASSERT_EQ(generator.generate(ramp.data(), nullptr), 1);
    for (int i : {0, 1, 300, 44099}) {
        // At i = 300 the raw ramp is about 72.1 and the envelope is 44/255, so the stored sample
        // is about 0.049.
        const double raw = 2.0 * ((i % 441) * 200.0) / 441.0 - 200.0;
        EXPECT_EQ(generator.getBuffer()[i], scaled(raw, ramp[static_cast<std::size_t>(i)])) << i;
    }
}

TEST(CSampleGenerator, FrequencyEnvelopeRunsAtHalfSpeed)
{
    // Every position has its own factor; past position 22050 the buffer holds NaN, which
    // would poison any sample that read it.
    std::vector<float> factors(SAMPLE_RATE, std::numeric_limits<float>::quiet_NaN());
    // The bound is inclusive because the last sample, 44099, reads position (44099 + 1) / 2 =
    // 22050.
    for (int k = 0; k <= SAMPLE_RATE / 2; ++k) {
        factors[static_cast<std::size_t>(k)] = static_cast<float>(1 + k % 5) / 5.0f;
    }
    CSampleGenerator generator;
    generator.waveform = CSampleGenerator::SINE;
    generator.amplitude = 255.0f;
    generator.frequency = 1000;
    generator.useFrequencyEnvelope = 1;
    ASSERT_EQ(generator.generate(nullptr, factors.data()), 1);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        // Samples 1 and 2 share position 1, samples 3 and 4 position 2, and so on. For i = 3 the
        // factor is 3/5, giving 600 Hz. Neighbouring factors differ, so reading one position off
        // would change the frequency. The phase is the current frequency times i, not a sum over
        // earlier samples.
        const float f = static_cast<float>(1000.0 * static_cast<double>(factors[static_cast<std::size_t>((i + 1) / 2)]));
        ASSERT_EQ(generator.getBuffer()[i], scaled(std::sin(sinePhase(f, i)) * 255.0, 1.0)) << i;
    }
}

TEST(CSampleGenerator, NullEnvelopeBufferCountsAsSwitchedOff)
{
    auto plain = rendered(CSampleGenerator::SINE, 255.0f, 441);
    CSampleGenerator generator;
    // The waveform is left unset, so the match with the plain sine also relies on a new generator
    // starting as SINE.
    generator.amplitude = 255.0f;
    generator.frequency = 441;
    generator.useAmplitudeEnvelope = 1;
    generator.useFrequencyEnvelope = 1;
    ASSERT_EQ(generator.generate(nullptr, nullptr), 1);
    EXPECT_TRUE(std::equal(plain->getBuffer(), plain->getBuffer() + SAMPLE_RATE, generator.getBuffer()));
}

} // namespace
