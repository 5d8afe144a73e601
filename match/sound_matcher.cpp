#include "match/sound_matcher.h"

#include "design/mutator.h"
#include "design/seeded_random.h"
#include "design/sound_designer.h"
#include "match/cma_es.h"
#include "match/description_space.h"
#include "match/render_scorer.h"
#include "match/structure_mutator.h"
#include "match/target_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace dslmatch {

namespace {

constexpr int ISLANDS = 4;
constexpr int STRUCTURAL_TRIES = 8;      // structural candidates each generation
constexpr int INVENTED_TRIES = 8;        // invented sounds of random categories each generation
constexpr int NUDGE_TRIES = 8;           // nudges of the best island's best each generation
constexpr int INVENTED_PER_CATEGORY = 32; // invented sounds in the first generation
constexpr int NUDGE_AMOUNTS[] = {5, 10, 20, 50}; // thousandths
constexpr double START_SIGMA = 0.15;
constexpr double REPLACEMENT_SIGMA = 0.08;
constexpr int STALE_GENERATIONS = 40;   // generations without improvement before a restart
constexpr double SMALLEST_SIGMA = 2e-4; // below a step of any field's resolution
constexpr int BASELINE_BATCH = 64;      // candidates a generation of the baselines
constexpr int CLIMB_AMOUNT = 50;        // thousandths, the hill climb's nudge

using Clock = std::chrono::steady_clock;

std::uint64_t mixSeed(std::uint64_t seed, std::uint64_t stream)
{
    dsltool::CSeededRandom random(seed ^ (stream * 0xD1B54A32D192ED03ULL));
    return random.next();
}

// Renders candidates on several threads, each with its own scorer; the i-th distance is
// the i-th candidate's whichever thread took it.
class CParallelScorer {
public:
    CParallelScorer(int threads, const SoundProfile& target) : target(target)
    {
        for (int t = 0; t < threads; ++t) {
            scorers.push_back(std::make_unique<CRenderScorer>());
        }
    }

    std::vector<double> score(const std::vector<dsl::Description>& candidates)
    {
        std::vector<double> distances(candidates.size(), 1.0);
        std::atomic<std::size_t> next{0};
        auto work = [&](CRenderScorer& scorer) {
            for (std::size_t i = next++; i < candidates.size(); i = next++) {
                distances[i] = scorer.distance(candidates[i], target);
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t t = 1; t < scorers.size() && t < candidates.size(); ++t) {
            threads.emplace_back(work, std::ref(*scorers[t]));
        }
        work(*scorers[0]);
        for (std::thread& thread : threads) {
            thread.join();
        }
        return distances;
    }

private:
    const SoundProfile& target;
    std::vector<std::unique_ptr<CRenderScorer>> scorers;
};

struct Island {
    CDescriptionSpace space;
    CCmaEs strategy;
    dsl::Description best;
    double bestDistance;
    int staleGenerations = 0;
};

int populationFor(std::size_t dimension)
{
    return 4 + static_cast<int>(3.0 * std::log(static_cast<double>(std::max<std::size_t>(dimension, 1))));
}

Island islandAt(const dsl::Description& description, double distance, double sigma)
{
    CDescriptionSpace space(description);
    CCmaEs strategy(space.encode(description), sigma, populationFor(space.dimension()));
    return Island{std::move(space), std::move(strategy), description, distance};
}

// The search's bookkeeping between generations: renders spent, the best so far, when
// to stop.
class CSearchState {
public:
    CSearchState(const MatchSettings& settings, CParallelScorer& scorer)
        : settings(settings), scorer(scorer), started(Clock::now()) {}

    // Renders what the budget allows of the candidates (the first ones) and returns their
    // distances; the best so far is updated in their order.
    std::vector<double> score(std::vector<dsl::Description>& candidates)
    {
        if (settings.evaluations > 0) {
            const long long left = std::max(0LL, settings.evaluations - result.renders);
            if (static_cast<long long>(candidates.size()) > left) {
                candidates.resize(static_cast<std::size_t>(left));
            }
        }
        std::vector<double> distances = scorer.score(candidates);
        result.renders += static_cast<long long>(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (distances[i] < result.distance || !hasBest) {
                result.distance = distances[i];
                result.description = candidates[i];
                hasBest = true;
            }
        }
        result.seconds = elapsed();
        if (settings.onProgress) {
            settings.onProgress(MatchProgress{result.renders, result.distance, result.seconds, &result.description});
        }
        return distances;
    }

    bool finished()
    {
        if (settings.evaluations > 0 && result.renders >= settings.evaluations) {
            result.ending = MatchResult::Ending::RENDERS_SPENT;
            return true;
        }
        if (settings.stop != nullptr && settings.stop->load()) {
            result.ending = MatchResult::Ending::STOPPED;
            return true;
        }
        if (settings.evaluations <= 0 && settings.seconds > 0.0 && elapsed() >= settings.seconds) {
            result.ending = MatchResult::Ending::TIME_UP;
            return true;
        }
        return false;
    }

    const MatchResult& outcome() const { return result; }

private:
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - started).count(); }

    const MatchSettings& settings;
    CParallelScorer& scorer;
    Clock::time_point started;
    MatchResult result;
    bool hasBest = false;
};

dsl::Description inventedSound(std::uint64_t seed)
{
    const std::vector<std::string>& categories = dsltool::CSoundDesigner::categories();
    dsltool::CSeededRandom random(seed);
    const int category = random.between(0, static_cast<int>(categories.size()) - 1);
    dsl::Description sound;
    dsltool::CSoundDesigner().design(categories[static_cast<std::size_t>(category)], random.next(), sound);
    return sound;
}

void runSearch(const std::vector<double>& target, const MatchSettings& settings, CSearchState& state)
{
    std::vector<dsl::Description> candidates;
    if (settings.start) {
        candidates.push_back(*settings.start);
    }
    for (const dsl::Description& seed : seedDescriptions(analyseTarget(target))) {
        candidates.push_back(seed);
    }
    const std::vector<std::string>& categories = dsltool::CSoundDesigner::categories();
    for (std::size_t c = 0; c < categories.size(); ++c) {
        for (int k = 0; k < INVENTED_PER_CATEGORY; ++k) {
            dsl::Description sound;
            dsltool::CSoundDesigner().design(categories[c], mixSeed(settings.seed, c * 16 + static_cast<std::size_t>(k)), sound);
            candidates.push_back(sound);
        }
    }
    std::vector<double> distances = state.score(candidates);
    if (state.finished()) {
        return;
    }

    // Islands from the best of different structures, the best first.
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distances[a] < distances[b]; });
    std::vector<Island> islands;
    for (std::size_t i : order) {
        const bool known = std::any_of(islands.begin(), islands.end(),
            [&](const Island& island) { return sameStructure(island.best, candidates[i]); });
        if (!known && static_cast<int>(islands.size()) < ISLANDS) {
            islands.push_back(islandAt(candidates[i], distances[i], START_SIGMA));
        }
    }

    for (std::uint64_t generation = 1;; ++generation) {
        dsltool::CSeededRandom random(mixSeed(settings.seed, 1000 + generation));
        candidates.clear();
        std::vector<std::vector<std::vector<double>>> points;
        for (const Island& island : islands) {
            points.push_back(island.strategy.sample(random));
            for (const std::vector<double>& point : points.back()) {
                candidates.push_back(island.space.decode(point));
            }
        }
        const std::size_t firstStructural = candidates.size();
        const std::size_t bestIsland = static_cast<std::size_t>(std::min_element(islands.begin(), islands.end(),
            [](const Island& a, const Island& b) { return a.bestDistance < b.bestDistance; }) - islands.begin());
        for (int s = 0; s < STRUCTURAL_TRIES; ++s) {
            const std::size_t parent = random.chance(1, 2) ? bestIsland : static_cast<std::size_t>(s) % islands.size();
            dsl::Description changed = mutateStructure(islands[parent].best, random);
            if (random.chance(1, 3)) {
                changed = mutateStructure(changed, random);
            }
            candidates.push_back(changed);
        }
        for (int k = 0; k < INVENTED_TRIES; ++k) {
            candidates.push_back(inventedSound(random.next()));
        }
        const std::size_t firstNudge = candidates.size();
        for (int k = 0; k < NUDGE_TRIES; ++k) {
            dsl::Description nudged = islands[bestIsland].best;
            // Drawn one after the other: the order of a call's arguments is the compiler's
            // choice (GCC's, which drew the amount first, is kept).
            const int amount = NUDGE_AMOUNTS[random.between(0, 3)];
            dsltool::CMutator().mutate(nudged, random.next(), amount);
            candidates.push_back(nudged);
        }
        const std::size_t generationSize = candidates.size();
        distances = state.score(candidates);
        const bool complete = candidates.size() == generationSize;

        std::size_t at = 0;
        for (std::size_t i = 0; i < islands.size() && at < candidates.size(); ++i) {
            Island& island = islands[i];
            const std::size_t count = points[i].size();
            const std::size_t end = std::min(at + count, candidates.size());
            std::vector<double> values(distances.begin() + static_cast<std::ptrdiff_t>(at),
                distances.begin() + static_cast<std::ptrdiff_t>(end));
            bool improved = false;
            for (std::size_t k = at; k < end; ++k) {
                if (distances[k] < island.bestDistance) {
                    island.bestDistance = distances[k];
                    island.best = candidates[k];
                    improved = true;
                }
            }
            if (end - at == count) {
                island.strategy.update(points[i], values);
            }
            island.staleGenerations = improved ? 0 : island.staleGenerations + 1;
            if (island.staleGenerations > STALE_GENERATIONS || island.strategy.stepSize() < SMALLEST_SIGMA) {
                island = islandAt(island.best, island.bestDistance, START_SIGMA);
            }
            at = end;
        }
        // Nudges refine the best island's best without moving its distribution.
        for (std::size_t k = firstNudge; k < candidates.size(); ++k) {
            if (distances[k] < islands[bestIsland].bestDistance) {
                islands[bestIsland].bestDistance = distances[k];
                islands[bestIsland].best = candidates[k];
            }
        }
        for (std::size_t k = firstStructural; k < std::min(firstNudge, candidates.size()); ++k) {
            auto worst = std::max_element(islands.begin(), islands.end(),
                [](const Island& a, const Island& b) { return a.bestDistance < b.bestDistance; });
            if (distances[k] < worst->bestDistance) {
                *worst = islandAt(candidates[k], distances[k], REPLACEMENT_SIGMA);
            }
        }
        if (!complete || state.finished()) {
            return;
        }
    }
}

void runRandomNew(const MatchSettings& settings, CSearchState& state)
{
    for (std::uint64_t generation = 0;; ++generation) {
        std::vector<dsl::Description> candidates;
        for (int k = 0; k < BASELINE_BATCH; ++k) {
            candidates.push_back(inventedSound(mixSeed(settings.seed, generation * BASELINE_BATCH + static_cast<std::uint64_t>(k))));
        }
        state.score(candidates);
        if (state.finished()) {
            return;
        }
    }
}

void runHillClimb(const MatchSettings& settings, CSearchState& state)
{
    std::vector<dsl::Description> candidates{settings.start ? *settings.start : inventedSound(mixSeed(settings.seed, 0))};
    std::vector<double> distances = state.score(candidates);
    dsl::Description current = candidates[0];
    double currentDistance = distances.empty() ? 1.0 : distances[0];
    for (std::uint64_t generation = 1; !state.finished(); ++generation) {
        candidates.assign(BASELINE_BATCH, current);
        for (int k = 0; k < BASELINE_BATCH; ++k) {
            dsltool::CMutator().mutate(candidates[static_cast<std::size_t>(k)],
                mixSeed(settings.seed, generation * BASELINE_BATCH + static_cast<std::uint64_t>(k)), CLIMB_AMOUNT);
        }
        distances = state.score(candidates);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (distances[k] < currentDistance) {
                currentDistance = distances[k];
                current = candidates[k];
            }
        }
    }
}

} // namespace

MatchResult matchSound(const std::vector<double>& target, const MatchSettings& settings)
{
    const int threads = settings.threads > 0 ? settings.threads
                                             : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    CRenderScorer profiler;
    const SoundProfile targetProfile = profiler.profileOf(target);
    CParallelScorer scorer(threads, targetProfile);
    CSearchState state(settings, scorer);
    switch (settings.method) {
    case MatchMethod::SEARCH: runSearch(target, settings, state); break;
    case MatchMethod::RANDOM_NEW: runRandomNew(settings, state); break;
    case MatchMethod::HILL_CLIMB: runHillClimb(settings, state); break;
    }
    state.finished();
    return state.outcome();
}

} // namespace dslmatch
