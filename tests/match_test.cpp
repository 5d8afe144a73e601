// The sound matcher: reading targets, the distance, the search's reproducibility and
// stopping, and dsltool match and compare.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "description/binary_codec.h"
#include "dsltool_run.h"
#include "sound_file_writer.h"
#include "match/match_run.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/spectral_distance.h"
#include "match/target_sound.h"
#include "test_support.h"

namespace {

using dsltest::runTool;
using dsltest::ScratchDirectory;

// Sounds computed here or rendered from descriptions are measured against each other, read back as
// targets, and searched for through matchSound, through a run stepped by hand and through the
// tool. Files live in a scratch directory of each test. Tests that compare two searches exactly
// fix the seed and the number of renders, so that the speed of the machine cannot change the
// outcome; only the test of stopping and time depends on the clock.
constexpr double PI = 3.14159265358979323846;

// A decaying tone: the kind of target the search meets.
std::vector<float> ping(int rate, int channels, double seconds, double hertz, double level)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float value = static_cast<float>(level * std::exp(-6.0 * t) * std::sin(2.0 * PI * hertz * t));
        // Every channel carries the same value, so mixing them down gives the one channel tone
        // again and a stereo target can be held against a mono one.
        for (int c = 0; c < channels; ++c) {
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
        }
    }
    return samples;
}

using dsltest::writeSound;

std::vector<double> samplesOf(const dsltest::Bytes& description)
{
    return dsltest::renderedSamples(description);
}

// analyse() is given no length, so both vectors must hold a full MATCH_LENGTH of samples. One
// analyser serves both sounds, with a profile for each.
double distanceBetween(const std::vector<double>& a, const std::vector<double>& b)
{
    dslmatch::CSpectralAnalyser analyser;
    dslmatch::SoundProfile first;
    dslmatch::SoundProfile second;
    analyser.analyse(a.data(), first);
    analyser.analyse(b.data(), second);
    return dslmatch::spectralDistance(first, second);
}

TEST(SpectralDistance, isZeroForTheSameSoundOneAgainstSilenceAndSymmetric)
{
    const std::vector<double> tone = samplesOf(dsltest::sine440());
    const std::vector<double> saw = samplesOf(dsltest::saw100());
    const std::vector<double> silence(dslmatch::MATCH_LENGTH, 0.0);
    EXPECT_EQ(distanceBetween(tone, tone), 0.0);
    EXPECT_EQ(distanceBetween(tone, silence), 1.0);
    // Two silences leave nothing to measure by, and the result must still be 0 and not a NaN,
    // which would fail this comparison.
    EXPECT_EQ(distanceBetween(silence, silence), 0.0);
    // Swapping the sounds may change how the sums round, so this allows the last few bits to
    // differ where the checks above demand exact values.
    EXPECT_DOUBLE_EQ(distanceBetween(tone, saw), distanceBetween(saw, tone));
    EXPECT_GT(distanceBetween(tone, saw), 0.2);
}

TEST(SpectralDistance, countsLevelAndEarnsNothingForSharedSilence)
{
    const std::vector<double> tone = samplesOf(dsltest::sine440());
    std::vector<double> quieter = tone;
    // Only the level changes, so any distance found comes from loudness alone.
    for (double& sample : quieter) {
        sample *= 0.5;
    }
    EXPECT_GT(distanceBetween(tone, quieter), 0.02);

    // Two different 50 ms blips in a second of silence are as far apart as the blips are:
    // the silence they share does not bring them closer.
    std::vector<double> high(dslmatch::MATCH_LENGTH, 0.0);
    std::vector<double> low(dslmatch::MATCH_LENGTH, 0.0);
    std::vector<double> highLong(dslmatch::MATCH_LENGTH);
    std::vector<double> lowLong(dslmatch::MATCH_LENGTH);
    for (std::size_t i = 0; i < dslmatch::MATCH_LENGTH; ++i) {
        highLong[i] = 0.5 * std::sin(2.0 * PI * 3000.0 * static_cast<double>(i) / 44100.0);
        lowLong[i] = 0.5 * std::sin(2.0 * PI * 200.0 * static_cast<double>(i) / 44100.0);
        // 2205 samples are 50 ms at 44100 Hz. The long pair holds the same two tones for the whole
        // second, as the measure of how far apart the blips themselves are.
        if (i < 2205) {
            high[i] = highLong[i];
            low[i] = lowLong[i];
        }
    }
    // If the shared 950 ms of silence counted as likeness, the blips would come out far nearer
    // than the long tones; the factor 0.8 leaves room for the blips' abrupt ends.
    EXPECT_GT(distanceBetween(high, low), 0.8 * distanceBetween(highLong, lowLong));
}

TEST(TargetSound, isMixedResampledAndCutOrPadded)
{
    ScratchDirectory scratch;
    const std::string stereo = scratch / "stereo.flac";
    // Two channels, half the matching rate and half a second: one file goes through mixing,
    // resampling and padding.
    writeSound(stereo, ping(22050, 2, 0.5, 440.0, 0.5), 22050, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const dslmatch::TargetSound padded = dslmatch::readTargetFile(stereo);
    ASSERT_TRUE(padded.ok) << padded.problem;
    EXPECT_TRUE(padded.warning.empty());
    ASSERT_EQ(padded.samples.size(), dslmatch::MATCH_LENGTH);
    // The tone covers only the first half of the second, so the last sample can only be padding.
    EXPECT_EQ(padded.samples.back(), 0.0);
    const std::vector<float> original = ping(44100, 1, 1.0, 440.0, 0.5);
    // Sample 4410 lies 0.1 s in, which was frame 2205 in the file. The tolerance is for the
    // resampling and the 16 bit samples.
    EXPECT_NEAR(padded.samples[4410], original[4410], 0.01);

    const std::string longer = scratch / "long.wav";
    writeSound(longer, ping(48000, 1, 1.5, 440.0, 0.5), 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const dslmatch::TargetSound cut = dslmatch::readTargetFile(longer);
    ASSERT_TRUE(cut.ok) << cut.problem;
    EXPECT_NE(cut.warning.find("only its first second"), std::string::npos) << cut.warning;
}

// Blips of ten pitches, one every 70 ms, and then silence until seconds: more separate
// events than a description's eight generators play.
std::vector<float> blips(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 44100));
    // Ten blips of 70 ms are 0.7 s, or 30870 samples; the samples after them keep the zeros they
    // were made with.
    for (std::size_t i = 0; i < samples.size() && i < 30870; ++i) {
        const double t = static_cast<double>(i) / 44100;
        // Truncation gives the blip's number, 0 to 9: at 0.15 s it is 2, at 300 × 1.19² or about
        // 425 Hz. The last one reaches about 1436 Hz.
        const int blip = static_cast<int>(t / 0.07);
        const double hertz = 300.0 * std::pow(1.19, blip);
        // The decay counts from each blip's own beginning and falls to about 0.015 within its 70
        // ms, so every blip starts as a new attack.
        samples[i] = static_cast<float>(0.4 * std::exp(-60.0 * (t - 0.07 * blip)) * std::sin(2.0 * PI * hertz * t));
    }
    return samples;
}

// The warning of more voices than a description plays is a line of the target's warnings,
// after the cut's, and dsltool match shows each line as a warning of its own.
TEST(TargetSound, warnsOfMoreVoicesOnALineOfItsOwn)
{
    // At 0.8 s nothing is cut, so the warning about voices stands alone and can serve below as the
    // expected second line.
    const std::vector<float> shorter = blips(0.8);
    const dslmatch::TargetSound voices
        = dslmatch::targetAtMatchRate(std::vector<double>(shorter.begin(), shorter.end()), 0.8);
    ASSERT_TRUE(voices.ok);
    // rfind from position 0 tests that the warning begins with this text.
    EXPECT_EQ(voices.warning.rfind("it holds more voices than a description can play at once (10 separate events", 0), 0u)
        << voices.warning;
    EXPECT_EQ(voices.warning.find('\n'), std::string::npos);

    ScratchDirectory scratch;
    const std::string longer = scratch / "blips.wav";
    writeSound(longer, blips(1.5), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const dslmatch::TargetSound both = dslmatch::readTargetFile(longer);
    ASSERT_TRUE(both.ok) << both.problem;
    // The longer sound has the same blips in its first second and only more silence after it, so
    // its second line must equal the shorter sound's warning.
    EXPECT_EQ(both.warning, "it lasts 1.500 s; only its first second is matched\n" + voices.warning);
    const dsltest::ToolRun run = runTool({"match", longer, "-o", scratch / "out.dsl", "--evaluations", "50"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string shown = "dsltool match: " + longer + ": warning: it lasts 1.500 s; only its first second is matched\n"
        "dsltool match: " + longer + ": warning: " + voices.warning + "\n";
    // Only the beginning is compared, as other output may follow the warnings.
    EXPECT_EQ(run.err.substr(0, shown.size()), shown);
}

// The matched second begins at the start, in a file as in memory; a start past the end or
// not a number of seconds from 0 is refused.
TEST(TargetSound, beginsAtTheStart)
{
    ScratchDirectory scratch;
    // Half a second of silence, then the tone.
    std::vector<float> delayed(22050, 0.0f);
    const std::vector<float> tone = ping(44100, 1, 1.0, 440.0, 0.5);
    delayed.insert(delayed.end(), tone.begin(), tone.end());
    const std::string path = scratch / "delayed.wav";
    writeSound(path, delayed, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const dslmatch::TargetSound fromFile = dslmatch::readTargetFile(path, 0.5);
    const dslmatch::TargetSound fromMemory = dslmatch::prepareTarget(delayed.data(), delayed.size(), 1, 44100, 0.5);
    for (const dslmatch::TargetSound* target : {&fromFile, &fromMemory}) {
        ASSERT_TRUE(target->ok) << target->problem;
        // The start of 0.5 s skips the 22050 zeros exactly. The file holds floats at the matching
        // rate, so nothing is resampled or rounded and the samples must be equal.
        EXPECT_EQ(target->samples[4410], static_cast<double>(tone[4410]));
    }
    // The sound lasts exactly 1.5 s, so a start there leaves nothing to match and is refused like
    // one beyond the end. NaN needs its own case because every ordering comparison with it is
    // false.
    for (const double start : {1.5, 2.0, -0.1, std::nan("")}) {
        EXPECT_FALSE(dslmatch::readTargetFile(path, start).ok) << start;
        EXPECT_FALSE(dslmatch::prepareTarget(delayed.data(), delayed.size(), 1, 44100, start).ok) << start;
    }
    EXPECT_NE(dslmatch::readTargetFile(path, 2.0).problem.find("ends before the start"), std::string::npos);
}

TEST(DsltoolMatch, refusesWhatIsNoSoundAndWritesNothing)
{
    ScratchDirectory scratch;
    dsltest::writeFile(scratch / "empty.wav", {});
    dsltest::writeFile(scratch / "text.wav", dsltest::Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    writeSound(scratch / "silent.wav", std::vector<float>(4410, 0.0f), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound(scratch / "no-frames.wav", {}, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const struct {
        std::string target;
        std::string problem;
    } cases[] = {
        {scratch / "missing.wav", "cannot be opened"},
        {scratch.path(), "is a directory"},
        {scratch / "empty.wav", "not a sound file"},
        {scratch / "text.wav", "not a sound file"},
        {scratch / "no-frames.wav", "holds no sound"},
        {scratch / "silent.wav", "is silent"},
    };
    for (const auto& each : cases) {
        // All cases share one output path, so a file written by any of them would be noticed at
        // once.
        const std::string output = scratch / "out.dsl";
        const dsltest::ToolRun run = runTool({"match", each.target, "-o", output, "--evaluations", "50"});
        // Status 1 means that the target failed; mistakes in the command line give 2, as
        // usageErrors checks.
        EXPECT_EQ(run.exitStatus, 1) << each.target;
        EXPECT_NE(run.err.find(each.problem), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; nothing written\n"), std::string::npos) << run.err;
        EXPECT_FALSE(dsltest::fileExists(output)) << each.target;
    }
}

TEST(DsltoolMatch, givesTheSameBytesOnOneThreadAndOnEight)
{
    ScratchDirectory scratch;
    const std::string target = scratch / "ping.wav";
    writeSound(target, ping(44100, 1, 0.4, 660.0, 0.6), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Seed and renders are fixed, so the two runs differ only in their threads. A limit in seconds
    // would let the faster run search further and break the equality.
    const dsltest::ToolRun one = runTool({"match", target, "-o", scratch / "one.dsl", "--evaluations", "400",
        "--seed", "7", "-j", "1"});
    const dsltest::ToolRun eight = runTool({"match", target, "-o", scratch / "eight.dsl", "--evaluations", "400",
        "--seed", "7", "-j", "8"});
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    ASSERT_EQ(eight.exitStatus, 0) << eight.err;
    EXPECT_EQ(dsltest::readFile(scratch / "one.dsl"), dsltest::readFile(scratch / "eight.dsl"));
    // The same distance after the same renders; only the time differs.
    EXPECT_EQ(one.out.substr(0, one.out.find(" in ")), eight.out.substr(0, eight.out.find(" in ")));
    EXPECT_NE(one.out.find("after 400 renders"), std::string::npos) << one.out;
}

TEST(DsltoolMatch, findsARenderedSoundAndReportsTheDistanceCompareGives)
{
    ScratchDirectory scratch;
    dsltest::writeFile(scratch / "target.dsl", dsltest::sine440());
    // The description is rendered to a sound file first, so the search is given only samples and
    // nothing of the description behind them.
    ASSERT_EQ(runTool({"render", scratch / "target.dsl", "-o", scratch / "target.wav"}).exitStatus, 0);
    const dsltest::ToolRun run = runTool({"match", scratch / "target.wav", "-o", scratch / "found.txt",
        "--evaluations", "1500", "--render", scratch / "found.wav"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // 9 is the length of "distance ", so the number is read from just after it.
    const double reached = std::stod(run.out.substr(run.out.find("distance ") + 9));
    EXPECT_LT(reached, 0.05) << run.out;
    const dsltest::ToolRun compared = runTool({"compare", scratch / "found.txt", scratch / "target.wav"});
    ASSERT_EQ(compared.exitStatus, 0) << compared.err;
    // compare prints four decimals, and 0.00005 is half a step of the last one, so only rounding
    // may separate the two figures.
    EXPECT_NEAR(std::stod(compared.out), reached, 0.00005);
    // The file written by --render must be the sound of the description written beside it.
    const dsltest::ToolRun rendered = runTool({"compare", scratch / "found.wav", scratch / "found.txt"});
    EXPECT_EQ(rendered.out, "0.0000\n");
}

// What the editor's workers do: the run stepped by hand, each generation's candidates
// rendered from their bytes in uneven shares on two scorers, gives what matchSound gives
// (which on two threads draws each generation while the last renders, where the search
// lets it), for every method and for a budget that ends inside a generation.
TEST(MatchRun, steppedWithSharedOutRendersGivesMatchSoundsResult)
{
    const std::vector<double> target = samplesOf(dsltest::saw100());
    // This scorer only makes the target's profile, which both scorers below then share.
    dslmatch::CRenderScorer profiler;
    const dslmatch::SoundProfile profile = profiler.profileOf(target);
    for (const dslmatch::MatchMethod method : {dslmatch::MatchMethod::SEARCH, dslmatch::MatchMethod::RANDOM_NEW,
             dslmatch::MatchMethod::HILL_CLIMB}) {
        dslmatch::MatchSettings settings;
        settings.method = method;
        settings.seed = 11;
        settings.evaluations = 633;
        settings.threads = 2;
        const dslmatch::MatchResult whole = dslmatch::matchSound(target, settings);

        dslmatch::CMatchRun run(target, settings);
        dslmatch::CRenderScorer scorers[2];
        int ahead = 0;
        do {
            const std::vector<dsl::Description>& candidates = run.next();
            // Asked between next() and take(), while the generation is still unscored, which is
            // when matchSound would draw the following one.
            ahead += run.canDrawAhead() ? 1 : 0;
            std::vector<double> distances;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const std::vector<std::uint8_t> bytes = dsl::encodeDescription(candidates[i]);
                // Candidates 0, 3, 6 and so on go to the first scorer and the rest to the second.
                // The distances are still gathered in the candidates' order, as take() has no
                // other way to tell which belongs to which.
                distances.push_back(scorers[i % 3 == 0 ? 0 : 1].distance(bytes.data(), bytes.size(), profile));
            }
            run.take(distances);
        } while (!run.finished());
        const dslmatch::MatchResult& stepped = run.outcome();
        EXPECT_EQ(stepped.renders, 633);
        EXPECT_EQ(stepped.renders, whole.renders);
        EXPECT_EQ(stepped.distance, whole.distance);
        EXPECT_EQ(dsl::encodeDescription(stepped.description), dsl::encodeDescription(whole.description));
        EXPECT_EQ(stepped.ending, dslmatch::MatchResult::Ending::RENDERS_SPENT);
        // Drawing ahead must be allowed at least once in SEARCH, or its path in matchSound would
        // go untested, and not once for the other two methods.
        EXPECT_EQ(ahead > 0, method == dslmatch::MatchMethod::SEARCH);
    }
}

TEST(SoundMatcher, stopsOnRequestOrTimeWithTheBestSoFar)
{
    const std::vector<double> target = samplesOf(dsltest::saw100());
    // The stop is already set when the run begins, and the run must still render a first
    // generation so that it has a best to return.
    std::atomic<bool> stop{true};
    dslmatch::MatchSettings settings;
    settings.stop = &stop;
    const dslmatch::MatchResult stopped = dslmatch::matchSound(target, settings);
    EXPECT_EQ(stopped.ending, dslmatch::MatchResult::Ending::STOPPED);
    EXPECT_GT(stopped.renders, 0);
    EXPECT_LT(stopped.distance, 1.0);

    dslmatch::MatchSettings timed;
    timed.seconds = 0.3;
    const dslmatch::MatchResult timeUp = dslmatch::matchSound(target, timed);
    EXPECT_EQ(timeUp.ending, dslmatch::MatchResult::Ending::TIME_UP);
    // The clock is read between generations, so a run may overshoot by about a generation;
    // the stopped run, which ends after its first (the largest), measured one on this machine.
    EXPECT_LT(timeUp.seconds, timed.seconds + 2.0 * stopped.seconds + 0.5);
    // Both runs share the default seed, so the timed one passes through the generation that the
    // stopped one ended with, and a best found so far never gets worse.
    EXPECT_LE(timeUp.distance, stopped.distance);
}

TEST(DsltoolMatch, usageErrors)
{
    // No a.wav is made: status 2, where a missing target gives 1, shows that the arguments are
    // judged before the file is opened.
    const std::vector<std::vector<std::string>> cases = {
        {"match"},
        {"match", "a.wav", "--seconds", "1", "--evaluations", "5"},
        {"match", "a.wav", "--evaluations", "0"},
        {"match", "a.wav", "-j", "x"},
        {"match", "a.wav", "--method", "guess"},
        {"match", "a.wav", "--bogus"},
        {"compare", "a.wav"},
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(runTool(arguments).exitStatus, 2) << arguments.back();
    }
}

} // namespace
