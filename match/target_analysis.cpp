#include "match/target_analysis.h"

#include "match/target_sound.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include <unsupported/Eigen/FFT>

namespace dslmatch {

namespace {

constexpr int PITCH_WINDOW = 2048;
constexpr double AUDIBLE_RANGE = 0.0316; // -30 dB from the peak
constexpr double ONSET_RISE = 2.0;       // +6 dB in amplitude
constexpr double LOWEST_PITCH_HZ = 30.0;
constexpr double HIGHEST_PITCH_HZ = 12000.0;
constexpr double PI = 3.14159265358979323846;
constexpr int MOST_PARTIALS = 6;
constexpr std::size_t MOST_STRETCHES = 4;

// Time in frames to an envelope duration byte (1/255 s), at the given speed.
int durationByte(double frames, double speed = 1.0)
{
    const double seconds = frames * TargetAnalysis::FRAME_SAMPLES / static_cast<double>(MATCH_RATE);
    return static_cast<int>(std::clamp(std::lround(seconds * 255.0 / speed), 0L, 255L));
}

std::uint8_t byteOf(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// An amplitude envelope of the loudness from frame first to frame last: delay to the
// start, attack to the peak, a decay to half the peak, then a sustain and release that
// end with the stretch.
dsl::EnvelopeDescription loudnessEnvelope(const TargetAnalysis& analysis, int first, int last)
{
    int peakFrame = first;
    for (int f = first; f <= last; ++f) {
        if (analysis.loudness[static_cast<std::size_t>(f)] > analysis.loudness[static_cast<std::size_t>(peakFrame)]) {
            peakFrame = f;
        }
    }
    const double peak = analysis.loudness[static_cast<std::size_t>(peakFrame)];
    int halfFrame = peakFrame;
    while (halfFrame < last && analysis.loudness[static_cast<std::size_t>(halfFrame)] > 0.5 * peak) {
        ++halfFrame;
    }
    const int tail = last + 1 - halfFrame;
    dsl::EnvelopeDescription envelope;
    envelope.params = {byteOf(durationByte(first)), byteOf(std::max(1, durationByte(peakFrame - first))), 0,
        byteOf(durationByte(halfFrame - peakFrame)), byteOf(durationByte(tail / 2.0)),
        byteOf(std::max(1, durationByte(tail - tail / 2.0))), 0, 255, 128};
    return envelope;
}

dsl::EnvelopeDescription loudnessEnvelope(const TargetAnalysis& analysis)
{
    return loudnessEnvelope(analysis, analysis.startFrame, analysis.endFrame);
}

// The amplitude byte that gives the peak loudness for a waveform, from its RMS at full
// scale (a sine's 1/sqrt 2, a square's 1, a ramp's and a uniform noise's 1/sqrt 3).
std::uint8_t amplitudeFor(double loudness, int waveform, double share)
{
    static const double RMS_AT_FULL_SCALE[] = {0.7071, 1.0, 0.5774, 0.5774};
    return byteOf(std::max(1.0, 255.0 * share * loudness / RMS_AT_FULL_SCALE[waveform]));
}

// The strongest local peaks of the mean spectrum within 30 dB of the strongest, at
// least three bins apart, at most MOST_PARTIALS of them.
void findPartials(const std::vector<double>& power, double binHz, int lowestBin, int highestBin, TargetAnalysis& analysis)
{
    std::vector<int> peaks;
    for (int k = std::max(lowestBin, 1); k < highestBin && k + 1 < static_cast<int>(power.size()); ++k) {
        const double here = power[static_cast<std::size_t>(k)];
        if (here > power[static_cast<std::size_t>(k - 1)] && here >= power[static_cast<std::size_t>(k + 1)]) {
            peaks.push_back(k);
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(),
        [&power](int a, int b) { return power[static_cast<std::size_t>(a)] > power[static_cast<std::size_t>(b)]; });
    std::vector<int> chosen;
    for (int peak : peaks) {
        const bool apart = std::all_of(chosen.begin(), chosen.end(), [peak](int other) { return std::abs(other - peak) >= 3; });
        if (apart && power[static_cast<std::size_t>(peak)] >= 0.001 * power[static_cast<std::size_t>(peaks.front())]
            && static_cast<int>(chosen.size()) < MOST_PARTIALS) {
            chosen.push_back(peak);
        }
    }
    double total = 0.0;
    for (int peak : chosen) {
        total += power[static_cast<std::size_t>(peak)];
    }
    for (int peak : chosen) {
        analysis.partialsHz.push_back(peak * binHz);
        analysis.partialShares.push_back(power[static_cast<std::size_t>(peak)] / total);
    }
}

} // namespace

TargetAnalysis analyseTarget(const std::vector<double>& samples)
{
    TargetAnalysis analysis;
    const int frames = static_cast<int>(MATCH_LENGTH) / TargetAnalysis::FRAME_SAMPLES;
    analysis.loudness.resize(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (int n = 0; n < TargetAnalysis::FRAME_SAMPLES; ++n) {
            const double x = samples[static_cast<std::size_t>(f * TargetAnalysis::FRAME_SAMPLES + n)];
            sum += x * x;
        }
        analysis.loudness[static_cast<std::size_t>(f)] = std::sqrt(sum / TargetAnalysis::FRAME_SAMPLES);
    }
    const auto peak = std::max_element(analysis.loudness.begin(), analysis.loudness.end());
    analysis.peakLoudness = *peak;
    analysis.peakFrame = static_cast<int>(peak - analysis.loudness.begin());
    const double audible = analysis.peakLoudness * AUDIBLE_RANGE;
    analysis.startFrame = analysis.peakFrame;
    analysis.endFrame = analysis.peakFrame;
    for (int f = 0; f < frames; ++f) {
        if (analysis.loudness[static_cast<std::size_t>(f)] >= audible) {
            analysis.startFrame = std::min(analysis.startFrame, f);
            analysis.endFrame = std::max(analysis.endFrame, f);
        }
    }
    for (int f = 3; f < frames; ++f) {
        const double before = analysis.loudness[static_cast<std::size_t>(f - 3)];
        const double now = analysis.loudness[static_cast<std::size_t>(f)];
        if (now >= audible && now > ONSET_RISE * before
            && (analysis.onsets.empty() || f - analysis.onsets.back() > 5)) {
            analysis.onsets.push_back(f);
        }
    }
    if (analysis.onsets.empty() || analysis.onsets.front() > analysis.startFrame + 3) {
        analysis.onsets.insert(analysis.onsets.begin(), analysis.startFrame);
    }

    Eigen::FFT<double> fft;
    std::vector<double> window(PITCH_WINDOW);
    std::vector<std::complex<double>> spectrum;
    const double binHz = static_cast<double>(MATCH_RATE) / PITCH_WINDOW;
    const int lowestBin = static_cast<int>(LOWEST_PITCH_HZ / binHz) + 1;
    const int highestBin = static_cast<int>(HIGHEST_PITCH_HZ / binHz);
    analysis.pitchHz.assign(static_cast<std::size_t>(frames), 0.0);
    double flatnessSum = 0.0;
    double centroidSum = 0.0;
    int audibleFrames = 0;
    std::vector<double> meanPower;
    for (int f = analysis.startFrame; f <= analysis.endFrame; ++f) {
        if (analysis.loudness[static_cast<std::size_t>(f)] < audible) {
            continue;
        }
        const int centre = f * TargetAnalysis::FRAME_SAMPLES + TargetAnalysis::FRAME_SAMPLES / 2;
        const int first = std::clamp(centre - PITCH_WINDOW / 2, 0, static_cast<int>(MATCH_LENGTH) - PITCH_WINDOW);
        for (int n = 0; n < PITCH_WINDOW; ++n) {
            window[static_cast<std::size_t>(n)] = samples[static_cast<std::size_t>(first + n)]
                * (0.5 - 0.5 * std::cos(2.0 * PI * n / PITCH_WINDOW));
        }
        fft.fwd(spectrum, window);
        std::vector<double> power(PITCH_WINDOW / 2 + 1);
        for (std::size_t k = 0; k < power.size(); ++k) {
            power[k] = std::norm(spectrum[k]) + 1e-20;
        }
        int strongest = lowestBin;
        for (int k = lowestBin; k <= highestBin; ++k) {
            if (power[static_cast<std::size_t>(k)] > power[static_cast<std::size_t>(strongest)]) {
                strongest = k;
            }
        }
        // The peak between bins, from a parabola through the log powers around it.
        const double left = std::log(power[static_cast<std::size_t>(strongest - 1)]);
        const double middle = std::log(power[static_cast<std::size_t>(strongest)]);
        const double right = std::log(power[static_cast<std::size_t>(strongest + 1)]);
        const double curvature = left - 2.0 * middle + right;
        const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
        analysis.pitchHz[static_cast<std::size_t>(f)] = (strongest + offset) * binHz;

        if (meanPower.empty()) {
            meanPower.assign(power.size(), 0.0);
        }
        for (std::size_t k = 0; k < power.size(); ++k) {
            meanPower[k] += power[k];
        }

        double logSum = 0.0;
        double sum = 0.0;
        double weighted = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            logSum += std::log(power[k]);
            sum += power[k];
            weighted += power[k] * static_cast<double>(k) * binHz;
        }
        const double count = static_cast<double>(power.size() - 1);
        flatnessSum += std::exp(logSum / count) / (sum / count);
        centroidSum += weighted / sum;
        ++audibleFrames;
    }
    if (audibleFrames > 0) {
        analysis.noisiness = flatnessSum / audibleFrames;
        analysis.centroidHz = centroidSum / audibleFrames;
        findPartials(meanPower, binHz, lowestBin, highestBin, analysis);
    }
    return analysis;
}

std::vector<dsl::Description> seedDescriptions(const TargetAnalysis& analysis)
{
    std::vector<double> pitches;
    for (double pitch : analysis.pitchHz) {
        if (pitch > 0.0) {
            pitches.push_back(pitch);
        }
    }
    const double pitch = std::max(LOWEST_PITCH_HZ, median(pitches));
    const int span = analysis.endFrame - analysis.startFrame + 1;
    const int quarter = std::max(1, span / 4);
    auto pitchAround = [&analysis, quarter](int from) {
        std::vector<double> near;
        for (int f = from; f < from + quarter && f < static_cast<int>(analysis.pitchHz.size()); ++f) {
            if (analysis.pitchHz[static_cast<std::size_t>(f)] > 0.0) {
                near.push_back(analysis.pitchHz[static_cast<std::size_t>(f)]);
            }
        }
        return median(near);
    };
    const double startPitch = pitchAround(analysis.startFrame);
    const double endPitch = pitchAround(analysis.endFrame + 1 - quarter);

    dsl::Description shape;
    shape.lastEnvelope = 0;
    shape.envelopes[0] = loudnessEnvelope(analysis);
    if (analysis.onsets.size() >= 2) {
        shape.effects.echoOn = true;
        shape.effects.echoGain = 128;
        shape.effects.echoDelay = byteOf(durationByte(analysis.onsets[1] - analysis.onsets[0]));
    }
    // The heard pitch of a generator whose frequency envelope moves is f + i f' (the phase
    // is 2 pi f i / 44100), so a linear move of f from the start pitch to the mean of start
    // and end is heard as a sweep from start to end; the envelope is read at half speed.
    const bool sweeps = startPitch > 0.0 && endPitch > 0.0 && std::fabs(std::log(endPitch / startPitch)) > 0.05;
    dsl::GeneratorDescription tone;
    tone.useAmplitudeEnvelope = true;
    tone.amplitudeEnvelope = 0;
    tone.frequency = static_cast<std::uint16_t>(std::lround(pitch));
    dsl::EnvelopeDescription sweep;
    if (sweeps) {
        const double top = std::max(startPitch, 0.5 * (startPitch + endPitch));
        const double sweepFrames = analysis.endFrame + 1;
        sweep.params = {0, byteOf(std::max(1, durationByte(sweepFrames, 2.0))), 255, 0, 0, 0,
            byteOf(255.0 * startPitch / top), byteOf(255.0 * 0.5 * (startPitch + endPitch) / top), 0};
        tone.frequency = static_cast<std::uint16_t>(std::lround(top));
        tone.useFrequencyEnvelope = true;
        tone.frequencyEnvelope = 1;
    }

    std::vector<dsl::Description> seeds;
    for (int waveform : {dsl::GeneratorDescription::SINE, dsl::GeneratorDescription::SQUARE,
             dsl::GeneratorDescription::SAWTOOTH}) {
        dsl::Description seed = shape;
        seed.generators[0] = tone;
        seed.generators[0].waveform = static_cast<std::uint8_t>(waveform);
        seed.generators[0].amplitude = amplitudeFor(analysis.peakLoudness, waveform, 1.0);
        if (sweeps) {
            seed.lastEnvelope = 1;
            seed.envelopes[1] = sweep;
        }
        seeds.push_back(seed);
    }
    dsl::Description noise = shape;
    noise.generators[0].waveform = dsl::GeneratorDescription::NOISE;
    noise.generators[0].useAmplitudeEnvelope = true;
    noise.generators[0].amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::NOISE, 1.5);
    noise.effects.filterOn = true;
    noise.effects.filterFrequency = static_cast<std::uint16_t>(std::lround(std::max(50.0, analysis.centroidHz)));
    noise.effects.filterResonance = 128;
    seeds.push_back(noise);

    dsl::Description mixed = seeds[0];
    mixed.lastGenerator = 1;
    const double toneShare = 1.0 - std::clamp(analysis.noisiness * 2.0, 0.2, 0.8);
    mixed.generators[0].amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::SINE, toneShare);
    mixed.generators[1] = noise.generators[0];
    mixed.generators[1].amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::NOISE, 1.0 - toneShare);
    seeds.push_back(mixed);

    if (analysis.partialsHz.size() >= 2) {
        dsl::Description partials = shape;
        partials.lastGenerator = static_cast<int>(analysis.partialsHz.size()) - 1;
        for (std::size_t p = 0; p < analysis.partialsHz.size(); ++p) {
            dsl::GeneratorDescription& sine = partials.generators[p];
            sine.useAmplitudeEnvelope = true;
            sine.frequency = static_cast<std::uint16_t>(std::lround(analysis.partialsHz[p]));
            sine.amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::SINE,
                std::sqrt(analysis.partialShares[p]));
        }
        seeds.push_back(partials);
    }

    if (analysis.onsets.size() >= 2) {
        dsl::Description stretches;
        const std::size_t count = std::min(analysis.onsets.size(), MOST_STRETCHES);
        stretches.lastEnvelope = static_cast<int>(count) - 1;
        stretches.lastGenerator = static_cast<int>(count) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            const int first = analysis.onsets[i];
            const int last = i + 1 < analysis.onsets.size() ? analysis.onsets[i + 1] - 1 : analysis.endFrame;
            stretches.envelopes[i] = loudnessEnvelope(analysis, first, std::max(first, last));
            std::vector<double> heard;
            for (int f = first; f <= last; ++f) {
                if (analysis.pitchHz[static_cast<std::size_t>(f)] > 0.0) {
                    heard.push_back(analysis.pitchHz[static_cast<std::size_t>(f)]);
                }
            }
            dsl::GeneratorDescription& sine = stretches.generators[i];
            sine.useAmplitudeEnvelope = true;
            sine.amplitudeEnvelope = static_cast<std::uint8_t>(i);
            sine.frequency = static_cast<std::uint16_t>(std::lround(std::max(LOWEST_PITCH_HZ, median(heard))));
            double loudest = 0.0;
            for (int f = first; f <= last; ++f) {
                loudest = std::max(loudest, analysis.loudness[static_cast<std::size_t>(f)]);
            }
            sine.amplitude = amplitudeFor(loudest, dsl::GeneratorDescription::SINE, 1.0);
        }
        seeds.push_back(stretches);
    }
    return seeds;
}

} // namespace dslmatch
