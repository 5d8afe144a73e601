#include "match/match_strategy.h"

#include "design/mutator.h"
#include "design/seeded_random.h"
#include "design/sound_designer.h"
#include "match/description_space.h"
#include "match/residual_proposals.h"
#include "match/sparse_steps.h"
#include "match/structure_mutator.h"
#include "match/target_analysis.h"

#include <algorithm>
#include <cmath>

namespace dslmatch {

namespace {

// A generation's shares: fewer invented sounds (which almost never win after the first
// generation), fewer sparse moves or three islands were measured and none won on every kind of
// target (docs/matching.md, "The search").
constexpr int ISLANDS = 4;
constexpr int SPARSE_TRIES = 16;          // sparse moves of each island's best each generation
constexpr std::size_t TURNS = 2;         // island groups drawn in turn, one a generation
constexpr int STRUCTURAL_TRIES = 4;      // structural candidates each generation
constexpr int RESIDUAL_TRIES = 3;        // changes of the best island's best aimed at its residual
constexpr int INVENTED_TRIES = 4;        // invented sounds of random categories each generation
constexpr int NUDGE_TRIES = 4;           // nudges of the best island's best each generation
constexpr int INVENTED_PER_CATEGORY = 32; // invented sounds in the first generation
constexpr int NUDGE_AMOUNTS[] = {5, 10, 20, 50}; // thousandths
constexpr int BASELINE_BATCH = 64;      // candidates a generation of the baselines
constexpr int CLIMB_AMOUNT = 50;        // thousandths, the hill climb's nudge

std::uint64_t mixSeed(std::uint64_t seed, std::uint64_t stream)
{
    dsltool::CSeededRandom random(seed ^ (stream * 0xD1B54A32D192ED03ULL));
    return random.next();
}

dsl::Description inventedSound(std::uint64_t seed)
{
    const std::vector<std::string>& categories = dsltool::CSoundDesigner::categories();
    dsltool::CSeededRandom random(seed);
    const int category = random.between(0, static_cast<int>(categories.size()) - 1);
    dsl::Description sound;
    dsltool::CSoundDesigner().design(categories[static_cast<std::size_t>(category)], random.next(), sound);
    return sound;
}

// The best description found of one structure, and the steps of its coordinates for the
// sparse moves that search around it.
struct Island {
    CDescriptionSpace space;
    CSparseSteps steps;
    dsl::Description best;
    double bestDistance;
    std::uint64_t id; // new for each island started, so that moves drawn for one it replaced are told apart
};

Island islandAt(const dsl::Description& description, double distance, std::uint64_t id)
{
    CDescriptionSpace space(description);
    CSparseSteps steps(space.dimension());
    return Island{std::move(space), std::move(steps), description, distance, id};
}

// A sparse move of an island, and the island and best it started from.
struct IslandMove {
    std::size_t island;
    std::uint64_t islandId;
    double fromDistance;
    SparseMove move;
};

// What one generation drew beside its candidates, for taking its distances.
struct Drawn {
    std::vector<IslandMove> moves;
    std::size_t firstStructural = 0; // where the candidates of no island's moves begin
};

constexpr std::size_t IN_FLIGHT = 2; // generations drawn and not yet taken, at most

// The search: a first generation from the target's analysis and invented sounds, then
// islands of sparse moves with structural changes, invented sounds and nudges beside them.
// It draws ahead: generation g + 1 is drawn from what generations up to g - 1 found, so it
// can render while g's last candidates do. The islands take turns, half of them drawn a
// generation, so an island's moves always start from a best that holds all its own moves'
// distances (drawn ahead from every island, its moves started from a best one generation
// old, and the search was 5 to 9% further at the same renders).
class CIslandSearch : public CMatchStrategy {
public:
    CIslandSearch(const std::vector<double>& target, const MatchSettings& settings)
        : target(target), analysis(analyseTarget(target)), seed(settings.seed), start(settings.start) {}

    std::vector<dsl::Description> propose() override
    {
        const std::uint64_t drawing = proposed++;
        return drawing == 0 ? firstGeneration() : islandGeneration(drawing);
    }

    void accept(const std::vector<dsl::Description>& rendered, const std::vector<double>& distances) override
    {
        const std::uint64_t taking = generation++;
        if (taking == 0) {
            startIslands(rendered, distances);
        } else {
            updateIslands(drawn[taking % IN_FLIGHT], rendered, distances);
        }
    }

    // Once the first generation has started the islands.
    bool drawsAhead() const override { return generation > 0; }

    void know(const dsl::Description& candidate, const SoundProfile& profile) override
    {
        if (residual) {
            residual->know(candidate, profile);
        }
    }

private:
    std::vector<dsl::Description> firstGeneration() const
    {
        std::vector<dsl::Description> candidates;
        if (start) {
            candidates.push_back(*start);
        }
        for (const dsl::Description& analysed : seedDescriptions(analysis)) {
            candidates.push_back(analysed);
        }
        const std::vector<std::string>& categories = dsltool::CSoundDesigner::categories();
        for (std::size_t c = 0; c < categories.size(); ++c) {
            for (int k = 0; k < INVENTED_PER_CATEGORY; ++k) {
                dsl::Description sound;
                dsltool::CSoundDesigner().design(categories[c], mixSeed(seed, c * 16 + static_cast<std::size_t>(k)), sound);
                candidates.push_back(sound);
            }
        }
        return candidates;
    }

    // Islands from the best of different structures, the best first.
    void startIslands(const std::vector<dsl::Description>& rendered, const std::vector<double>& distances)
    {
        std::vector<std::size_t> order(rendered.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distances[a] < distances[b]; });
        for (std::size_t i : order) {
            const bool known = std::any_of(islands.begin(), islands.end(),
                [&](const Island& island) { return sameStructure(island.best, rendered[i]); });
            if (!known && static_cast<int>(islands.size()) < ISLANDS) {
                islands.push_back(islandAt(rendered[i], distances[i], islandsStarted++));
            }
        }
    }

    std::vector<dsl::Description> islandGeneration(std::uint64_t drawing)
    {
        dsltool::CSeededRandom random(mixSeed(seed, 1000 + drawing));
        std::vector<dsl::Description> candidates;
        Drawn& drew = drawn[drawing % IN_FLIGHT];
        drew.moves.clear();
        for (std::size_t i = drawing % TURNS; i < islands.size(); i += TURNS) {
            const Island& island = islands[i];
            if (island.space.dimension() == 0) {
                continue;
            }
            const std::vector<double> from = island.space.encode(island.best);
            for (int k = 0; k < SPARSE_TRIES; ++k) {
                SparseMove move = island.steps.propose(from, random);
                candidates.push_back(island.space.decode(move.point));
                drew.moves.push_back({i, island.id, island.bestDistance, std::move(move)});
            }
        }
        drew.firstStructural = candidates.size();
        bestIsland = static_cast<std::size_t>(std::min_element(islands.begin(), islands.end(),
            [](const Island& a, const Island& b) { return a.bestDistance < b.bestDistance; }) - islands.begin());
        for (int s = 0; s < STRUCTURAL_TRIES; ++s) {
            const std::size_t parent = random.chance(1, 2) ? bestIsland : static_cast<std::size_t>(s) % islands.size();
            dsl::Description changed = mutateStructure(islands[parent].best, random);
            if (random.chance(1, 3)) {
                changed = mutateStructure(changed, random);
            }
            candidates.push_back(changed);
        }
        if (!residual) {
            residual = std::make_unique<CResidualProposer>(target, analysis);
        }
        for (int r = 0; r < RESIDUAL_TRIES; ++r) {
            candidates.push_back(residual->propose(islands[bestIsland].best, random));
        }
        for (int k = 0; k < INVENTED_TRIES; ++k) {
            candidates.push_back(inventedSound(random.next()));
        }
        for (int k = 0; k < NUDGE_TRIES; ++k) {
            dsl::Description nudged = islands[bestIsland].best;
            // Drawn one after the other: the order of a call's arguments is the compiler's
            // choice (GCC's, which drew the amount first, is kept).
            const int amount = NUDGE_AMOUNTS[random.between(0, 3)];
            dsltool::CMutator().mutate(nudged, random.next(), amount);
            candidates.push_back(nudged);
        }
        return candidates;
    }

    void updateIslands(const Drawn& drew, const std::vector<dsl::Description>& rendered, const std::vector<double>& distances)
    {
        for (std::size_t k = 0; k < drew.moves.size() && k < rendered.size(); ++k) {
            const IslandMove& moved = drew.moves[k];
            Island& island = islands[moved.island];
            if (island.id != moved.islandId) {
                // Its island was replaced since it was drawn: a candidate like any other.
                offer(rendered[k], distances[k]);
                continue;
            }
            // Success is measured against the best the move started from, not one a move
            // drawn beside it found.
            island.steps.learn(moved.move, distances[k] < moved.fromDistance);
            if (distances[k] < island.bestDistance) {
                island.bestDistance = distances[k];
                island.best = rendered[k];
            }
        }
        // The other candidates improve the island of their structure, or start one in the
        // worst island's place: an island is never replaced by a copy of another's
        // structure, so the islands stay apart.
        for (std::size_t k = drew.firstStructural; k < rendered.size(); ++k) {
            offer(rendered[k], distances[k]);
        }
    }

    void offer(const dsl::Description& candidate, double distance)
    {
        const auto same = std::find_if(islands.begin(), islands.end(),
            [&candidate](const Island& island) { return sameStructure(island.best, candidate); });
        if (same != islands.end()) {
            if (distance < same->bestDistance) {
                same->bestDistance = distance;
                same->best = candidate;
            }
            return;
        }
        const auto worst = std::max_element(islands.begin(), islands.end(),
            [](const Island& a, const Island& b) { return a.bestDistance < b.bestDistance; });
        if (distance < worst->bestDistance) {
            *worst = islandAt(candidate, distance, islandsStarted++);
        }
    }

    std::vector<double> target;
    TargetAnalysis analysis; // for the first candidates and the changes aimed at the residual
    std::uint64_t seed;
    std::optional<dsl::Description> start;
    std::uint64_t proposed = 0;   // generations drawn
    std::uint64_t generation = 0; // generations whose distances were taken
    std::vector<Island> islands;
    std::uint64_t islandsStarted = 0;
    std::unique_ptr<CResidualProposer> residual; // made at the first island generation
    // What a generation drew, kept until its distances are taken: the last one drawn and
    // the one before it, which may still be rendering.
    Drawn drawn[IN_FLIGHT];
    std::size_t bestIsland = 0;
};

// Baseline: the best of invented sounds of random categories.
class CRandomNew : public CMatchStrategy {
public:
    explicit CRandomNew(const MatchSettings& settings) : seed(settings.seed) {}

    std::vector<dsl::Description> propose() override
    {
        std::vector<dsl::Description> candidates;
        for (int k = 0; k < BASELINE_BATCH; ++k) {
            candidates.push_back(inventedSound(mixSeed(seed, generation * BASELINE_BATCH + static_cast<std::uint64_t>(k))));
        }
        return candidates;
    }

    void accept(const std::vector<dsl::Description>&, const std::vector<double>&) override { ++generation; }

private:
    std::uint64_t seed;
    std::uint64_t generation = 0;
};

// Baseline: random nudges (dsltool mutate) of an invented sound, each kept when nearer.
class CHillClimb : public CMatchStrategy {
public:
    explicit CHillClimb(const MatchSettings& settings) : seed(settings.seed), start(settings.start) {}

    std::vector<dsl::Description> propose() override
    {
        if (generation == 0) {
            return {start ? *start : inventedSound(mixSeed(seed, 0))};
        }
        std::vector<dsl::Description> candidates(BASELINE_BATCH, current);
        for (int k = 0; k < BASELINE_BATCH; ++k) {
            dsltool::CMutator().mutate(candidates[static_cast<std::size_t>(k)],
                mixSeed(seed, generation * BASELINE_BATCH + static_cast<std::uint64_t>(k)), CLIMB_AMOUNT);
        }
        return candidates;
    }

    void accept(const std::vector<dsl::Description>& rendered, const std::vector<double>& distances) override
    {
        if (generation++ == 0) {
            current = rendered.empty() ? dsl::Description{} : rendered[0];
            currentDistance = distances.empty() ? 1.0 : distances[0];
            return;
        }
        for (std::size_t k = 0; k < rendered.size(); ++k) {
            if (distances[k] < currentDistance) {
                currentDistance = distances[k];
                current = rendered[k];
            }
        }
    }

private:
    std::uint64_t seed;
    std::optional<dsl::Description> start;
    std::uint64_t generation = 0;
    dsl::Description current;
    double currentDistance = 1.0;
};

} // namespace

std::unique_ptr<CMatchStrategy> makeStrategy(const std::vector<double>& target, const MatchSettings& settings)
{
    switch (settings.method) {
    case MatchMethod::RANDOM_NEW: return std::make_unique<CRandomNew>(settings);
    case MatchMethod::HILL_CLIMB: return std::make_unique<CHillClimb>(settings);
    case MatchMethod::SEARCH: break;
    }
    return std::make_unique<CIslandSearch>(target, settings);
}

} // namespace dslmatch
