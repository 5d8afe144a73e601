// The matcher's WebAssembly module, which the editor runs in a Web Worker
// (web/match_worker.js): the search of `dsltool match` (match/sound_matcher.h) over a
// target the browser has decoded and resampled to 44100 Hz. The same C++ code as the
// native matcher, on one thread, so the same target, seed and number of renders give the
// same description as `dsltool match --seed N --evaluations R`.
//
// JavaScript first hands over the target (dslmatchweb_prepare), then runs the search
// (dslmatchweb_match), which reports after every generation through
// Module.onMatchProgress. Results stay in the module until the next call.

#include "description/binary_codec.h"
#include "match/sound_matcher.h"
#include "match/target_samples.h"

#include <cstddef>
#include <cstdint>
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
};

MatchState& state()
{
    static MatchState instance;
    return instance;
}

} // namespace

// Takes frames x channels interleaved samples at 44100 Hz (full scale +-1) as the target;
// sourceSeconds is the sound's length before resampling, which a cut's warning names.
// Returns 1, or 0 with the reason at dslmatchweb_problem() (no sound, silence).
DSLMATCHWEB_EXPORT int dslmatchweb_prepare(const float* interleaved, std::size_t frames, int channels, double sourceSeconds)
{
    MatchState& match = state();
    match.target = dslmatch::TargetSound{};
    if (interleaved == nullptr || frames == 0 || channels <= 0) {
        match.target.problem = "it holds no sound";
        return 0;
    }
    const std::vector<float> mono = dslmatch::mixToMono(interleaved, frames, channels);
    match.target = dslmatch::targetAtMatchRate(std::vector<double>(mono.begin(), mono.end()), sourceSeconds);
    for (std::size_t i = 0; i < match.target.samples.size(); ++i) {
        match.shownTarget[i] = static_cast<float>(match.target.samples[i]);
    }
    return match.target.ok ? 1 : 0;
}

DSLMATCHWEB_EXPORT const char* dslmatchweb_problem() { return state().target.problem.c_str(); }
DSLMATCHWEB_EXPORT const char* dslmatchweb_warning() { return state().target.warning.c_str(); }
// The prepared target: MATCH_LENGTH floats.
DSLMATCHWEB_EXPORT const float* dslmatchweb_target() { return state().shownTarget.data(); }

// Searches for the prepared target's description, as `dsltool match` does with --seed
// (given as its two 32-bit halves) and --evaluations (when renders > 0) or --seconds.
// Returns 1, or 0 when no target is prepared.
DSLMATCHWEB_EXPORT int dslmatchweb_match(std::uint32_t seedHigh, std::uint32_t seedLow, double renders, double seconds)
{
    MatchState& match = state();
    if (!match.target.ok) {
        return 0;
    }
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
    match.result = dslmatch::matchSound(match.target.samples, settings);
    match.bytes = dsl::encodeDescription(match.result.description);
    return 1;
}

DSLMATCHWEB_EXPORT const std::uint8_t* dslmatchweb_bytes() { return state().bytes.data(); }
DSLMATCHWEB_EXPORT std::size_t dslmatchweb_bytes_size() { return state().bytes.size(); }
DSLMATCHWEB_EXPORT double dslmatchweb_distance() { return state().result.distance; }
DSLMATCHWEB_EXPORT double dslmatchweb_renders() { return static_cast<double>(state().result.renders); }
DSLMATCHWEB_EXPORT double dslmatchweb_seconds() { return state().result.seconds; }
// 0: the renders are spent, 1: the time is up, 2: stopped.
DSLMATCHWEB_EXPORT int dslmatchweb_ending() { return static_cast<int>(state().result.ending); }
