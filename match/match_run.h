#pragma once

// One match, generation by generation, for a caller that renders the candidates itself
// (on threads, or in Web Workers): next() draws a generation's candidates, no more than
// the renders left; take() hands back their distances in the order they were drawn. The
// candidates depend only on the target, the seed and the distances taken, so the same
// run gives the same description however its renders are shared out. When canDrawAhead(),
// the caller may draw the next generation before taking the last one's distances, to
// render it meanwhile; the strategy sees the same calls in the same order either way
// (each generation's distances reach it right after the next generation is drawn), so
// drawing ahead or not gives the same bytes.

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "description/description.h"
#include "match/sound_matcher.h"
#include "match/spectral_distance.h"

namespace dslmatch {

class CMatchStrategy;

class CMatchRun {
public:
    // target: MATCH_LENGTH samples, full scale +-1. The settings' threads are the
    // caller's business; its onProgress is called from take().
    CMatchRun(const std::vector<double>& target, const MatchSettings& settings);
    CMatchRun(const CMatchRun&) = delete;
    CMatchRun& operator=(const CMatchRun&) = delete;
    ~CMatchRun();

    // The next generation; at least one candidate while the run is not finished. Valid
    // until its distances are taken.
    const std::vector<dsl::Description>& next();
    // Whether next() may be called now although the last generation is not yet taken:
    // one generation ahead at most, and only while renders are left to draw.
    bool canDrawAhead() const;
    // distances[i] belongs to the i-th candidate of the oldest generation not yet taken.
    void take(const std::vector<double>& distances);
    // The profile of that generation's candidate-th candidate, from the scorer that
    // measured it, before take(): the search keeps it rather than rendering the candidate
    // again. Optional; a run gives the same description with it or without.
    void know(std::size_t candidate, const SoundProfile& profile);
    // Whether the renders are spent, the time is up or a stop was asked; records which.
    bool finished();
    const MatchResult& outcome() const { return result; }

private:
    double elapsed() const;
    long long drawnRenders() const; // renders taken and drawn to take
    void acceptTaken();

    MatchSettings settings;
    std::unique_ptr<CMatchStrategy> strategy;
    std::chrono::steady_clock::time_point started;
    std::deque<std::vector<dsl::Description>> drawn; // drawn and not yet taken, the oldest first
    // The last generation taken, until the strategy gets it after the next one is drawn.
    std::vector<dsl::Description> takenCandidates;
    std::vector<double> takenDistances;
    bool takenPending = false;
    MatchResult result;
    bool hasBest = false;
};

} // namespace dslmatch
