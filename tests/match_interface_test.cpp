// The matcher's C interface (match/dslmatch.h): the arguments it refuses, alike with
// dsltool match and the browser's module; a search watched and stopped through its
// callback and from another thread; sizes that no buffer has; the settings' versions;
// compare.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dsltool_run.h"
#include "match/dslmatch.h"
#include "match/match_arguments.h"
#include "test_support.h"

namespace {

using dsltest::runTool;
using dsltest::ScratchDirectory;

// One short decaying tone goes through the matcher's C calls, and the tests check the statuses,
// problem texts and results that come back. ping() makes the tone and matchPing() hands it over as
// one channel at 44100 Hz, so those tests differ only in the settings they pass. Settings are
// first filled by dsl_match_settings_init and then changed field by field. The refused arguments
// come from a table read at run time, each row tried on the interfaces its letters name. The
// callbacks capture nothing and reach their test's state through the context pointer.
constexpr double PI = 3.14159265358979323846;

std::vector<float> ping()
{
    // 13000 samples last about 0.29 s, by which time the envelope has fallen to roughly a tenth of
    // its start.
    std::vector<float> samples(13000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        samples[i] = static_cast<float>(0.6 * std::exp(-8.0 * t) * std::sin(2.0 * PI * 660.0 * t));
    }
    return samples;
}

// One row of the table. The letters in interfaces say where it is tried: d for dsltool, c for the
// C interface, w for the check the browser's module uses; a row may carry several.
struct ArgumentCase {
    std::string interfaces;
    std::string argument;
    std::string value;
    std::string sentence; // with {name} for the threads' name
};

std::vector<ArgumentCase> argumentCases()
{
    // A file that cannot be opened yields no lines and so an empty list; the test's minimum of ten
    // cases keeps that from passing unnoticed.
    std::ifstream file(MATCH_ARGUMENT_CASES);
    std::vector<ArgumentCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Tabs separate the fields, so two tabs in a row give an empty value. The last read has no
        // separator and takes the rest of the line, spaces and tabs included.
        std::istringstream fields(line);
        ArgumentCase each;
        std::getline(fields, each.interfaces, '\t');
        std::getline(fields, each.argument, '\t');
        std::getline(fields, each.value, '\t');
        std::getline(fields, each.sentence);
        cases.push_back(each);
    }
    return cases;
}

// The same sentence serves interfaces that call the threads differently: dsltool says jobs, the C
// interface says threads. Only the first {name} is replaced, 6 being its length, and a sentence
// without one comes back unchanged.
std::string named(std::string sentence, const std::string& name)
{
    const std::size_t at = sentence.find("{name}");
    return at == std::string::npos ? sentence : sentence.replace(at, 6, name);
}

int matchPing(const dsl_match_settings& settings, dsl_match_result& result)
{
    const std::vector<float> samples = ping();
    return dsl_match_samples_with(samples.data(), samples.size(), 1, 44100, &settings, &result);
}

TEST(MatchArguments, areRefusedAlikeByDsltoolTheCInterfaceAndTheBrowserModule)
{
    ScratchDirectory scratch;
    const std::string target = scratch / "ping.wav";
    const std::vector<float> samples = ping();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(target.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);

    const std::vector<ArgumentCase> cases = argumentCases();
    ASSERT_GE(cases.size(), 10u);
    for (const ArgumentCase& each : cases) {
        SCOPED_TRACE(each.argument + " " + each.value);
        if (each.interfaces.find('d') != std::string::npos) {
            // The threads argument is the one whose option is not its own name after two dashes.
            const std::string option = each.argument == "threads" ? "-j" : "--" + each.argument;
            const dsltest::ToolRun run = runTool({"match", target, option, each.value, "-o", scratch / "out.dsl"});
            EXPECT_EQ(run.exitStatus, 2);
            // Only the first line of the error output is compared, so what dsltool prints after it
            // may change freely.
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "dsltool match: " + named(each.sentence, "jobs"));
        }
        if (each.interfaces.find('c') != std::string::npos) {
            dsl_match_settings settings;
            dsl_match_settings_init(&settings);
            if (each.argument == "seconds") {
                // The conversion loses text that is no number: "x" arrives as 0. A row marked c
                // therefore needs a value whose number alone is refused with the same sentence.
                settings.seconds = std::strtod(each.value.c_str(), nullptr);
            } else if (each.argument == "start") {
                settings.start = std::strtod(each.value.c_str(), nullptr);
            } else if (each.argument == "evaluations") {
                settings.evaluations = std::strtoll(each.value.c_str(), nullptr, 10);
            } else {
                // Every argument name not handled above lands here as threads, so a new name in
                // the table's c rows needs a branch of its own.
                settings.threads = static_cast<int>(std::strtol(each.value.c_str(), nullptr, 10));
            }
            dsl_match_result result;
            EXPECT_EQ(matchPing(settings, result), DSL_MATCH_BAD_ARGUMENT);
            EXPECT_EQ(std::string(result.problem), named(each.sentence, "threads"));
            char problem[DSL_MATCH_PROBLEM_MAX];
            // This call gets the value as text, unconverted, and must still give the sentence that
            // the converted setting gave.
            EXPECT_EQ(dsl_match_check_argument(each.argument.c_str(), each.value.c_str(), problem),
                DSL_MATCH_BAD_ARGUMENT);
            EXPECT_EQ(std::string(problem), named(each.sentence, "threads"));
        }
        if (each.interfaces.find('w') != std::string::npos) {
            // What web/match_module.cpp's dslmatchweb_begin checks its renders and seconds by.
            const double value = std::strtod(each.value.c_str(), nullptr);
            const bool renders = each.argument == "evaluations";
            // The limit not under test gets a value that is accepted beside it: 30 seconds beside
            // the renders, 0 renders beside the seconds. The sentence is compared without named(),
            // so a w row must not hold {name}.
            EXPECT_EQ(dslmatch::limitsProblem(renders ? value : 0.0, renders ? 30.0 : value), each.sentence);
        }
    }
    // Each option is valid alone and the target exists, so only giving both can be what is
    // refused.
    const std::string both = runTool({"match", target, "--seconds", "1", "--evaluations", "5"}).err;
    EXPECT_EQ(both.substr(0, both.find('\n')), "dsltool match: " + dslmatch::bothLimitsProblem("--"));
    // Zero means that a limit is not set: either limit alone is accepted, and an empty string
    // means no problem.
    EXPECT_EQ(dslmatch::limitsProblem(0.0, 30.0), "");
    EXPECT_EQ(dslmatch::limitsProblem(400.0, 0.0), "");
}

TEST(MatchInterface, stopsThroughItsCallbackWithTheBestItShowed)
{
    struct Seen {
        int calls = 0;
        long long renders = 0;
        std::vector<unsigned char> best;
    } seen;
    dsl_match_settings settings;
    dsl_match_settings_init(&settings);
    settings.seconds = 60.0;
    settings.threads = 2;
    settings.context = &seen;
    // A lambda without captures converts to the plain function pointer that the C struct holds,
    // which is why the state travels through context.
    settings.progress = [](void* context, const dsl_match_progress* progress) {
        Seen& seen = *static_cast<Seen*>(context);
        seen.renders = progress->renders;
        seen.best.assign(progress->description, progress->description + progress->size);
        // A return other than 0 asks for the stop. The third call does so, and the count of
        // exactly 3 below shows that no call follows it.
        return ++seen.calls == 3 ? 1 : 0;
    };
    dsl_match_result result;
    ASSERT_EQ(matchPing(settings, result), DSL_MATCH_STOPPED);
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(result.renders, seen.renders);
    EXPECT_EQ(std::vector<unsigned char>(result.description, result.description + result.size), seen.best);
    // Half of the 60 seconds allowed: ending sooner shows that the callback ended the run and not
    // its time limit.
    EXPECT_LT(result.seconds, 30.0);
}

TEST(MatchInterface, stopsWithinAGenerationWhenAnotherThreadAsks)
{
    struct Seen {
        dsl_match_stop* stop = nullptr;
        // Written by the asking thread while the callback reads it, hence atomic.
        std::atomic<bool> asked{false};
        int callsAfterAsking = 0;
    } seen;
    seen.stop = dsl_match_stop_new();
    // This must be checked before the thread starts: a failed assertion returns from the test, and
    // destroying a thread not yet joined ends the whole program.
    ASSERT_NE(seen.stop, nullptr);
    dsl_match_settings settings;
    dsl_match_settings_init(&settings);
    settings.seconds = 60.0;
    settings.threads = 2;
    settings.stop = seen.stop;
    settings.context = &seen;
    settings.progress = [](void* context, const dsl_match_progress*) {
        Seen& seen = *static_cast<Seen*>(context);
        seen.callsAfterAsking += seen.asked.load() ? 1 : 0;
        return 0;
    };
    std::thread asker([&seen] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Asked before it counts as asked, so that a call between the two is not counted
        // with the stop not yet seen.
        dsl_match_stop_request(seen.stop);
        seen.asked.store(true);
    });
    dsl_match_result result;
    // The status is kept and checked only after the join and the free, so that a failure skips
    // neither. The join comes first because the asking thread uses the stop until it ends.
    const int status = matchPing(settings, result);
    asker.join();
    dsl_match_stop_free(seen.stop);
    ASSERT_EQ(status, DSL_MATCH_STOPPED);
    // The generation running when it asked ends; no other begins.
    EXPECT_LE(seen.callsAfterAsking, 1);
    EXPECT_GT(result.size, 0u);
    EXPECT_LT(result.distance, 1.0);
    EXPECT_LT(result.seconds, 30.0);
}

TEST(MatchInterface, watchedRunsGiveTheFirstInterfacesResultAndOlderSettingsStillWork)
{
    const std::vector<float> samples = ping();
    dsl_match_options options{0.0, 200, 5, 1};
    dsl_match_result first;
    ASSERT_EQ(dsl_match_samples(samples.data(), samples.size(), 1, 44100, &options, &first), 0) << first.problem;

    // The same 200 renders and seed as the first call, but on three threads and with a callback;
    // equal bytes show that neither changes the result.
    dsl_match_settings settings;
    dsl_match_settings_init(&settings);
    settings.evaluations = 200;
    settings.seed = 5;
    settings.threads = 3;
    settings.progress = [](void*, const dsl_match_progress*) { return 0; };
    dsl_match_result watched;
    ASSERT_EQ(matchPing(settings, watched), DSL_MATCH_OK);
    EXPECT_EQ(std::vector<unsigned char>(watched.description, watched.description + watched.size),
        std::vector<unsigned char>(first.description, first.description + first.size));

    // A caller built against the settings before start: what lies past its size is not read.
    dsl_match_settings older = settings;
    // With size ending where start begins, the values set below must go unread: a start of -5
    // would be refused, and calling the address 1 would crash.
    older.size = offsetof(dsl_match_settings, start);
    older.start = -5.0;
    older.progress = reinterpret_cast<dsl_match_progress_fn>(1); // never called
    dsl_match_result olderResult;
    ASSERT_EQ(matchPing(older, olderResult), DSL_MATCH_OK) << olderResult.problem;
    EXPECT_EQ(olderResult.distance, first.distance);

    older.size = 0;
    EXPECT_EQ(matchPing(older, olderResult), DSL_MATCH_BAD_ARGUMENT);
}

TEST(MatchInterface, refusesSizesNoBufferHasAndNullsWithAStatus)
{
    const std::vector<float> samples = ping();
    dsl_match_result result;
    // The older call reports every refusal here as -1, with the reason in the problem text.
    EXPECT_EQ(dsl_match_samples(samples.data(), SIZE_MAX, 1, 44100, nullptr, &result), -1);
    EXPECT_NE(std::string(result.problem).find("more than memory"), std::string::npos);
    dsl_match_settings settings;
    dsl_match_settings_init(&settings);
    // One valid limit and the other off, so that the refusals below come from the sizes and the
    // pointers.
    settings.evaluations = 10;
    settings.seconds = 0.0;
    EXPECT_EQ(dsl_match_samples_with(samples.data(), SIZE_MAX, 1, 44100, &settings, &result), DSL_MATCH_BAD_ARGUMENT);
    // Here the frames alone fit in a size_t, but frames times channels overflows it; a wrapped
    // product could pass for a small, believable size.
    EXPECT_EQ(dsl_match_samples_with(samples.data(), SIZE_MAX / 8, INT_MAX, 44100, &settings, &result),
        DSL_MATCH_BAD_ARGUMENT);
    EXPECT_EQ(dsl_match_samples_with(nullptr, 10, 1, 44100, &settings, &result), DSL_MATCH_BAD_ARGUMENT);
    EXPECT_EQ(dsl_match_samples_with(samples.data(), samples.size(), 1, 44100, &settings, nullptr),
        DSL_MATCH_BAD_ARGUMENT);
    EXPECT_EQ(dsl_match_file_with(nullptr, &settings, &result), DSL_MATCH_BAD_ARGUMENT);
    // A path that cannot be read is a fault of the target, not of the argument, and has its own
    // status, unlike the null path above.
    EXPECT_EQ(dsl_match_file_with("/nonexistent.wav", &settings, &result), DSL_MATCH_NO_TARGET);
    settings.start = -1.0;
    EXPECT_EQ(dsl_match_samples_with(samples.data(), samples.size(), 1, 44100, &settings, &result),
        DSL_MATCH_BAD_ARGUMENT);
    EXPECT_STREQ(result.problem, "the start '-1' is not a number of seconds from 0");
    // Half a second is 22050 samples, past the tone's 13000. The number itself is valid, so the
    // target is at fault and the status differs from that for -1.
    settings.start = 0.5;
    EXPECT_EQ(dsl_match_samples_with(samples.data(), samples.size(), 1, 44100, &settings, &result),
        DSL_MATCH_NO_TARGET);
    EXPECT_NE(std::string(result.problem).find("start"), std::string::npos) << result.problem;
}

TEST(MatchInterface, comparesSoundsAndDescriptions)
{
    const std::vector<float> samples = ping();
    dsl_match_settings settings;
    dsl_match_settings_init(&settings);
    settings.evaluations = 100;
    settings.seconds = 0.0;
    dsl_match_result found;
    ASSERT_EQ(matchPing(settings, found), DSL_MATCH_OK);
    // A sound is given as a description, as samples or as a path; zeroing the struct leaves the
    // other ways unset. The pointers lead into found and samples, which must outlive the
    // comparison.
    dsl_match_sound description{};
    description.description = found.description;
    description.size = found.size;
    dsl_match_sound sound{};
    sound.samples = samples.data();
    sound.frames = samples.size();
    sound.channels = 1;
    sound.rate = 44100;
    double distance = -1.0;
    char problem[DSL_MATCH_PROBLEM_MAX];
    ASSERT_EQ(dsl_match_compare(&description, &sound, &distance, problem), DSL_MATCH_OK) << problem;
    // Exact equality is meant: comparing renders the description anew and must reach the very
    // number the search reported.
    EXPECT_EQ(distance, found.distance);
    ASSERT_EQ(dsl_match_compare(&sound, &sound, &distance, problem), DSL_MATCH_OK);
    EXPECT_EQ(distance, 0.0);

    // Samples and a path together are ambiguous. The bad argument status, and not the one for a
    // missing target, shows that this is refused before the path matters.
    dsl_match_sound both = sound;
    both.path = "/nonexistent.wav";
    EXPECT_EQ(dsl_match_compare(&both, &sound, &distance, problem), DSL_MATCH_BAD_ARGUMENT);
    dsl_match_sound missing{};
    missing.path = "/nonexistent.wav";
    EXPECT_EQ(dsl_match_compare(&missing, &sound, &distance, problem), DSL_MATCH_NO_TARGET);
    EXPECT_EQ(dsl_match_compare(&sound, &sound, nullptr, problem), DSL_MATCH_BAD_ARGUMENT);
}

} // namespace
