#pragma once

// One match, generation by generation, for a caller that renders the candidates itself
// (on threads, or in Web Workers): next() draws a generation's candidates, no more than
// the renders left; take() hands back their distances in the order they were drawn. The
// candidates depend only on the target, the seed and the distances taken, so the same
// run gives the same description however its renders are shared out.

#include <chrono>
#include <memory>
#include <vector>

#include "description/description.h"
#include "match/sound_matcher.h"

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

    // The next generation; at least one candidate while the run is not finished.
    const std::vector<dsl::Description>& next();
    // distances[i] belongs to the i-th candidate of the last next().
    void take(const std::vector<double>& distances);
    // Whether the renders are spent, the time is up or a stop was asked; records which.
    bool finished();
    const MatchResult& outcome() const { return result; }

private:
    double elapsed() const;

    MatchSettings settings;
    std::unique_ptr<CMatchStrategy> strategy;
    std::chrono::steady_clock::time_point started;
    std::vector<dsl::Description> candidates;
    MatchResult result;
    bool hasBest = false;
};

} // namespace dslmatch
