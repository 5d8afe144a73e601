/*
 * Encodes a description to bytes, renders them into one reused sample buffer and analyses that
 * into one reused profile, which is compared with the target's. Every measurement overwrites that
 * profile, so a reference from profileOf() must be copied to outlast the next one.
 */
#include "match/render_scorer.h"

#include "description/binary_codec.h"
#include "dslsynth.h"

namespace dslmatch {

// dsl_render() is passed no buffer length, so the size set here must cover all it writes.
CRenderScorer::CRenderScorer() : renderer(dsl_renderer_new()), samples(DSL_SAMPLE_RATE) {}

CRenderScorer::~CRenderScorer()
{
    dsl_renderer_free(renderer);
}

bool CRenderScorer::render(const dsl::Description& description)
{
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    return render(bytes.data(), bytes.size());
}

bool CRenderScorer::render(const std::uint8_t* bytes, std::size_t size)
{
    // A null renderer stops here, before the C call, and so ends as distance 1 or a silent
    // profile.
    return renderer != nullptr && dsl_render(renderer, bytes, size, samples.data(), nullptr, nullptr) == 0;
}

double CRenderScorer::distance(const dsl::Description& description, const SoundProfile& target)
{
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    return distance(bytes.data(), bytes.size(), target);
}

double CRenderScorer::distance(const std::uint8_t* bytes, std::size_t size, const SoundProfile& target)
{
    if (!render(bytes, size)) {
        return 1.0;
    }
    analyser.analyse(samples.data(), profile);
    return spectralDistance(profile, target);
}

const SoundProfile& CRenderScorer::profileOf(const dsl::Description& description)
{
    if (!render(description)) {
        // Without this, samples left from an earlier rendering would be profiled as this
        // description's.
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
    }
    analyser.analyse(samples.data(), profile);
    return profile;
}

const SoundProfile& CRenderScorer::profileOf(const std::vector<double>& values)
{
    analyser.analyse(values.data(), profile);
    return profile;
}

} // namespace dslmatch
