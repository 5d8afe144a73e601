#pragma once

// Renders a description through the C interface of libdslsynth.so (so the matcher holds
// no synthesis of its own) and measures its distance to a target's profile. Owns its
// renderer (about 3 MB) and buffers; one scorer is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "description/description.h"
#include "match/spectral_distance.h"

struct dsl_renderer;

namespace dslmatch {

class CRenderScorer {
public:
    CRenderScorer();
    CRenderScorer(const CRenderScorer&) = delete;
    CRenderScorer& operator=(const CRenderScorer&) = delete;
    ~CRenderScorer();

    // False when the renderer could not be made (memory ran out).
    bool ready() const { return renderer != nullptr; }
    // The rendering's distance to the target; 1 (the farthest) when it cannot be rendered.
    double distance(const dsl::Description& description, const SoundProfile& target);
    // The same for a description's bytes (a run's candidates sent to another scorer).
    double distance(const std::uint8_t* bytes, std::size_t size, const SoundProfile& target);
    // The profile of the last rendering measured or profiled; stale after a distance of 1
    // from a description that could not be rendered.
    const SoundProfile& lastProfile() const { return profile; }
    // The profile of a rendering, for a description that is itself a target.
    const SoundProfile& profileOf(const dsl::Description& description);
    // The profile of samples (MATCH_LENGTH values, full scale +-1).
    const SoundProfile& profileOf(const std::vector<double>& samples);

private:
    bool render(const dsl::Description& description);
    bool render(const std::uint8_t* bytes, std::size_t size);

    dsl_renderer* renderer = nullptr;
    CSpectralAnalyser analyser;
    std::vector<std::int16_t> samples;
    SoundProfile profile;
};

} // namespace dslmatch
