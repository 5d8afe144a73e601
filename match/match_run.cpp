/*
 * Runs a search strategy one generation at a time while the caller measures the candidates. A
 * generation drawn by next() waits in a queue until take() pairs the oldest one with its
 * distances, updates the best result and passes both to the strategy, at once or after the next
 * draw. finished() judges the same result and the clock, and records why the run ended.
 */
#include "match/match_run.h"

#include "match/match_strategy.h"

#include <algorithm>

namespace dslmatch {

// Members are initialised in the order they are declared, so the clock starts once the strategy is
// built and its construction is not counted in the seconds.
CMatchRun::CMatchRun(const std::vector<double>& target, const MatchSettings& settings)
    : settings(settings), strategy(makeStrategy(target, settings)), started(std::chrono::steady_clock::now())
{
}

CMatchRun::~CMatchRun() = default;

const std::vector<dsl::Description>& CMatchRun::next()
{
    std::vector<dsl::Description> candidates = strategy->propose();
    if (settings.evaluations > 0) {
        // Generations still waiting count as spent: with 100 evaluations, 60 taken and 30 waiting,
        // a proposal of 30 is cut to 10.
        const long long left = std::max(0LL, settings.evaluations - drawnRenders());
        if (static_cast<long long>(candidates.size()) > left) {
            candidates.resize(static_cast<std::size_t>(left));
        }
    }
    drawn.push_back(std::move(candidates));
    acceptTaken();
    // Adding to or removing from the ends of a deque leaves references to its other elements
    // valid, so this one survives the taking of an older generation.
    return drawn.back();
}

bool CMatchRun::canDrawAhead() const
{
    const bool rendersLeft = settings.evaluations <= 0 || drawnRenders() < settings.evaluations;
    return drawn.size() == 1 && rendersLeft && strategy->drawsAhead();
}

void CMatchRun::take(const std::vector<double>& distances)
{
    if (drawn.empty()) {
        return;
    }
    takenCandidates = std::move(drawn.front());
    drawn.pop_front();
    // With fewer distances than candidates, only the measured ones count as renders and reach the
    // strategy.
    const std::size_t rendered = std::min(takenCandidates.size(), distances.size());
    takenCandidates.resize(rendered);
    takenDistances.assign(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(rendered));
    result.renders += static_cast<long long>(rendered);
    for (std::size_t i = 0; i < rendered; ++i) {
        // The first candidate is kept whatever its distance, so that a description exists; on a
        // tie the earlier one stays.
        if (distances[i] < result.distance || !hasBest) {
            result.distance = distances[i];
            result.description = takenCandidates[i];
            hasBest = true;
        }
    }
    result.seconds = elapsed();
    if (settings.onProgress) {
        settings.onProgress(MatchProgress{result.renders, result.distance, result.seconds, &result.description});
    }
    // A strategy that draws ahead gets these distances after the next generation is drawn:
    // now when it already is, else in the next().
    takenPending = true;
    if (!strategy->drawsAhead() || !drawn.empty()) {
        acceptTaken();
    }
}

void CMatchRun::know(std::size_t candidate, const SoundProfile& profile)
{
    // Once take() has run, the front is another generation, so a late profile would be attached to
    // the wrong candidate.
    if (!drawn.empty() && candidate < drawn.front().size()) {
        strategy->know(drawn.front()[candidate], profile);
    }
}

bool CMatchRun::finished()
{
    // Spent renders are tested first and so win over a stop requested at the same time.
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

long long CMatchRun::drawnRenders() const
{
    long long renders = result.renders;
    for (const std::vector<dsl::Description>& candidates : drawn) {
        renders += static_cast<long long>(candidates.size());
    }
    return renders;
}

void CMatchRun::acceptTaken()
{
    // Both next() and take() come here; clearing the flag hands each generation over only once.
    if (takenPending) {
        takenPending = false;
        strategy->accept(takenCandidates, takenDistances);
    }
}

double CMatchRun::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace dslmatch
