// The matcher's WebAssembly module, which the editor runs in Web Workers
// (web/match_worker.js): the search of `dsltool match` (match/sound_matcher.h) over a
// target the browser has decoded and resampled to 44100 Hz. The same C++ code as the
// native matcher, so the same target, seed and number of renders give the same
// description as `dsltool match --seed N --evaluations R`.
//
// JavaScript first hands over the target (dslmatchweb_prepare) to every module; one of
// them steps through the search a generation at a time: dslmatchweb_begin, then
// dslmatchweb_next (the candidates' bytes), dslmatchweb_score on the others (each a share
// of them, on a module of its own), dslmatchweb_take (their distances, in the order
// drawn) until it reports the search finished. It reports after every generation through
// Module.onMatchProgress. Results stay in the module until the next call.

#include "description/binary_codec.h"
#include "match/match_arguments.h"
#include "match/match_run.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/target_samples.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#define DSLMATCHWEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE

// The best description so far, its distance and the renders spent; the page shows them,
// and keeps the last as the result when the search is stopped.
EM_JS(void, reportMatchProgress, (double renders, double distance, double seconds, const unsigned char* bytes, int size), {
    if (Module["onMatchProgress"]) {
        Module["onMatchProgress"](renders, distance, seconds, HEAPU8.slice(bytes, bytes + size));
    }
});

namespace {

struct MatchState {
    dslmatch::TargetSound target;
    std::vector<std::uint8_t> bytes;
    std::vector<float> shownTarget = std::vector<float>(dslmatch::MATCH_LENGTH);
    dslmatch::MatchResult result;
    std::string argumentProblem; // why the last dslmatchweb_begin refused its limits
    // The stepped search, and the scorer this module renders its share of candidates on.
    std::unique_ptr<dslmatch::CMatchRun> run;
    std::unique_ptr<dslmatch::CRenderScorer> scorer;
    dslmatch::SoundProfile targetProfile;
    std::vector<std::uint8_t> candidateBytes;
    std::vector<std::uint32_t> candidateOffsets; // count + 1 entries
    std::vector<double> takenDistances;
};

MatchState& state()
{
    static MatchState instance;
    return instance;
}

} // namespace

// Takes frames x channels interleaved samples at 44100 Hz (full scale +-1) as the target;
// sourceSeconds is the sound's length before resampling and startSeconds where in it the
// samples begin, which a cut's warning names. Returns 1, or 0 with the reason at
// dslmatchweb_problem() (no sound, silence).
DSLMATCHWEB_EXPORT int dslmatchweb_prepare(const float* interleaved, std::size_t frames, int channels, double sourceSeconds,
    double startSeconds)
{
    MatchState& match = state();
    match.target = dslmatch::TargetSound{};
    match.run.reset();
    match.targetProfile = dslmatch::SoundProfile{};
    if (interleaved == nullptr || frames == 0 || channels <= 0) {
        match.target.problem = "it holds no sound";
        return 0;
    }
    const std::vector<float> mono = dslmatch::mixToMono(interleaved, frames, channels);
    match.target = dslmatch::targetAtMatchRateWarning(std::vector<double>(mono.begin(), mono.end()),
        dslmatch::cutWarning(sourceSeconds, true, startSeconds));
    for (std::size_t i = 0; i < match.target.samples.size(); ++i) {
        match.shownTarget[i] = static_cast<float>(match.target.samples[i]);
    }
    return match.target.ok ? 1 : 0;
}

// Why the last dslmatchweb_begin refused, else why the target was refused.
DSLMATCHWEB_EXPORT const char* dslmatchweb_problem()
{
    const MatchState& match = state();
    return (match.argumentProblem.empty() ? match.target.problem : match.argumentProblem).c_str();
}
DSLMATCHWEB_EXPORT const char* dslmatchweb_warning() { return state().target.warning.c_str(); }
// The prepared target: MATCH_LENGTH floats.
DSLMATCHWEB_EXPORT const float* dslmatchweb_target() { return state().shownTarget.data(); }

namespace {

dslmatch::MatchSettings settingsFor(std::uint32_t seedHigh, std::uint32_t seedLow, double renders, double seconds)
{
    dslmatch::MatchSettings settings;
    settings.seed = (static_cast<std::uint64_t>(seedHigh) << 32) | seedLow;
    settings.evaluations = renders > 0.0 ? static_cast<long long>(renders) : 0;
    settings.seconds = renders > 0.0 ? 0.0 : seconds;
    settings.threads = 1;
    settings.onProgress = [](const dslmatch::MatchProgress& progress) {
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(*progress.best);
        reportMatchProgress(static_cast<double>(progress.renders), progress.distance, progress.seconds, bytes.data(),
            static_cast<int>(bytes.size()));
    };
    return settings;
}

} // namespace

// Starts a search for the prepared target's description, as `dsltool match` does with
// --seed (given as its two 32-bit halves) and --evaluations (when renders > 0) or
// --seconds, refusing what dsltool refuses with its words. Returns 1, or 0 when no target is
// prepared or the limits are refused (the reason at dslmatchweb_problem()).
DSLMATCHWEB_EXPORT int dslmatchweb_begin(std::uint32_t seedHigh, std::uint32_t seedLow, double renders, double seconds)
{
    MatchState& match = state();
    match.run.reset();
    match.argumentProblem = dslmatch::limitsProblem(renders, seconds);
    if (!match.target.ok || !match.argumentProblem.empty()) {
        return 0;
    }
    match.run = std::make_unique<dslmatch::CMatchRun>(match.target.samples, settingsFor(seedHigh, seedLow, renders, seconds));
    return 1;
}

// Draws the next generation and returns how many candidates it holds; the i-th is bytes
// dslmatchweb_candidate_offsets()[i] up to [i + 1] of dslmatchweb_candidates().
DSLMATCHWEB_EXPORT int dslmatchweb_next()
{
    MatchState& match = state();
    if (!match.run) {
        return 0;
    }
    match.candidateBytes.clear();
    match.candidateOffsets.assign(1, 0);
    for (const dsl::Description& candidate : match.run->next()) {
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(candidate);
        match.candidateBytes.insert(match.candidateBytes.end(), bytes.begin(), bytes.end());
        match.candidateOffsets.push_back(static_cast<std::uint32_t>(match.candidateBytes.size()));
    }
    return static_cast<int>(match.candidateOffsets.size() - 1);
}

DSLMATCHWEB_EXPORT const std::uint8_t* dslmatchweb_candidates() { return state().candidateBytes.data(); }
DSLMATCHWEB_EXPORT const std::uint32_t* dslmatchweb_candidate_offsets() { return state().candidateOffsets.data(); }

// Memory for count distances, which JavaScript fills before dslmatchweb_take.
DSLMATCHWEB_EXPORT double* dslmatchweb_distances(int count)
{
    MatchState& match = state();
    match.takenDistances.assign(static_cast<std::size_t>(count > 0 ? count : 0), 1.0);
    return match.takenDistances.data();
}

// Hands back the distances of the last dslmatchweb_next's candidates, in their order.
// Returns 1 when the search has finished (its result is then at dslmatchweb_bytes and
// the rest), 0 when it goes on.
DSLMATCHWEB_EXPORT int dslmatchweb_take(int count)
{
    MatchState& match = state();
    if (!match.run) {
        return 1;
    }
    match.takenDistances.resize(static_cast<std::size_t>(count > 0 ? count : 0), 1.0);
    match.run->take(match.takenDistances);
    if (!match.run->finished()) {
        return 0;
    }
    match.result = match.run->outcome();
    match.bytes = dsl::encodeDescription(match.result.description);
    match.run.reset();
    return 1;
}

// Renders count candidates (bytes and count + 1 offsets as dslmatchweb_next gives them)
// and writes their distances to the prepared target. Returns 1, or 0 when no target is
// prepared or the renderer could not be made.
DSLMATCHWEB_EXPORT int dslmatchweb_score(const std::uint8_t* bytes, const std::uint32_t* offsets, int count, double* distances)
{
    MatchState& match = state();
    if (!match.target.ok) {
        return 0;
    }
    if (!match.scorer) {
        match.scorer = std::make_unique<dslmatch::CRenderScorer>();
    }
    if (!match.scorer->ready()) {
        return 0;
    }
    if (match.targetProfile.levels.empty()) {
        match.targetProfile = match.scorer->profileOf(match.target.samples);
    }
    for (int i = 0; i < count; ++i) {
        distances[i] = match.scorer->distance(bytes + offsets[i], offsets[i + 1] - offsets[i], match.targetProfile);
    }
    return 1;
}

DSLMATCHWEB_EXPORT const std::uint8_t* dslmatchweb_bytes() { return state().bytes.data(); }
DSLMATCHWEB_EXPORT std::size_t dslmatchweb_bytes_size() { return state().bytes.size(); }
DSLMATCHWEB_EXPORT double dslmatchweb_distance() { return state().result.distance; }
DSLMATCHWEB_EXPORT double dslmatchweb_renders() { return static_cast<double>(state().result.renders); }
DSLMATCHWEB_EXPORT double dslmatchweb_seconds() { return state().result.seconds; }
// 0: the renders are spent, 1: the time is up, 2: stopped.
DSLMATCHWEB_EXPORT int dslmatchweb_ending() { return static_cast<int>(state().result.ending); }
