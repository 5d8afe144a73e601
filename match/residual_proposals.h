#pragma once

// Changes aimed at where a match is furthest from its target. The residual is the target's
// band levels minus the match's at the finest frequency resolution (2048-sample spectra,
// 1024 apart; quarter-octave bands; dB above the distance's floor). Where the target is
// louder something is missing: a sine (or, over several bands, a noise) added at that
// band's frequency and level with an envelope over those frames, or the generator nearest
// in pitch moved to it. Where the match is louder something is to take away: the nearest
// generator made quieter, or, when the match is heard above the target's band, the
// low-pass effect switched on at the band's upper edge. And an echo at the period where
// the target repeats. Every field is read from the field table by unit (dsl::FIELDS); the
// envelope's durations and levels are taken in the table's order, which is the order
// they pass. Everything is + - * / and sqrt, so the same bits natively and in the browser.

#include <vector>

#include "description/description.h"
#include "match/render_scorer.h"
#include "match/spectral_distance.h"
#include "match/target_analysis.h"

namespace dsltool {
class CSeededRandom;
}

namespace dslmatch {

// One region of the residual: frames firstFrame..lastFrame of the finest resolution
// around band `band`, centred at hz, and the bands lowBand..highBand around it whose
// difference at its peak frame is above half of its own (width of them).
struct ResidualSpot {
    int firstFrame = 0;
    int lastFrame = 0;
    int band = 0;
    int lowBand = 0;
    int highBand = 0;
    int width = 1;
    double hz = 0.0;
    double targetLevel = 0.0; // dB above the floor, at the spot's largest difference
    double difference = 0.0;  // dB, the largest there (positive: the target louder)
};

// The bands of the finest resolution: how many frames and bands, and each band's bins.
struct ResidualLayout {
    int frames = 0;
    std::vector<int> bandStarts; // first bin of each band, and one past the last band's end
    double binHz = 0.0;

    int bands() const { return static_cast<int>(bandStarts.size()) - 1; }
    double centreHz(int band) const;
    double upperEdgeHz(int band) const;
};

ResidualLayout residualLayout();

// The largest regions where one profile is louder than the other by at least MIN_DIFFERENCE
// dB, the largest first, at most one per band: louder = the target's profile where a
// match lacks something, the match's where it has too much.
std::vector<ResidualSpot> residualSpots(const SoundProfile& louder, const SoundProfile& quieter, const ResidualLayout& layout);

// Proposes changes of a best match toward a target; renders the best once when it changes.
class CResidualProposer {
public:
    // samples: the target, MATCH_LENGTH values, full scale +-1.
    explicit CResidualProposer(const std::vector<double>& samples);
    // With the target's analysis already made, so that it is not made again.
    CResidualProposer(const std::vector<double>& samples, const TargetAnalysis& analysis);

    // A change of best aimed at the residual, drawn from random; best as it is when
    // nothing applies (no difference, or no room for a record).
    dsl::Description propose(const dsl::Description& best, dsltool::CSeededRandom& random);
    // The profile of a description's rendering, from the scorer that measured it: when that
    // description is the next best, propose() takes it rather than rendering it again (the
    // same profile, so the same changes).
    void know(const dsl::Description& description, const SoundProfile& profile);

private:
    dsl::Description addPartial(const dsl::Description& best, const ResidualSpot& spot, dsltool::CSeededRandom& random) const;
    dsl::Description retune(const dsl::Description& best, const ResidualSpot& spot, dsltool::CSeededRandom& random) const;
    dsl::Description quieten(const dsl::Description& best, const ResidualSpot& spot) const;
    dsl::Description limitBand(const dsl::Description& best, dsltool::CSeededRandom& random) const;
    dsl::Description repeat(const dsl::Description& best) const;

    CRenderScorer scorer;
    ResidualLayout layout;
    SoundProfile target;
    TargetAnalysis analysis;
    dsl::Description profiled; // the best whose profile `match` is
    SoundProfile match;
    bool hasMatch = false;
    dsl::Description known; // the last description know() was given, and its profile
    SoundProfile knownProfile;
    bool hasKnown = false;
    std::vector<ResidualSpot> missing; // of `profiled`
    std::vector<ResidualSpot> excess;
};

} // namespace dslmatch
