#include "match/target_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dslmatch {

namespace {

// Below 16-bit resolution everywhere: no recording holds anything to match.
constexpr double SILENCE_PEAK = 1.0 / 65536.0;

} // namespace

std::vector<float> mixToMono(const float* interleaved, std::size_t frames, int channels)
{
    std::vector<float> mono(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double sum = 0.0;
        for (int channel = 0; channel < channels; ++channel) {
            sum += interleaved[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        }
        mono[frame] = static_cast<float>(sum / channels);
    }
    return mono;
}

TargetSound targetAtMatchRate(std::vector<double> samples, double sourceSeconds)
{
    TargetSound target;
    // Half a millisecond over a second is the resampler's rounding, not a longer sound.
    if (samples.size() > MATCH_LENGTH + MATCH_RATE / 2000) {
        char text[96];
        std::snprintf(text, sizeof text, "it lasts %.3f s; only its first second is matched", sourceSeconds);
        target.warning = text;
    }
    samples.resize(MATCH_LENGTH, 0.0);
    double peak = 0.0;
    for (double& sample : samples) {
        if (!std::isfinite(sample)) {
            sample = 0.0;
        }
        peak = std::max(peak, std::fabs(sample));
    }
    target.samples = std::move(samples);
    if (peak < SILENCE_PEAK) {
        target.problem = "it is silent";
        target.silent = true;
        return target;
    }
    target.ok = true;
    return target;
}

} // namespace dslmatch
