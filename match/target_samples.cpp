/*
 * Turns interleaved audio into the one-second mono target a search works on, or gives the reason
 * it can't be one. Mixing marks a frame that is too loud with infinity, and the mark survives as a
 * sample until the peak check refuses it. The target functions fit the length first, then judge
 * the peak, and analyse only what passes for its voices.
 */
#include "match/target_samples.h"

#include "match/target_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace dslmatch {

namespace {

// Below 16-bit resolution everywhere: no recording holds anything to match.
constexpr double SILENCE_PEAK = 1.0 / 65536.0;

// The mean of values within LOUDEST_SAMPLE is finite, so no acceptable frame can mix to this mark.
constexpr float TOO_LOUD_MARK = std::numeric_limits<float>::infinity();

} // namespace

void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono)
{
    const std::size_t width = static_cast<std::size_t>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* values = interleaved + frame * width;
        double sum = 0.0;
        bool tooLoud = false;
        for (std::size_t channel = 0; channel < width; ++channel) {
            const double value = values[channel];
            // Tested per channel, since +100000 and -100000 would average to 0. A NaN compares
            // false here and instead makes the sum NaN.
            tooLoud = tooLoud || std::fabs(value) > LOUDEST_SAMPLE;
            sum += value;
        }
        const float mixed = static_cast<float>(sum / channels);
        mono[frame] = tooLoud ? TOO_LOUD_MARK : std::isnan(mixed) ? 0.0f : mixed;
    }
}

std::vector<float> mixToMono(const float* interleaved, std::size_t frames, int channels)
{
    std::vector<float> mono(frames);
    mixToMono(interleaved, frames, channels, mono.data());
    return mono;
}

bool holdsTooLoud(const float* mono, std::size_t frames)
{
    return std::any_of(mono, mono + frames, [](float value) { return value == TOO_LOUD_MARK; });
}

std::string tooLoudProblem()
{
    char text[96];
    std::snprintf(text, sizeof text, "it is too loud to be a recording (a sample lies beyond %.0f times full scale)",
        LOUDEST_SAMPLE);
    return text;
}

std::string cutWarning(double lengthSeconds, bool lengthKnown, double startSeconds)
{
    char text[160];
    const char* more = lengthKnown ? "" : "at least ";
    if (startSeconds == 0.0) {
        std::snprintf(text, sizeof text, "it lasts %s%.3f s; only its first second is matched", more, lengthSeconds);
    } else {
        std::snprintf(text, sizeof text, "it lasts %s%.3f s; only the second from %.3f s is matched", more,
            lengthSeconds, startSeconds);
    }
    return text;
}

TargetSound targetAtMatchRate(std::vector<double> samples, double sourceSeconds)
{
    return targetAtMatchRateWarning(std::move(samples), cutWarning(sourceSeconds, true, 0.0));
}

TargetSound targetAtMatchRateWarning(std::vector<double> samples, const std::string& warningIfCut)
{
    TargetSound target;
    // LONGEST_UNCUT is 44100 + 22, so 44122 samples pass without a warning and 44123 get one.
    if (samples.size() > LONGEST_UNCUT) {
        target.warning = warningIfCut;
    }
    // Cutting before the scan means that a loud sample past the second can't refuse the target.
    samples.resize(MATCH_LENGTH, 0.0);
    double peak = 0.0;
    for (double& sample : samples) {
        if (std::isnan(sample)) {
            // std::max would pass over a NaN, leaving it in the samples for the analysis.
            sample = 0.0;
        }
        peak = std::max(peak, std::fabs(sample));
    }
    if (peak > LOUDEST_SAMPLE) {
        target.problem = tooLoudProblem();
        target.warning.clear();
        return target;
    }
    // From here samples is moved from; use target.samples.
    target.samples = std::move(samples);
    // A silent target keeps its samples and any cut warning, though ok stays false.
    if (peak < SILENCE_PEAK) {
        target.problem = "it is silent";
        target.silent = true;
        return target;
    }
    target.ok = true;
    const std::string voices = voicesWarning(analyseTarget(target.samples));
    if (!voices.empty()) {
        target.warning += (target.warning.empty() ? "" : "\n") + voices;
    }
    return target;
}

} // namespace dslmatch
