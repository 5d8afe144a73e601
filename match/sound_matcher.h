#pragma once

// Searches for the description whose rendering is nearest a target (spectral_distance.h).
//
// The search runs in generations. A generation's candidates are all drawn, from a
// generator seeded by the search's seed and the generation's number, before any is
// rendered; they are rendered on as many threads as asked, each with its own renderer,
// and their distances are reduced in the order they were drawn. So the same target, seed
// and number of renders give the same description whatever the number of threads.
//
// The first generation holds descriptions built from an analysis of the target
// (target_analysis.h), the user's own when given, and invented sounds of every category.
// The best of them, of different structures, start islands, each searching around its
// best by sparse moves over the continuous values of its structure (sparse_steps.h).
// Every generation also tries structural changes (structure_mutator.h) and changes aimed
// at the residual (residual_proposals.h) of the islands' best; one of a structure no
// island holds that beats the worst island takes its place, and one of an island's
// structure improves that island's best. Each generation is drawn from what the
// generations before the last found, so that on several threads it renders while the
// last one's final candidates do; the bytes are the same on one thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "description/description.h"

namespace dslmatch {

enum class MatchMethod {
    SEARCH,       // the search described above
    RANDOM_NEW,   // baseline: the best of invented sounds of random categories
    HILL_CLIMB,   // baseline: random nudges (dsltool mutate) of an invented sound, kept when better
};

struct MatchProgress {
    long long renders = 0;
    double distance = 1.0;
    double seconds = 0.0;
    const dsl::Description* best = nullptr; // the best so far, valid during the call
};

struct MatchSettings {
    MatchMethod method = MatchMethod::SEARCH;
    std::uint64_t seed = 1;
    long long evaluations = 0; // renders to spend; 0: no limit
    double seconds = 30.0;     // time to spend; 0 or less: no limit
    int threads = 0;           // 0: every core
    std::optional<dsl::Description> start;
    const std::atomic<bool>* stop = nullptr; // set from outside to end the search early
    // Called after every generation, on the caller's thread.
    std::function<void(const MatchProgress&)> onProgress;
};

struct MatchResult {
    enum class Ending { RENDERS_SPENT, TIME_UP, STOPPED };
    dsl::Description description;
    double distance = 1.0;
    long long renders = 0;
    double seconds = 0.0;
    Ending ending = Ending::RENDERS_SPENT;
};

// target: MATCH_LENGTH samples, full scale +-1 (target_sound.h). Without a limit of
// renders or time the search runs until stopped.
MatchResult matchSound(const std::vector<double>& target, const MatchSettings& settings);

} // namespace dslmatch
