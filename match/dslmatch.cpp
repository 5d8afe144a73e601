// The C interface of the matcher. Every function catches what the C++ code below may throw
// (out of memory above all) and turns it into a status: no exception crosses into C.

#include "match/dslmatch.h"

#include "description/binary_codec.h"
#include "match/match_arguments.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/target_sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>

// C callers see these limits as macros and the search sees them as C++ constants; changing one
// side alone stops the build.
static_assert(DSL_MATCH_MOST_SECONDS == dslmatch::MOST_SECONDS, "one limit of seconds");
static_assert(DSL_MATCH_MOST_EVALUATIONS == dslmatch::MOST_EVALUATIONS, "one limit of renders");
static_assert(DSL_MATCH_MOST_THREADS == dslmatch::MOST_THREADS, "one limit of threads");
static_assert(DSL_MATCH_PROBLEM_MAX >= 128, "the sentences of match_arguments.h fit");

// Atomic, so one thread can request a stop while another runs the match. Nothing here sets the
// flag back, so a stop once requested stays requested for any later match given the same object.
struct dsl_match_stop {
    std::atomic<bool> requested{false};
};

namespace {

constexpr const char* OUT_OF_MEMORY = "out of memory";

// The destination must have room for DSL_MATCH_PROBLEM_MAX bytes: up to one less is copied, longer
// text is cut, and the terminating zero is always added. A null destination is skipped, so a
// caller may leave out its problem buffer.
void copyText(char* destination, const std::string& text)
{
    if (destination == nullptr) {
        return;
    }
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(DSL_MATCH_PROBLEM_MAX - 1));
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

// "" or why the settings cannot start a search.
std::string settingsProblem(const dsl_match_settings& settings)
{
    // 0 threads is every core, as no -j is for dsltool.
    std::string problem = settings.threads == 0
        ? ""
        : dslmatch::threadsProblem(settings.threads, "threads", std::to_string(settings.threads));
    if (problem.empty()) {
        problem = dslmatch::startProblem(settings.start, dslmatch::shownNumber(settings.start));
    }
    if (!problem.empty()) {
        return problem;
    }
    // A number of evaluations takes the place of the time limit, so seconds is not even checked
    // when one is given; matchTarget follows the same rule.
    if (settings.evaluations != 0) {
        return dslmatch::evaluationsProblem(settings.evaluations, std::to_string(settings.evaluations));
    }
    return dslmatch::secondsProblem(settings.seconds, dslmatch::shownNumber(settings.seconds));
}

// The caller's settings, as many fields as its size says it knows, the rest defaults.
bool readSettings(const dsl_match_settings* given, dsl_match_settings& settings)
{
    // The defaults go in first, so that fields the caller's struct is too short to have keep them
    // after the copy below.
    dsl_match_settings_init(&settings);
    if (given == nullptr) {
        return true;
    }
    // The size must reach at least to the end of seconds. A struct that was only zeroed has size 0
    // and is turned down here.
    if (given->size < offsetof(dsl_match_settings, seconds) + sizeof given->seconds) {
        return false;
    }
    // The smaller size bounds the copy on both sides: a shorter struct is not read past its end,
    // and a longer one does not overrun ours.
    std::memcpy(&settings, given, std::min(given->size, sizeof settings));
    // The copy has just overwritten size with the caller's, so it is set again to match this
    // struct.
    settings.size = sizeof settings;
    return true;
}

// Turns the C callback and stop into the search's stop flag: it is set after the
// generation in which the callback asked or the stop was requested.
struct CWatch {
    const dsl_match_settings& settings;
    std::atomic<bool> stop{false};

    void generationDone(const dslmatch::MatchProgress& progress)
    {
        // Looked at before the test for a callback, so a stop request works without one. The
        // callback is still told of the generation in which the stop is seen.
        if (settings.stop != nullptr && settings.stop->requested.load()) {
            stop.store(true);
        }
        if (settings.progress == nullptr) {
            return;
        }
        // The struct shown to the callback points into this local vector, so the description's
        // bytes last only until the callback returns; a callback that wants them later must copy
        // them.
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(*progress.best);
        const dsl_match_progress shown{progress.renders, progress.distance, progress.seconds, bytes.data(), bytes.size()};
        if (settings.progress(settings.context, &shown) != 0) {
            stop.store(true);
        }
    }
};

// Expects a result that startMatch has cleared, since it fills in only the fields that apply. The
// warning is copied before the search, so it is there even if the search then throws.
int matchTarget(const dslmatch::TargetSound& target, const dsl_match_settings& given, dsl_match_result* result)
{
    if (!target.ok) {
        copyText(result->problem, target.problem);
        return DSL_MATCH_NO_TARGET;
    }
    copyText(result->warning, target.warning);
    dslmatch::MatchSettings settings;
    settings.evaluations = given.evaluations;
    // With 500 evaluations and the default 30 seconds, the search is given 500 and 0.0.
    settings.seconds = given.evaluations != 0 ? 0.0 : given.seconds;
    settings.seed = given.seed;
    settings.threads = given.threads;
    CWatch watch{given};
    // The watch looks at the caller's stop only after a generation, so a request made before the
    // start has to be carried over here.
    if (given.stop != nullptr && given.stop->requested.load()) {
        watch.stop.store(true);
    }
    // The search holds a pointer to the watch's flag and a callback that refers to the watch, so
    // the watch must outlive the call to matchSound.
    settings.stop = &watch.stop;
    settings.onProgress = [&watch](const dslmatch::MatchProgress& progress) { watch.generationDone(progress); };
    const dslmatch::MatchResult match = dslmatch::matchSound(target.samples, settings);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(match.description);
    result->size = std::min(bytes.size(), static_cast<std::size_t>(DSL_MATCH_DESCRIPTION_MAX));
    std::memcpy(result->description, bytes.data(), result->size);
    result->distance = match.distance;
    result->renders = match.renders;
    result->seconds = match.seconds;
    // A stopped match has its description, distance and counts filled in like a finished one; only
    // the status differs.
    return match.ending == dslmatch::MatchResult::Ending::STOPPED ? DSL_MATCH_STOPPED : DSL_MATCH_OK;
}

// Runs a call, catching whatever it throws into a status and a problem.
template <typename Call>
int guarded(char* problem, Call&& call) noexcept
{
    // The call's own status passes through unchanged; DSL_MATCH_FAILED at the end is reached only
    // after a throw.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        copyText(problem, OUT_OF_MEMORY);
    } catch (const std::exception& error) {
        // Building this sentence allocates and may throw in its turn. Without the inner try that
        // exception would leave a noexcept function and end the program.
        try {
            copyText(problem, std::string("the match failed: ") + error.what());
        } catch (...) {
            copyText(problem, OUT_OF_MEMORY);
        }
    } catch (...) {
        copyText(problem, "the match failed");
    }
    return DSL_MATCH_FAILED;
}

// "" or why frames x channels samples at rate cannot be read.
std::string samplesProblem(const float* samples, std::size_t frames, int channels)
{
    // A null pointer with 0 frames passes and goes on to prepareTarget.
    if (samples == nullptr && frames != 0) {
        return "the samples are NULL";
    }
    // No buffer is larger than PTRDIFF_MAX bytes: a count beyond that is no buffer's.
    const std::size_t most = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(float);
    // Dividing the limit avoids a product that could wrap round. With 64-bit sizes and 4-byte
    // floats the limit is 2^61 - 1 samples, so 2 channels allow 2^60 - 1 frames. Counts of
    // channels below 1 skip the test, which also keeps the division from meeting a zero.
    if (channels > 0 && frames > most / static_cast<std::size_t>(channels)) {
        return "frames x channels samples are more than memory can hold";
    }
    return "";
}

int matchSamples(const float* samples, std::size_t frames, int channels, int rate, const dsl_match_settings& settings,
    dsl_match_result* result)
{
    // Must come before prepareTarget, which is handed the pointer and the counts.
    const std::string problem = samplesProblem(samples, frames, channels);
    if (!problem.empty()) {
        copyText(result->problem, problem);
        return DSL_MATCH_BAD_ARGUMENT;
    }
    return matchTarget(dslmatch::prepareTarget(samples, frames, channels, rate, settings.start), settings, result);
}

// Starts a match of the settings: checks them, then runs match on them.
template <typename Match>
int startMatch(const dsl_match_settings* given, dsl_match_result* result, Match&& match) noexcept
{
    // Without a result there is nowhere to write a problem, so the status alone tells the caller.
    if (result == nullptr) {
        return DSL_MATCH_BAD_ARGUMENT;
    }
    *result = dsl_match_result{};
    // Settings are judged before the sound: with both a bad setting and a null path, the problem
    // reported is the setting's. The match then gets the completed local copy, never the caller's
    // struct, which may be null or shorter.
    return guarded(result->problem, [&]() {
        dsl_match_settings settings;
        if (!readSettings(given, settings)) {
            copyText(result->problem, "the settings were not made by dsl_match_settings_init");
            return DSL_MATCH_BAD_ARGUMENT;
        }
        const std::string problem = settingsProblem(settings);
        if (!problem.empty()) {
            copyText(result->problem, problem);
            return DSL_MATCH_BAD_ARGUMENT;
        }
        return match(settings);
    });
}

dsl_match_settings settingsOf(const dsl_match_options* options)
{
    dsl_match_settings settings;
    dsl_match_settings_init(&settings);
    // Null options leave the defaults. Options that are given are copied as they stand, so a
    // zeroed struct replaces the default 30 seconds and seed 1 with zeros. Start, stop and
    // progress have no counterpart here and keep the values from dsl_match_settings_init.
    if (options != nullptr) {
        settings.seconds = options->seconds;
        settings.evaluations = options->evaluations;
        settings.seed = options->seed;
        settings.threads = options->threads;
    }
    return settings;
}

// The first interface's status: 0 or -1.
int firstStatus(int status)
{
    // The finer statuses are lost here; the reason for a -1 is in the result's problem, if there
    // is a result.
    return status == DSL_MATCH_OK ? 0 : -1;
}

// The profile of one sound to compare, into profile; "" or the problem.
std::string profileSound(const dsl_match_sound* sound, dslmatch::CRenderScorer& scorer, dslmatch::SoundProfile& profile)
{
    if (sound == nullptr) {
        return "a sound is NULL";
    }
    // Exactly one source must be set: a path together with samples counts 2, an empty struct
    // counts 0, and both are turned down.
    const int given = (sound->path != nullptr ? 1 : 0) + (sound->description != nullptr ? 1 : 0)
        + (sound->samples != nullptr ? 1 : 0);
    if (given != 1) {
        return "a sound is one of a path, a description or samples";
    }
    // Bytes of a description go straight to the scorer, without the preparation that recorded
    // sounds get.
    if (sound->description != nullptr) {
        profile = scorer.profileOf(dsl::decodeDescription(sound->description, sound->size).description);
        return "";
    }
    dslmatch::TargetSound target;
    if (sound->path != nullptr) {
        target = dslmatch::readTargetFile(sound->path);
    } else {
        std::string problem = samplesProblem(sound->samples, sound->frames, sound->channels);
        if (!problem.empty()) {
            return problem;
        }
        target = dslmatch::prepareTarget(sound->samples, sound->frames, sound->channels, sound->rate);
    }
    // Silence is let through even when ok is false, because it can still be compared; matchTarget
    // looks at ok alone.
    if (!target.ok && !target.silent) {
        return target.problem;
    }
    profile = scorer.profileOf(target.samples);
    return "";
}

} // namespace

extern "C" {

dsl_match_stop* dsl_match_stop_new(void)
{
    // Returns NULL when memory runs out, as a throw must not cross into C. The caller owns the
    // object and gives it back with dsl_match_stop_free.
    return new (std::nothrow) dsl_match_stop;
}

void dsl_match_stop_free(dsl_match_stop* stop)
{
    // NULL is allowed. A running match reads the object after each generation, so free it only
    // once every match using it has returned.
    delete stop;
}

void dsl_match_stop_request(dsl_match_stop* stop)
{
    if (stop != nullptr) {
        // Only sets the flag and returns at once; the match ends later, after the generation in
        // which it sees the flag.
        stop->requested.store(true);
    }
}

void dsl_match_settings_init(dsl_match_settings* settings)
{
    if (settings == nullptr) {
        return;
    }
    *settings = dsl_match_settings{};
    // The size is what readSettings goes by to know which fields the caller has. Evaluations stay
    // 0, so the time limit applies, and 0 threads means every core.
    settings->size = sizeof *settings;
    settings->seconds = 30.0;
    settings->seed = 1;
}

int dsl_match_file_with(const char* path, const dsl_match_settings* settings, dsl_match_result* result)
{
    return startMatch(settings, result, [&](const dsl_match_settings& checked) {
        if (path == nullptr) {
            copyText(result->problem, "the path is NULL");
            return DSL_MATCH_BAD_ARGUMENT;
        }
        return matchTarget(dslmatch::readTargetFile(path, checked.start), checked, result);
    });
}

int dsl_match_samples_with(const float* samples, size_t frames, int channels, int rate,
    const dsl_match_settings* settings, dsl_match_result* result)
{
    return startMatch(settings, result, [&](const dsl_match_settings& checked) {
        return matchSamples(samples, frames, channels, rate, checked, result);
    });
}

int dsl_match_file(const char* path, const dsl_match_options* options, dsl_match_result* result)
{
    const dsl_match_settings settings = settingsOf(options);
    return firstStatus(dsl_match_file_with(path, &settings, result));
}

int dsl_match_samples(const float* samples, size_t frames, int channels, int rate, const dsl_match_options* options,
    dsl_match_result* result)
{
    const dsl_match_settings settings = settingsOf(options);
    return firstStatus(dsl_match_samples_with(samples, frames, channels, rate, &settings, result));
}

int dsl_match_compare(const dsl_match_sound* a, const dsl_match_sound* b, double* distance, char* problem)
{
    // Cleared first, so that a successful call leaves an empty problem and not the text of an
    // earlier one.
    copyText(problem, "");
    if (distance == nullptr) {
        copyText(problem, "the distance is NULL");
        return DSL_MATCH_BAD_ARGUMENT;
    }
    return guarded(problem, [&]() {
        // One scorer makes both profiles.
        dslmatch::CRenderScorer scorer;
        if (!scorer.ready()) {
            copyText(problem, OUT_OF_MEMORY);
            return DSL_MATCH_FAILED;
        }
        dslmatch::SoundProfile profiles[2];
        const dsl_match_sound* sounds[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            // The first sound with a problem ends the call, so b is not looked at when a fails,
            // and the distance is written only when both profiles are made.
            const std::string found = profileSound(sounds[i], scorer, profiles[i]);
            if (!found.empty()) {
                copyText(problem, found);
                // The status is chosen by how the sentence begins: those of profileSound that
                // start with "a sound" mean a bad argument, others that there is no usable target.
                // Rewording them there can change the status returned here.
                return sounds[i] == nullptr || found.rfind("a sound", 0) == 0 ? DSL_MATCH_BAD_ARGUMENT
                                                                               : DSL_MATCH_NO_TARGET;
            }
        }
        *distance = dslmatch::spectralDistance(profiles[0], profiles[1]);
        return DSL_MATCH_OK;
    });
}

int dsl_match_check_argument(const char* name, const char* text, char* problem)
{
    copyText(problem, "");
    if (name == nullptr || text == nullptr) {
        copyText(problem, "the argument's name or text is NULL");
        return DSL_MATCH_BAD_ARGUMENT;
    }
    return guarded(problem, [&]() {
        double seconds = 0.0;
        std::uint64_t value = 0;
        // Only the sentence matters to this check; seconds and value are there because textProblem
        // takes them, and are dropped afterwards.
        const std::string found = dslmatch::textProblem(name, text, seconds, value);
        copyText(problem, found);
        return found.empty() ? DSL_MATCH_OK : DSL_MATCH_BAD_ARGUMENT;
    });
}

} // extern "C"
