// The target's analysis on synthetic sounds whose pitch, partials, onsets and noisiness
// are known, and the first candidates built from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <unsupported/Eigen/FFT>

#include "design/seeded_random.h"
#include "match/exact_math.h"
#include "match/sparse_steps.h"
#include "match/precise_fft.h"
#include "match/target_analysis.h"
#include "match/target_sound.h"
#include "test_support.h"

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

// The analysis's transform against Eigen's (whose twiddles come from the C library) on
// noise, a sine between bins and an impulse, each size it may take.
TEST(PreciseFft, givesThePowersOfEigensTransform)
{
    dsltool::CSeededRandom random(11);
    for (std::size_t size : {std::size_t{8}, std::size_t{128}, std::size_t{2048}}) {
        std::vector<double> window(size, 1.0);
        for (std::size_t n = 0; n < size; ++n) {
            window[n] = 0.5 - 0.5 * std::cos(2.0 * PI * static_cast<double>(n) / static_cast<double>(size));
        }
        std::vector<std::vector<double>> frames(3, std::vector<double>(size, 0.0));
        for (std::size_t n = 0; n < size; ++n) {
            frames[0][n] = uniformNoise(random);
            frames[1][n] = 0.5 * std::sin(2.0 * PI * 3.3 * static_cast<double>(n) / static_cast<double>(size));
        }
        frames[2][size / 3] = 1.0;
        dslmatch::CPreciseFft fft(size);
        Eigen::FFT<double> reference;
        for (const std::vector<double>& frame : frames) {
            std::vector<double> windowed(size);
            for (std::size_t n = 0; n < size; ++n) {
                windowed[n] = frame[n] * window[n];
            }
            std::vector<std::complex<double>> expected;
            reference.fwd(expected, windowed);
            std::vector<double> power(size / 2 + 1);
            fft.power(frame.data(), window.data(), power.data());
            double loudest = 0.0;
            for (std::size_t k = 0; k <= size / 2; ++k) {
                loudest = std::max(loudest, std::norm(expected[k]));
            }
            for (std::size_t k = 0; k <= size / 2; ++k) {
                ASSERT_NEAR(power[k], std::norm(expected[k]), 1e-13 * loudest) << size << " " << k;
            }
        }
    }
}

TEST(ExactMath, agreesWithTheCLibrary)
{
    for (double x : {1e-300, 1e-20, 0.001, 0.5, 0.7071, 0.9999, 1.0, 1.0001, 1.4142, 2.0, 3.7, 1e5, 1e300}) {
        EXPECT_NEAR(dslmatch::exactLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
    }
    for (double x : {-700.0, -50.0, -3.3, -0.347, -1e-9, 0.0, 0.2, 1.0, 10.0, 700.0}) {
        EXPECT_NEAR(dslmatch::exactExp(x), std::exp(x), 1e-15 * std::exp(x)) << x;
    }
}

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

TEST(TargetAnalysis, findsSteadyPartialsInsideNoiseAndNoneInNoiseAlone)
{
    dsltool::CSeededRandom random(4);
    // Each a third of the way between the bins (21.5 Hz apart) of the analysis's transform.
    const double lines[] = {2009.0, 4701.0, 8491.0};
    const dslmatch::TargetAnalysis shimmer = dslmatch::analyseTarget(sound([&random, &lines](double t) {
        double sum = 0.3 * uniformNoise(random);
        for (double hertz : lines) {
            sum += 0.05 * std::sin(2.0 * PI * hertz * t);
        }
        return sum;
    }));
    ASSERT_EQ(shimmer.steadyHz.size(), 3u);
    std::vector<double> found = shimmer.steadyHz;
    std::sort(found.begin(), found.end());
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_NEAR(found[p], lines[p], 3.0) << p;
        // Each sine's power (0.05^2 / 2) of the whole (that plus the noise's 0.3^2 / 3).
        EXPECT_NEAR(shimmer.steadyShares[p], 0.00125 / (0.03 + 3 * 0.00125), 0.01) << p;
    }
    const dslmatch::TargetAnalysis hiss = dslmatch::analyseTarget(sound([&random](double) { return 0.3 * uniformNoise(random); }));
    EXPECT_TRUE(hiss.steadyHz.empty());
}

TEST(TargetAnalysis, findsTheUpperEdgeOfTheBand)
{
    dsltool::CSeededRandom random(5);
    // Sines of random phases every 50 Hz up to 5 kHz: a noise recorded at 11025 Hz.
    std::vector<double> phases;
    for (int k = 0; k < 100; ++k) {
        phases.push_back(2.0 * PI * dslmatch::uniformDeviate(random));
    }
    const dslmatch::TargetAnalysis cut = dslmatch::analyseTarget(sound([&phases](double t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < phases.size(); ++k) {
            sum += 0.02 * std::sin(2.0 * PI * 50.0 * static_cast<double>(k + 1) * t + phases[k]);
        }
        return sum;
    }));
    EXPECT_NEAR(cut.bandwidthHz, 5000.0, 150.0);
    const dslmatch::TargetAnalysis hiss = dslmatch::analyseTarget(sound([&random](double) { return 0.3 * uniformNoise(random); }));
    EXPECT_GT(hiss.bandwidthHz, 20000.0);
}

// Pulses every 65 ms, each at 0.7 of the one before; and a single decay and a noise, which
// do not repeat.
TEST(TargetAnalysis, findsThePeriodAndGainOfRepeats)
{
    const dslmatch::TargetAnalysis pulses = dslmatch::analyseTarget(sound([](double t) {
        const double period = 0.065;
        const int pulse = static_cast<int>(t / period);
        const double since = t - pulse * period;
        return pulse > 8 ? 0.0 : 0.6 * std::pow(0.7, pulse) * std::exp(-150.0 * since) * std::sin(2.0 * PI * 1500.0 * t);
    }));
    EXPECT_NEAR(pulses.repeatSeconds, 0.065, 0.003);
    EXPECT_NEAR(pulses.repeatGain, 0.7, 0.07);
    int echoing = 0;
    for (const dsl::Description& seed : dslmatch::seedDescriptions(pulses)) {
        echoing += seed.effects.echoOn && std::abs(seed.effects.echoDelay - 0.065 * 255.0) <= 1.0
            && std::abs(seed.effects.echoGain - 0.7 * 255.0) <= 18.0 ? 1 : 0;
    }
    EXPECT_EQ(echoing, 2);

    const dslmatch::TargetAnalysis decay = dslmatch::analyseTarget(sound([](double t) {
        return 0.5 * std::exp(-4.0 * t) * std::sin(2.0 * PI * 440.0 * t);
    }));
    EXPECT_EQ(decay.repeatSeconds, 0.0);
    // A plucked string's decay wiggles as its partials beat, and still does not repeat.
    const dslmatch::TargetAnalysis beating = dslmatch::analyseTarget(sound([](double t) {
        return 0.4 * std::exp(-5.0 * t) * (std::sin(2.0 * PI * 440.0 * t) + 0.3 * std::sin(2.0 * PI * 443.0 * t)
            + 0.2 * std::sin(2.0 * PI * 1321.0 * t));
    }));
    EXPECT_EQ(beating.repeatSeconds, 0.0);
    dsltool::CSeededRandom random(6);
    const dslmatch::TargetAnalysis hiss = dslmatch::analyseTarget(sound([&random](double) { return 0.3 * uniformNoise(random); }));
    EXPECT_EQ(hiss.repeatSeconds, 0.0);
}

// Samples of a description's rendering, full scale 1.
std::vector<double> rendering(const dsl::Description& description)
{
    return dsltest::renderedSamples(dsltest::bytesOf(description));
}

// A pitch that rises from 400 to 1600 Hz in 0.35 s and falls to 500 Hz by 0.75 s: one seed's
// rendering turns with it. Its heard pitch is piecewise linear and jumps at the turn (a
// moving frequency f is heard at f + i f'), so it is compared loosely.
TEST(TargetAnalysis, seedsASweepThatTurns)
{
    auto heard = [](double t) { return t < 0.35 ? 400.0 * std::pow(4.0, t / 0.35) : 1600.0 * std::pow(500.0 / 1600.0, (t - 0.35) / 0.4); };
    double phase = 0.0;
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([&](double t) {
        phase += 2.0 * PI * heard(t) / RATE;
        return t > 0.75 ? 0.0 : 0.4 * std::sin(phase);
    }));
    bool turned = false;
    for (const dsl::Description& seed : dslmatch::seedDescriptions(a)) {
        const std::vector<double>& pitch = dslmatch::analyseTarget(rendering(seed)).pitchHz;
        auto at = [&pitch](double t) { return pitch[static_cast<std::size_t>(frameAt(t))]; };
        turned = turned
            || (at(0.35) > 1.5 * at(0.05) && at(0.35) > 1.5 * at(0.7) && std::fabs(std::log(at(0.2) / heard(0.2))) < 0.3
                && std::fabs(std::log(at(0.5) / heard(0.5))) < 0.3);
    }
    EXPECT_TRUE(turned);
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

// Events of each waveform and a noise burst, one after another, each ringing on under the
// next: each is found with its own pitch and waveform, and the seed that voices them gives
// each its own generator, which plays it where it was.
TEST(TargetAnalysis, findsEachEventsPitchAndWaveformAndSeedsAVoiceForEach)
{
    struct Event {
        double start;
        double hertz;
        int waveform;
    };
    const Event played[] = {{0.05, 440.0, dsl::GeneratorDescription::SINE}, {0.28, 1200.0, dsl::GeneratorDescription::SQUARE},
        {0.5, 700.0, dsl::GeneratorDescription::SAWTOOTH}, {0.72, 0.0, dsl::GeneratorDescription::NOISE}};
    dsltool::CSeededRandom random(7);
    const std::vector<double> target = sound([&](double t) {
        double sum = 0.0;
        for (const Event& event : played) {
            if (t < event.start) {
                continue;
            }
            const double phase = event.hertz * (t - event.start);
            const double wave = event.waveform == dsl::GeneratorDescription::SINE ? std::sin(2.0 * PI * phase)
                : event.waveform == dsl::GeneratorDescription::SQUARE            ? (phase - std::floor(phase) < 0.5 ? 1.0 : -1.0)
                : event.waveform == dsl::GeneratorDescription::SAWTOOTH          ? 2.0 * (phase - std::floor(phase)) - 1.0
                                                                                 : uniformNoise(random);
            sum += 0.3 * std::exp(-12.0 * (t - event.start)) * wave;
        }
        return sum;
    });
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(target);
    ASSERT_EQ(a.events.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(a.events[i].firstFrame, frameAt(played[i].start), 1) << i;
        EXPECT_EQ(a.events[i].waveform, played[i].waveform) << i;
        if (played[i].hertz > 0.0) {
            EXPECT_NEAR(a.events[i].pitchHz, played[i].hertz, 0.02 * played[i].hertz) << i;
        }
    }
    EXPECT_EQ(a.separateEvents, 4);
    EXPECT_TRUE(dslmatch::voicesWarning(a).empty());

    const std::vector<dsl::Description> seeds = dslmatch::seedDescriptions(a);
    const auto voices = std::find_if(seeds.begin(), seeds.end(), [](const dsl::Description& seed) {
        return seed.generatorCount() == 4 && seed.generators[3].waveform == dsl::GeneratorDescription::NOISE;
    });
    ASSERT_NE(voices, seeds.end());
    for (std::size_t i = 0; i < 4; ++i) {
        const dsl::GeneratorDescription& voice = voices->generators[i];
        EXPECT_EQ(voice.waveform, played[i].waveform) << i;
        EXPECT_NEAR(voice.frequency, played[i].hertz, 0.02 * played[i].hertz + 1.0) << i;
        const dsl::EnvelopeDescription& envelope = voices->envelopes[voice.amplitudeEnvelope];
        EXPECT_NEAR(envelope.params[dsl::EnvelopeDescription::DELAY], played[i].start * 255.0, 4.0) << i;
    }
    // Each tone rings on under the next as it decays (30 dB down 0.29 s after its peak),
    // not cut at the next onset.
    for (std::size_t i = 0; i < 3; ++i) {
        const dsl::EnvelopeDescription& envelope = voices->envelopes[voices->generators[i].amplitudeEnvelope];
        int end = 0;
        for (std::size_t d = 0; d < dsl::EnvelopeDescription::DURATION_COUNT; ++d) {
            end += envelope.params[d];
        }
        EXPECT_NEAR(end / 255.0, played[i].start + 0.29, 0.03) << i;
    }
}

// An event that sweeps gets a frequency envelope of its own that starts with it: its
// rendering rises where the target's does, near the track from its start to its end pitch
// (a straight frequency envelope jumps by 0.25 of it at the onset).
TEST(TargetAnalysis, seedsAnEventsOwnSweep)
{
    double phase = 0.0;
    const dslmatch::TargetAnalysis a = dslmatch::analyseTarget(sound([&phase](double t) {
        const double hertz = t < 0.4 ? 900.0 : 500.0 * std::pow(4.0, (t - 0.4) / 0.4);
        phase += 2.0 * PI * hertz / RATE;
        return t < 0.1 || t > 0.8 ? 0.0 : (t < 0.4 ? 0.4 * std::exp(-10.0 * (t - 0.1)) : 0.4) * std::sin(phase);
    }));
    ASSERT_EQ(a.events.size(), 2u);
    EXPECT_NEAR(a.events[1].startHz, 550.0, 80.0);
    EXPECT_NEAR(a.events[1].endHz, 1800.0, 250.0);
    bool rises = false;
    for (const dsl::Description& seed : dslmatch::seedDescriptions(a)) {
        if (seed.generatorCount() != 2 || !seed.generators[1].useFrequencyEnvelope || seed.generators[0].useFrequencyEnvelope) {
            continue;
        }
        const std::vector<double>& pitch = dslmatch::analyseTarget(rendering(seed)).pitchHz;
        auto at = [&pitch](double t) { return pitch[static_cast<std::size_t>(frameAt(t))]; };
        const dsl::EnvelopeDescription& sweep = seed.envelopes[seed.generators[1].frequencyEnvelope];
        // Near the straight track from the event's start pitch to its end pitch.
        auto track = [&a](double t) { return a.events[1].startHz + (a.events[1].endHz - a.events[1].startHz) * (t - 0.4) / 0.41; };
        rises = std::fabs(at(0.2) - 900.0) < 30.0 && std::abs(sweep.params[dsl::EnvelopeDescription::DELAY] - 0.4 * 255.0 / 2.0) <= 3.0;
        for (double t : {0.45, 0.6, 0.75}) {
            rises = rises && std::fabs(std::log(at(t) / track(t))) < 0.2;
        }
    }
    EXPECT_TRUE(rises);
}

// Blips at every 70 ms of other pitches are more voices than eight generators play; the
// same blips at one pitch, each quieter than the one before, are an echo's; five blips
// with four steady tones beside them, none their harmonic, are nine voices again.
TEST(TargetAnalysis, warnsOfMoreVoicesThanADescriptionPlays)
{
    auto blips = [](int count, bool samePitch, const std::vector<double>& lines, double every) {
        return sound([=](double t) {
            const int blip = static_cast<int>(t / every);
            const double since = t - blip * every;
            double sum = 0.0;
            for (double hertz : lines) {
                sum += 0.05 * std::sin(2.0 * PI * hertz * t);
            }
            if (blip >= count) {
                return sum;
            }
            const double hertz = samePitch ? 800.0 : 300.0 * std::pow(1.19, blip);
            const double level = samePitch ? 0.5 * std::pow(0.8, blip) : 0.4;
            return sum + level * std::exp(-60.0 * since) * std::sin(2.0 * PI * hertz * t);
        });
    };
    struct Case {
        const char* what;
        std::vector<double> target;
        const char* warning; // "" for none
    };
    const Case cases[] = {
        {"ten blips", blips(10, false, {}, 0.07), "(10 separate events, for 8 generators)"},
        {"eight blips", blips(8, false, {}, 0.07), ""},
        {"ten echoes", blips(10, true, {}, 0.07), ""},
        {"five blips and four tones", blips(5, false, {2213.0, 3307.0, 4703.0, 6989.0}, 0.15),
            "(5 separate events and 4 steady tones, for 8 generators)"},
        {"five blips and their harmonics", blips(5, false, {2 * 300.0, 3 * 356.7, 4 * 424.6, 2 * 505.4}, 0.15), ""},
    };
    for (const Case& c : cases) {
        const auto aa = dslmatch::analyseTarget(c.target);
        const std::string warning = dslmatch::voicesWarning(aa);
        if (*c.warning == '\0') {
            EXPECT_EQ(warning, "") << c.what;
        } else {
            EXPECT_EQ(warning.rfind("it holds more voices than a description can play at once ", 0), 0u) << c.what << ": " << warning;
            EXPECT_NE(warning.find(c.warning), std::string::npos) << c.what << ": " << warning;
        }
    }
}

} // namespace

