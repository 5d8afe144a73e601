#pragma once

// The ways of proposing candidates a match can take (MatchMethod): the search, and the
// two baselines it is measured against. propose() draws a generation from the strategy's
// own seeded generators; accept() gets the distances of the candidates that were
// rendered, a prefix of what was proposed when the renders ran out. A strategy that draws
// ahead has each generation's accept() called after the next generation's propose(), by
// every caller (CMatchRun keeps that order), so that the next generation can be drawn
// while the last one renders.

#include <memory>
#include <optional>
#include <vector>

#include "description/description.h"
#include "match/sound_matcher.h"
#include "match/spectral_distance.h"

namespace dslmatch {

class CMatchStrategy {
public:
    virtual ~CMatchStrategy() = default;
    virtual std::vector<dsl::Description> propose() = 0;
    virtual void accept(const std::vector<dsl::Description>& rendered, const std::vector<double>& distances) = 0;
    // Whether the next propose() may come before the accept() of the last generation.
    virtual bool drawsAhead() const { return false; }
    // The profile of a candidate's rendering, from the scorer that measured it, to keep
    // instead of rendering it again; optional, and the same matches with it or without.
    virtual void know(const dsl::Description& /*candidate*/, const SoundProfile& /*profile*/) {}
};

// target: MATCH_LENGTH samples, which the search analyses for its first candidates.
std::unique_ptr<CMatchStrategy> makeStrategy(const std::vector<double>& target, const MatchSettings& settings);

} // namespace dslmatch
