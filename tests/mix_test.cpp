/*
 * Drives the mixer and its in-place effects with synthetic signals and compares mostly exact
 * samples, because rounding, clipping and the order of steps are part of the expected result. The
 * usual path is addBuffer() for the inputs, then mix() to sum them and run the switched-on
 * effects, then convertTo16Bit() to fill the integer output. The effects are also called directly
 * on plain buffers, which gives a reference for the mixer's own chain. Gains, thresholds and
 * levels arrive as bytes, with 255 standing for 1.0.
 */
#include "dsp/dsp.h"
#include "mix/buffer_mixer.h"
#include "mix/echo.h"
#include "mix/resonant_filter.h"
#include "mix/waveshaper.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

using dsl::CBufferMixer;
using dsl::SAMPLE_RATE;

using Signal = std::vector<float>;

// The length is fixed at SAMPLE_RATE because addBuffer() takes a bare pointer and no length, and
// the tests read mixed samples right up to index SAMPLE_RATE - 1.
Signal constant(float value)
{
    return Signal(SAMPLE_RATE, value);
}

TEST(CBufferMixer, SilenceWithoutInputs)
{
    auto mixer = std::make_unique<CBufferMixer>();
    mixer->mix();
    mixer->convertTo16Bit();
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        ASSERT_EQ(mixer->getMixBuffer()[i], 0.0f);
        ASSERT_EQ(mixer->getOutput()[i], 0);
    }
    EXPECT_EQ(mixer->getOutputLength(), SAMPLE_RATE);
    // 44100 samples of 2 bytes: this size counts bytes, while getOutputLength() counts samples.
    EXPECT_EQ(mixer->getOutputSize(), 88200);
}

TEST(CBufferMixer, RoundsTheSumAfterEveryAddition)
{
    // 1 + 2^-24 rounds back to 1 each time; the exact sum 1 + 2^-23 would be a float.
    const float half = std::ldexp(1.0f, -24);
    const Signal one = constant(1.0f), small = constant(half);
    auto mixer = std::make_unique<CBufferMixer>();
    mixer->addBuffer(one.data());
    mixer->addBuffer(small.data());
    mixer->addBuffer(small.data());
    mixer->mix();
    EXPECT_EQ(mixer->getMixBuffer()[0], 1.0f);

    // In the other order the small values add up first and survive.
    auto reversed = std::make_unique<CBufferMixer>();
    reversed->addBuffer(small.data());
    reversed->addBuffer(small.data());
    reversed->addBuffer(one.data());
    reversed->mix();
    // 2^-24 + 2^-24 is exactly 2^-23, the gap between 1 and the next float, so adding 1 afterwards
    // loses nothing.
    EXPECT_EQ(reversed->getMixBuffer()[SAMPLE_RATE - 1], 1.0f + std::ldexp(1.0f, -23));
}

TEST(CBufferMixer, ConvertsTo16BitWithTruncationAndFullScale32767)
{
    // The scale is 32767 and the fraction is cut towards zero: 0.99999 gives 32766.67 and so
    // 32766, -0.5 gives -16383.5 and so -16383. For 0.5081637 the exact product is just under
    // 16651, so the expected value needs the product rounded to float before the cut. Finite
    // overload clips to full scale, while infinity and NaN become 0.
    const struct {
        float x;
        std::int16_t expected;
    } cases[] = {{0.0f, 0}, {0.99999f, 32766}, {-0.5f, -16383}, {0.5081637f, 16651}, {1.0f, 32767},
        {-1.0f, -32767}, {1.2f, 32767}, {-1.2f, -32767}, {1e30f, 32767}, {-1e30f, -32767},
        {std::numeric_limits<float>::infinity(), 0}, {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& each : cases) {
        const Signal input = constant(each.x);
        auto mixer = std::make_unique<CBufferMixer>();
        mixer->addBuffer(input.data());
        mixer->mix();
        mixer->convertTo16Bit();
        EXPECT_EQ(mixer->getOutput()[0], each.expected) << each.x;
        EXPECT_EQ(mixer->getOutput()[SAMPLE_RATE - 1], each.expected) << each.x;
    }
}

TEST(CBufferMixer, RefusesANullOrANinthBuffer)
{
    dsltest::CapturedErrors errors;
    const Signal input = constant(0.1f);
    auto mixer = std::make_unique<CBufferMixer>();
    EXPECT_EQ(mixer->addBuffer(nullptr), -1);
    for (int i = 0; i < CBufferMixer::MAX_INPUTS; ++i) {
        EXPECT_EQ(mixer->addBuffer(input.data()), 1);
    }
    // The value differs from the other inputs, so the sum checked below would change if this
    // buffer were mixed.
    const Signal ninth = constant(0.5f);
    EXPECT_EQ(mixer->addBuffer(ninth.data()), -1);
    EXPECT_EQ(mixer->getInputCount(), CBufferMixer::MAX_INPUTS);

    char expected[128];
    // The message holds the input count and the pointer as a decimal number, so the expected text
    // has to be built at run time from the real address.
    std::snprintf(expected, sizeof expected, "CBufferMixer::addBuffer - wrong param (8, %" PRIuMAX ").",
        static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(ninth.data())));
    ASSERT_EQ(errors.texts().size(), 2u);
    EXPECT_EQ(errors.texts()[0], "CBufferMixer::addBuffer - wrong param (0, 0).");
    EXPECT_EQ(errors.texts()[1], expected);

    mixer->mix();
    float eightInputs = 0.0f;
    for (int i = 0; i < CBufferMixer::MAX_INPUTS; ++i) {
        // Adds one input at a time and rounds to float after each step, as the mixer does; 8 *
        // 0.1f in one go can differ in the last bits.
        eightInputs = static_cast<float>(static_cast<double>(eightInputs) + static_cast<double>(0.1f));
    }
    EXPECT_EQ(mixer->getMixBuffer()[0], eightInputs); // the ninth is not mixed
}

TEST(Echo, FeedsEachRepeatBackScaledByTheGain)
{
    Signal buffer(SAMPLE_RATE, 0.0f);
    buffer[0] = 0.5f;
    dsl::applyEcho(buffer.data(), SAMPLE_RATE, 128, 1); // delay byte 1 is 172 samples
    // The gain is rounded to float before it is widened again, and each product is then rounded
    // once. 128 / 255 is about 0.502, so the values run 0.5, 0.251, 0.126.
    const double gain = static_cast<double>(static_cast<float>(128 / 255.0));
    float repeat = 0.5f;
    for (int i = 172; i < SAMPLE_RATE; i += 172) {
        repeat = static_cast<float>(gain * static_cast<double>(repeat));
        ASSERT_EQ(buffer[static_cast<std::size_t>(i)], repeat) << i;
        // The zero just before each repeat pins the delay: 44100 / 255 is 172.94, cut to 172, and
        // a delay one sample shorter would put sound here.
        ASSERT_EQ(buffer[static_cast<std::size_t>(i - 1)], 0.0f) << i;
    }
    EXPECT_GT(buffer[172 * 3], 0.0f);
}

TEST(Echo, DelayBytesZeroAndFullBuffer)
{
    // The ramp passes full scale so that untouched samples can be told from clipped ones: without
    // an echo 1.2375 must survive, while doubling turns 0.25 into 0.5 and holds 0.875 at 1.
    Signal ramp(SAMPLE_RATE);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i % 200 - 100) / 80.0f; // -1.25 .. 1.2375
    }
    Signal whole = ramp;
    dsl::applyEcho(whole.data(), SAMPLE_RATE, 255, 255); // starts at the end: nothing changes
    EXPECT_EQ(whole, ramp);

    Signal doubled = ramp;
    dsl::applyEcho(doubled.data(), SAMPLE_RATE, 255, 0); // each sample becomes twice itself
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        const double twice = 2.0 * static_cast<double>(ramp[static_cast<std::size_t>(i)]);
        const float expected = std::fabs(twice) > 1.0 ? (twice > 0 ? 1.0f : -1.0f) : static_cast<float>(twice);
        ASSERT_EQ(doubled[static_cast<std::size_t>(i)], expected) << i;
    }
}

TEST(Echo, LeavesTheFirstDelayUnclipped)
{
    Signal buffer(SAMPLE_RATE, 0.0f);
    buffer[10] = 1.5f;
    // Sample 10 lies before the first position the echo writes, so its 1.5 stays; its repeat lands
    // at 10 + 172 = 182.
    dsl::applyEcho(buffer.data(), SAMPLE_RATE, 255, 1);
    EXPECT_EQ(buffer[10], 1.5f);
    EXPECT_EQ(buffer[182], 1.0f); // 1.5 echoed at full gain, clipped
}

TEST(ResonantFilter, ResonanceZeroPassesTheSignalButZeroesTwoSamples)
{
    Signal input(SAMPLE_RATE);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        input[static_cast<std::size_t>(i)] = std::sin(static_cast<float>(i) * 0.01f);
    }
    Signal filtered = input;
    dsl::applyResonantFilter(filtered.data(), SAMPLE_RATE, 1234, 0);
    EXPECT_EQ(filtered[0], 0.0f);
    // The input is already 0 at index 0, so index 1, where sin(0.01) went in, is the check that
    // really shows the zeroing.
    EXPECT_EQ(filtered[1], 0.0f);
    EXPECT_TRUE(std::equal(input.begin() + 2, input.end(), filtered.begin() + 2));
}

TEST(ResonantFilter, RingsAtItsCentreFrequency)
{
    // An impulse sets the resonator ringing: a recursive filter keeps oscillating long
    // after the input has gone, with zero crossings every half period of 1000 Hz.
    Signal buffer(SAMPLE_RATE, 0.0f);
    // The impulse sits at index 2 because the filter zeroes samples 0 and 1 and would erase it
    // there.
    buffer[2] = 1.0f;
    dsl::applyResonantFilter(buffer.data(), SAMPLE_RATE, 1000, 250);
    std::vector<int> crossings;
    for (int i = 3; i < 2000; ++i) {
        if ((buffer[static_cast<std::size_t>(i - 1)] < 0.0f) != (buffer[static_cast<std::size_t>(i)] < 0.0f)) {
            crossings.push_back(i);
        }
    }
    ASSERT_GE(crossings.size(), 20u);
    // The gaps between crossings add up to the last minus the first, so this is their mean, which
    // evens out the whole-sample positions. A half period of 1000 Hz is 44100 / 2000 = 22.05
    // samples.
    const double halfPeriod = static_cast<double>(crossings.back() - crossings.front())
        / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(halfPeriod, 22.05, 0.2);
    EXPECT_NE(buffer[1000], 0.0f);
    // Together with the check above, this asks for ringing that is still present at sample 1000
    // but has decayed since the start.
    EXPECT_LT(std::fabs(buffer[1000]), std::fabs(buffer[3]));
}

// Shapes three equal samples and returns the middle one. The bytes stand for T = thresholdByte /
// 255 and K = levelByte / 255. A magnitude above T moves onto the line from (T, T) to (1, K), that
// is T + (|x| - T) * (K - T) / (1 - T), and the result is mirrored for negative x. For 0.9 with
// bytes 128 and 200 this is 0.502 + 0.398 * 0.567, about 0.728.
float shaped(float x, std::uint8_t thresholdByte, std::uint8_t levelByte)
{
    Signal buffer(3, x);
    dsl::applyWaveshaper(buffer.data(), 3, thresholdByte, levelByte);
    return buffer[1];
}

TEST(Waveshaper, RemapsMagnitudesAboveTheThreshold)
{
    EXPECT_EQ(shaped(1.0f, 128, 0), 0.0f);   // the line from (T, T) ends at (1, 0)
    EXPECT_NEAR(shaped(0.75f, 128, 0), 0.25f, 0.005f);
    EXPECT_NEAR(shaped(-0.75f, 128, 0), -0.25f, 0.005f);
    EXPECT_EQ(shaped(0.5f, 128, 0), 0.5f);   // at or below the threshold: untouched
    EXPECT_NEAR(shaped(0.75f, 64, 255), 0.75f, 1e-6f);
    EXPECT_LT(shaped(1.5f, 128, 0), 0.0f);   // past the line's zero the sign flips
    EXPECT_NEAR(shaped(0.9f, 128, 200), 0.7276f, 1e-3f); // K above T lifts them above T
    EXPECT_EQ(shaped(0.9f, 128, 128), static_cast<float>(128 / 255.0)); // K = T flattens to T
}

// With T = 0 the line starts at the origin and has slope K, so level 0 mutes the signal and level
// 255 returns it unchanged.
TEST(Waveshaper, ThresholdZero)
{
    for (const float x : {0.3f, -0.8f, 1.0f}) {
        EXPECT_EQ(shaped(x, 0, 0), 0.0f) << x;
        EXPECT_EQ(shaped(x, 0, 255), x) << x;
    }
}

TEST(Waveshaper, ThresholdByte255OverloadConvertsToSilence)
{
    const Signal loud = constant(0.75f);
    auto mixer = std::make_unique<CBufferMixer>();
    mixer->addBuffer(loud.data());
    mixer->addBuffer(loud.data()); // 1.5: above T = 1, which divides by zero
    mixer->shaperOn = 1;
    mixer->shaperThreshold = 255;
    mixer->shaperLevel = 0;
    mixer->mix();
    EXPECT_TRUE(std::isinf(mixer->getMixBuffer()[0]));
    mixer->convertTo16Bit();
    EXPECT_EQ(mixer->getOutput()[0], 0);

    // The inputs stay registered after mix(), so changing a setting and mixing again is enough for
    // a new result.
    mixer->shaperLevel = 255; // 0 * infinity: NaN
    mixer->mix();
    EXPECT_TRUE(std::isnan(mixer->getMixBuffer()[0]));
    mixer->convertTo16Bit();
    EXPECT_EQ(mixer->getOutput()[0], 0);

    // A single input of 0.75 is not above T = 1, so the shaper leaves it alone even though 1 - T
    // is zero.
    auto quiet = std::make_unique<CBufferMixer>();
    quiet->addBuffer(loud.data());
    quiet->shaperOn = 1;
    quiet->shaperThreshold = 255;
    quiet->mix();
    EXPECT_EQ(quiet->getMixBuffer()[0], 0.75f);
}

TEST(CBufferMixer, RunsEchoThenFilterThenShaper)
{
    Signal input(SAMPLE_RATE);
    for (int i = 0; i < SAMPLE_RATE; ++i) {
        input[static_cast<std::size_t>(i)] = 0.9f * std::sin(static_cast<float>(i) * 0.05f);
    }
    auto mixer = std::make_unique<CBufferMixer>();
    mixer->addBuffer(input.data());
    mixer->echoOn = 1;
    mixer->echoGain = 200;
    mixer->echoDelay = 3;
    mixer->filterOn = 1;
    mixer->filterFrequency = 400;
    mixer->filterResonance = 200;
    mixer->shaperOn = 1;
    mixer->shaperThreshold = 100;
    mixer->shaperLevel = 30;
    mixer->mix();

    // The same three effects run by hand, each on the result of the one before; the mixer must
    // arrive at exactly the same floats.
    Signal inOrder = input;
    dsl::applyEcho(inOrder.data(), SAMPLE_RATE, 200, 3);
    dsl::applyResonantFilter(inOrder.data(), SAMPLE_RATE, 400, 200);
    dsl::applyWaveshaper(inOrder.data(), SAMPLE_RATE, 100, 30);
    EXPECT_TRUE(std::equal(inOrder.begin(), inOrder.end(), mixer->getMixBuffer()));

    // The shaper is not linear, and the 0.9 peaks pass its threshold of 100 / 255, about 0.39, so
    // moving it to the front must change the samples. This shows that the settings above really
    // depend on the order.
    Signal shaperFirst = input;
    dsl::applyWaveshaper(shaperFirst.data(), SAMPLE_RATE, 100, 30);
    dsl::applyEcho(shaperFirst.data(), SAMPLE_RATE, 200, 3);
    dsl::applyResonantFilter(shaperFirst.data(), SAMPLE_RATE, 400, 200);
    EXPECT_FALSE(std::equal(shaperFirst.begin(), shaperFirst.end(), mixer->getMixBuffer()));
}

} // namespace
