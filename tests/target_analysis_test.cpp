// The target's analysis on synthetic sounds whose pitch, partials, onsets and noisiness
// are known, and the first candidates built from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "design/seeded_random.h"
#include "match/cma_es.h"
#include "match/target_analysis.h"
#include "match/target_sound.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RATE = dslmatch::MATCH_RATE;
constexpr double FRAME_SECONDS = dslmatch::TargetAnalysis::FRAME_SAMPLES / RATE;

// One second of f(t), t in seconds.
std::vector<double> sound(const std::function<double(double)>& f)
{
    std::vector<double> samples(dslmatch::MATCH_LENGTH);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = f(static_cast<double>(n) / RATE);
    }
    return samples;
}

double uniformNoise(dsltool::CSeededRandom& random) { return 2.0 * dslmatch::uniformDeviate(random) - 1.0; }

int frameAt(double seconds) { return static_cast<int>(seconds / FRAME_SECONDS); }

TEST(TargetAnalysis, findsTheLoudnessPitchAndSpanOfADecayingTone)
{
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([](double t) {
        return t < 0.1 || t > 0.7 ? 0.0 : 0.5 * std::exp(-3.0 * (t - 0.1)) * std::sin(2.0 * PI * 890.0 * t);
    }));
    EXPECT_NEAR(a.peakLoudness, 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(a.startFrame, frameAt(0.1), 1);
    EXPECT_NEAR(a.endFrame, frameAt(0.7), 1);
    // Between the bins (21.5 Hz apart) of the pitch's transform.
    EXPECT_NEAR(a.pitchHz[static_cast<std::size_t>(frameAt(0.4))], 890.0, 3.0);
    ASSERT_FALSE(a.partialsHz.empty());
    EXPECT_NEAR(a.partialsHz[0], 890.0, 22.0);
    EXPECT_LT(a.noisiness, 0.05);
}

TEST(TargetAnalysis, followsAPitchThatSweeps)
{
    // A sine whose pitch rises from 300 Hz to 2400 Hz over 0.8 s, exponentially.
    const double rate = std::log(8.0) / 0.8;
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([rate](double t) {
        return t > 0.8 ? 0.0 : 0.4 * std::sin(2.0 * PI * 300.0 * (std::exp(rate * t) - 1.0) / rate);
    }));
    for (double t : {0.1, 0.4, 0.7}) {
        EXPECT_NEAR(a.pitchHz[static_cast<std::size_t>(frameAt(t))], 300.0 * std::exp(rate * t), 0.04 * 300.0 * std::exp(rate * t))
            << t << " s";
    }
}

TEST(TargetAnalysis, findsThePartialsOfAChordStrongestFirst)
{
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([](double t) {
        return 0.2 * std::sin(2.0 * PI * 500.0 * t) + 0.3 * std::sin(2.0 * PI * 1300.0 * t)
            + 0.1 * std::sin(2.0 * PI * 3100.0 * t);
    }));
    ASSERT_GE(a.partialsHz.size(), 3u);
    const double expected[] = {1300.0, 500.0, 3100.0};
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_NEAR(a.partialsHz[p], expected[p], 22.0) << p;
    }
    EXPECT_GT(a.partialShares[0], a.partialShares[1]);
    EXPECT_GT(a.partialShares[1], a.partialShares[2]);
}

// Strikes rising about 12 dB above a quieter tone that starts at 50 ms.
TEST(TargetAnalysis, findsTheOnsetsOfStrikesAboveAQuieterTone)
{
    const double starts[] = {0.05, 0.1, 0.3, 0.55};
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([&starts](double t) {
        double level = t < starts[0] ? 0.0 : 0.08;
        for (std::size_t i = 1; i < 4; ++i) {
            level += t < starts[i] ? 0.0 : 0.25 * std::exp(-40.0 * (t - starts[i]));
        }
        return level * std::sin(2.0 * PI * 1000.0 * t);
    }));
    ASSERT_EQ(a.onsets.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(a.onsets[i], frameAt(starts[i]), 1) << i;
    }
}

TEST(TargetAnalysis, tellsNoiseFromATone)
{
    dsltool::CSeededRandom random(3);
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([&random](double) { return 0.3 * uniformNoise(random); }));
    EXPECT_GT(a.noisiness, 0.4);
    EXPECT_NEAR(a.centroidHz, RATE / 4.0, 1500.0);
}

TEST(TargetAnalysis, seedsAToneAtThePitchAndAnEchoAtTheGapBetweenOnsets)
{
    dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([](double t) {
        const double at = t < 0.3 ? 0.1 : 0.3;
        return t < 0.1 ? 0.0 : 0.5 * std::exp(-30.0 * (t - at)) * std::sin(2.0 * PI * 660.0 * t);
    }));
    const std::vector<dsl::Description> seeds = dslmatch::seedDescriptions(a);
    ASSERT_FALSE(seeds.empty());
    EXPECT_NEAR(seeds[0].generators[0].frequency, 660, 5);
    EXPECT_TRUE(seeds[0].effects.echoOn);
    EXPECT_NEAR(seeds[0].effects.echoDelay, 0.2 * 255.0, 3.0);
}

} // namespace
