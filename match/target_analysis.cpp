#include "match/target_analysis.h"

#include "match/exact_math.h"
#include "match/precise_fft.h"
#include "match/real_fft.h"
#include "match/target_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dslmatch {

namespace {

constexpr int PITCH_WINDOW = 2048;
constexpr double AUDIBLE_RANGE = 0.0316; // -30 dB from the peak
constexpr double ONSET_RISE = 2.0;       // +6 dB in amplitude
constexpr double LOWEST_PITCH_HZ = 30.0;
constexpr double HIGHEST_PITCH_HZ = 12000.0;
constexpr int MOST_PARTIALS = 6;
// An event's waveform: a noise where the strongest partial of at most half its frames
// stands STEADY_PROMINENCE above the bins around it; else a sine where its harmonics 2 to
// 6 hold less than PURE_SHARE of its fundamental's power, a square where the even ones
// hold less than ODD_SHARE of the odd ones (a square has none, a sawtooth about twice the
// odd ones' power), else a sawtooth.
constexpr double PURE_SHARE = 0.05;
constexpr double ODD_SHARE = 0.3;
constexpr int HIGHEST_HARMONIC = 6;
// A steady partial within this share of a harmonic (up to the 10th) of an event's pitch
// belongs to that event; an onset within ON_PERIOD_FRAMES of a multiple of the repeat
// period after the first is an echo's.
constexpr double HARMONIC_TOLERANCE = 0.01;
constexpr int LAST_OWN_HARMONIC = 10;
constexpr int ON_PERIOD_FRAMES = 2;
// A steady partial stands this many times above the median power of the bins around it
// (13 dB), within STEADY_NEIGHBOURS bins each side; its power is that of the bins within
// SINE_BINS of its peak (a Hann window's main lobe).
constexpr double STEADY_PROMINENCE = 20.0;
constexpr int STEADY_NEIGHBOURS = 24;
constexpr int SINE_BINS = 2;
constexpr int MOST_STEADY = 4;
constexpr double BAND_SHARE = 0.99;
// The repeat period is sought in a loudness of 2.5 ms blocks, from 20 ms to half a second,
// as the first peak of its autocorrelation that reaches REPEAT_CORRELATION.
constexpr int BLOCK_SAMPLES = 110;
constexpr double SHORTEST_REPEAT = 0.02;
constexpr double LONGEST_REPEAT = 0.5;
constexpr double REPEAT_CORRELATION = 0.3;
constexpr double REPEAT_DIP = 0.2;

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
// end with the stretch, or at frame end after it.
dsl::EnvelopeDescription loudnessEnvelope(const TargetAnalysis& analysis, int first, int last, int end = -1)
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
    const int tail = std::max(last, end) + 1 - halfFrame;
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

// Where between bins the peak at bin k lies, from a parabola through the log powers
// around it: an offset from -0.5 to 0.5.
double peakOffset(const std::vector<double>& power, int k)
{
    const double left = exactLog(power[static_cast<std::size_t>(k - 1)]);
    const double middle = exactLog(power[static_cast<std::size_t>(k)]);
    const double right = exactLog(power[static_cast<std::size_t>(k + 1)]);
    const double curvature = left - 2.0 * middle + right;
    return curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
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

// Peaks of the mean spectrum that stand well above the spectrum around them.
void findSteadyPartials(const std::vector<double>& power, double binHz, int lowestBin, int highestBin, TargetAnalysis& analysis)
{
    double total = 0.0;
    for (std::size_t k = 1; k < power.size(); ++k) {
        total += power[k];
    }
    const int bins = static_cast<int>(power.size());
    std::vector<int> peaks;
    std::vector<double> around;
    for (int k = std::max(lowestBin, SINE_BINS + 1); k < highestBin && k + SINE_BINS < bins; ++k) {
        const double here = power[static_cast<std::size_t>(k)];
        if (!(here > power[static_cast<std::size_t>(k - 1)] && here >= power[static_cast<std::size_t>(k + 1)])) {
            continue;
        }
        around.assign(power.begin() + std::max(1, k - STEADY_NEIGHBOURS), power.begin() + std::min(bins, k + STEADY_NEIGHBOURS + 1));
        if (here > STEADY_PROMINENCE * median(around)) {
            peaks.push_back(k);
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(),
        [&power](int a, int b) { return power[static_cast<std::size_t>(a)] > power[static_cast<std::size_t>(b)]; });
    std::vector<int> chosen;
    for (int peak : peaks) {
        if (static_cast<int>(chosen.size()) == MOST_STEADY) {
            break;
        }
        // Apart by more than a main lobe, so that no bin's power is counted twice.
        if (std::any_of(chosen.begin(), chosen.end(), [peak](int other) { return std::abs(other - peak) <= 2 * SINE_BINS; })) {
            continue;
        }
        chosen.push_back(peak);
        double sine = 0.0;
        for (int k = peak - SINE_BINS; k <= peak + SINE_BINS; ++k) {
            sine += power[static_cast<std::size_t>(k)];
        }
        analysis.steadyHz.push_back((peak + peakOffset(power, peak)) * binHz);
        analysis.steadyShares.push_back(sine / total);
    }
    double below = 0.0;
    for (std::size_t k = 1; k < power.size(); ++k) {
        below += power[k];
        if (below >= BAND_SHARE * total) {
            analysis.bandwidthHz = static_cast<double>(k) * binHz;
            break;
        }
    }
}

// The period of a repeating loudness and the share of loudness each repeat keeps.
void findRepeats(const std::vector<double>& samples, TargetAnalysis& analysis)
{
    const int first = analysis.startFrame * TargetAnalysis::FRAME_SAMPLES / BLOCK_SAMPLES;
    const int last = std::min(static_cast<int>(MATCH_LENGTH) / BLOCK_SAMPLES,
        (analysis.endFrame + 1) * TargetAnalysis::FRAME_SAMPLES / BLOCK_SAMPLES);
    std::vector<double> level;
    for (int b = first; b < last; ++b) {
        double sum = 0.0;
        for (int n = 0; n < BLOCK_SAMPLES; ++n) {
            const double x = samples[static_cast<std::size_t>(b * BLOCK_SAMPLES + n)];
            sum += x * x;
        }
        level.push_back(std::sqrt(sum / BLOCK_SAMPLES));
    }
    const int count = static_cast<int>(level.size());
    double mean = 0.0;
    for (double l : level) {
        mean += l;
    }
    mean /= std::max(1, count);
    auto correlation = [&level, &mean, count](int lag) {
        double sum = 0.0;
        for (int b = 0; b + lag < count; ++b) {
            sum += (level[static_cast<std::size_t>(b)] - mean) * (level[static_cast<std::size_t>(b + lag)] - mean);
        }
        return sum;
    };
    const double blockSeconds = static_cast<double>(BLOCK_SAMPLES) / MATCH_RATE;
    const int shortest = static_cast<int>(SHORTEST_REPEAT / blockSeconds);
    const int longest = std::min(static_cast<int>(LONGEST_REPEAT / blockSeconds), count / 2);
    const double energy = correlation(0);
    if (energy <= 0.0 || longest <= shortest + 1) {
        return;
    }
    // A peak counts only after the correlation has dipped by REPEAT_DIP below it: a loudness
    // that decays, smoothly or with small wiggles, falls steadily and repeats nothing.
    int period = 0;
    double lowest = correlation(shortest - 1);
    for (int lag = shortest; lag < longest && period == 0; ++lag) {
        const double here = correlation(lag);
        lowest = std::min(lowest, here);
        if (here >= REPEAT_CORRELATION * energy && here - lowest >= REPEAT_DIP * energy && here > correlation(lag - 1)
            && here >= correlation(lag + 1)) {
            period = lag;
        }
    }
    if (period == 0) {
        return;
    }
    // The loudest block of each period, and the median ratio of one to the one before.
    std::vector<double> loudest;
    for (int start = 0; start + period <= count; start += period) {
        loudest.push_back(*std::max_element(level.begin() + start, level.begin() + start + period));
    }
    std::vector<double> ratios;
    for (std::size_t i = 1; i < loudest.size(); ++i) {
        if (loudest[i - 1] > 0.0) {
            ratios.push_back(std::min(1.0, loudest[i] / loudest[i - 1]));
        }
    }
    analysis.repeatSeconds = period * blockSeconds;
    analysis.repeatGain = median(ratios);
}

// A frequency envelope whose pitch turns (rises then falls, or the reverse), or nothing.
// A generator whose frequency f moves is heard at f + i f' (i the sample), so the f that
// is heard as a pitch track h is h's running mean from the start: the envelope follows
// that mean from the start through its extreme to the end, with the generator at its
// highest point.
bool turningSweep(const TargetAnalysis& analysis, dsl::EnvelopeDescription& envelope, double& topHz)
{
    std::vector<double> mean;
    double held = 0.0;
    for (int f = analysis.startFrame; f <= analysis.endFrame && held == 0.0; ++f) {
        held = analysis.pitchHz[static_cast<std::size_t>(f)];
    }
    if (held <= 0.0) {
        return false;
    }
    double sum = 0.0;
    for (int f = 0; f <= analysis.endFrame; ++f) {
        const double pitch = analysis.pitchHz[static_cast<std::size_t>(f)];
        held = f >= analysis.startFrame && pitch > 0.0 ? pitch : held;
        sum += held;
        mean.push_back(sum / (f + 1));
    }
    const auto highest = std::max_element(mean.begin(), mean.end());
    const auto lowest = std::min_element(mean.begin(), mean.end());
    const int last = static_cast<int>(mean.size()) - 1;
    // The turn: the extreme that lies inside, well away from both ends and from the others.
    const auto turn = highest - mean.begin() < last - 3 && highest - mean.begin() > 3 ? highest : lowest;
    const int at = static_cast<int>(turn - mean.begin());
    if (at <= 3 || at >= last - 3 || std::fabs(exactLog(*turn / mean.back())) < 0.05
        || std::fabs(exactLog(*turn / mean.front())) < 0.05) {
        return false;
    }
    topHz = *highest;
    envelope.params = {0, byteOf(std::max(1, durationByte(at, 2.0))), 0, byteOf(std::max(1, durationByte(last - at, 2.0))),
        255, 0, byteOf(255.0 * mean.front() / topHz), byteOf(255.0 * *turn / topHz), byteOf(255.0 * mean.back() / topHz)};
    return true;
}

// The power of harmonic h of a pitch: the strongest bin within one of where it falls.
double harmonicPower(const std::vector<double>& power, double pitchBin, int h)
{
    const long centre = std::lround(pitchBin * h);
    double strongest = 0.0;
    for (long k = centre - 1; k <= centre + 1; ++k) {
        if (k >= 1 && k < static_cast<long>(power.size())) {
            strongest = std::max(strongest, power[static_cast<std::size_t>(k)]);
        }
    }
    return strongest;
}

// What an event's loud frames (within LOUD_SHARE of its peak) hold, summed frame by frame.
struct EventSums {
    int frames = 0;
    int tonal = 0;       // frames whose strongest partial stands out of the bins around it
    double fundamental = 0.0;
    double odd = 0.0;    // harmonics 3, 5, ... and 2, 4, ... of the frames' pitch
    double even = 0.0;
};
constexpr double LOUD_SHARE = 0.5; // -6 dB: where steady tones beside it do not set its pitch

// The events of the onsets, their frames and loudness; the rest comes from their sums.
void startEvents(TargetAnalysis& analysis)
{
    for (std::size_t i = 0; i < analysis.onsets.size(); ++i) {
        TargetEvent event;
        event.firstFrame = analysis.onsets[i];
        event.lastFrame = std::max(event.firstFrame,
            i + 1 < analysis.onsets.size() ? analysis.onsets[i + 1] - 1 : analysis.endFrame);
        for (int f = event.firstFrame; f <= event.lastFrame; ++f) {
            event.loudness = std::max(event.loudness, analysis.loudness[static_cast<std::size_t>(f)]);
        }
        analysis.events.push_back(event);
    }
}

// The event frame f belongs to (frames before the first onset, within three of the
// start, to the first), or -1 where it is not one of its loud frames.
int loudEventOf(const TargetAnalysis& analysis, int f)
{
    const auto after = std::upper_bound(analysis.onsets.begin(), analysis.onsets.end(), f);
    const int e = std::max(0, static_cast<int>(after - analysis.onsets.begin()) - 1);
    if (e >= static_cast<int>(analysis.events.size())) {
        return -1;
    }
    const TargetEvent& event = analysis.events[static_cast<std::size_t>(e)];
    return analysis.loudness[static_cast<std::size_t>(f)] >= LOUD_SHARE * event.loudness ? e : -1;
}

// Adds a frame's spectrum, whose strongest partial lies at bin strongest, to its sums.
void addToEvent(const std::vector<double>& power, int strongest, double pitchBin, EventSums& sums)
{
    const int bins = static_cast<int>(power.size());
    std::vector<double> around(power.begin() + std::max(1, strongest - STEADY_NEIGHBOURS),
        power.begin() + std::min(bins, strongest + STEADY_NEIGHBOURS + 1));
    ++sums.frames;
    if (power[static_cast<std::size_t>(strongest)] <= STEADY_PROMINENCE * median(std::move(around))) {
        return;
    }
    ++sums.tonal;
    sums.fundamental += harmonicPower(power, pitchBin, 1);
    for (int h = 2; h <= HIGHEST_HARMONIC; ++h) {
        (h % 2 == 0 ? sums.even : sums.odd) += harmonicPower(power, pitchBin, h);
    }
}

// The median pitch of the loud frames from first to last.
double medianPitch(const TargetAnalysis& analysis, double loudness, int first, int last)
{
    std::vector<double> heard;
    for (int f = first; f <= last; ++f) {
        if (analysis.pitchHz[static_cast<std::size_t>(f)] > 0.0 && analysis.loudness[static_cast<std::size_t>(f)] >= LOUD_SHARE * loudness) {
            heard.push_back(analysis.pitchHz[static_cast<std::size_t>(f)]);
        }
    }
    return median(heard);
}

// Each event's pitch and waveform from its sums; and how many voices the events and the
// steady partials need.
void finishEvents(const std::vector<EventSums>& sums, TargetAnalysis& analysis)
{
    for (std::size_t i = 0; i < analysis.events.size(); ++i) {
        TargetEvent& event = analysis.events[i];
        const EventSums& sum = sums[i];
        std::vector<int> loud;
        for (int f = event.firstFrame; f <= event.lastFrame; ++f) {
            if (analysis.loudness[static_cast<std::size_t>(f)] >= LOUD_SHARE * event.loudness) {
                loud.push_back(f);
            }
        }
        const int quarter = std::max(1, static_cast<int>(loud.size()) / 4);
        event.pitchHz = medianPitch(analysis, event.loudness, event.firstFrame, event.lastFrame);
        if (!loud.empty()) {
            event.startHz = medianPitch(analysis, event.loudness, loud.front(), loud[static_cast<std::size_t>(quarter - 1)]);
            event.endHz = medianPitch(analysis, event.loudness, loud[loud.size() - static_cast<std::size_t>(quarter)], loud.back());
        }
        if (2 * sum.tonal <= sum.frames || event.pitchHz <= 0.0) {
            event.waveform = dsl::GeneratorDescription::NOISE;
        } else if (sum.odd + sum.even < PURE_SHARE * sum.fundamental) {
            event.waveform = dsl::GeneratorDescription::SINE;
        } else {
            event.waveform = sum.even < ODD_SHARE * sum.odd ? dsl::GeneratorDescription::SQUARE : dsl::GeneratorDescription::SAWTOOTH;
        }
    }
    // An echo repeats the first event: the same waveform and pitch at a multiple of the period.
    const int period = static_cast<int>(std::lround(analysis.repeatSeconds * MATCH_RATE / TargetAnalysis::FRAME_SAMPLES));
    for (std::size_t i = 0; i < analysis.events.size(); ++i) {
        const TargetEvent& first = analysis.events.front();
        const TargetEvent& event = analysis.events[i];
        const int since = event.firstFrame - first.firstFrame;
        const bool samePitch = event.waveform == dsl::GeneratorDescription::NOISE
            || std::fabs(event.pitchHz - first.pitchHz) <= HARMONIC_TOLERANCE * first.pitchHz;
        const bool echoed = i > 0 && period > 0 && event.waveform == first.waveform && samePitch
            && std::min(since % period, period - since % period) <= ON_PERIOD_FRAMES;
        analysis.separateEvents += echoed ? 0 : 1;
    }
    for (double tone : analysis.steadyHz) {
        const bool own = std::any_of(analysis.events.begin(), analysis.events.end(), [tone](const TargetEvent& event) {
            if (event.waveform == dsl::GeneratorDescription::NOISE) {
                return false;
            }
            const double h = std::round(tone / event.pitchHz);
            return h >= 1.0 && h <= LAST_OWN_HARMONIC && std::fabs(tone - h * event.pitchHz) <= HARMONIC_TOLERANCE * tone;
        });
        analysis.loneTones += own ? 0 : 1;
    }
}

// The frame where an event, decaying as it does from its peak to its last frame, falls
// 30 dB under its peak: where its ringing would end had the next event not begun; within
// the audible span.
int ringingEnd(const TargetAnalysis& analysis, const TargetEvent& event)
{
    int peakFrame = event.firstFrame;
    for (int f = event.firstFrame; f <= event.lastFrame; ++f) {
        if (analysis.loudness[static_cast<std::size_t>(f)] > analysis.loudness[static_cast<std::size_t>(peakFrame)]) {
            peakFrame = f;
        }
    }
    const double peak = analysis.loudness[static_cast<std::size_t>(peakFrame)];
    const double last = analysis.loudness[static_cast<std::size_t>(event.lastFrame)];
    if (event.lastFrame >= analysis.endFrame || peakFrame == event.lastFrame || last <= AUDIBLE_RANGE * peak
        || last >= peak) {
        return event.lastFrame;
    }
    const double perFrame = exactLog(last / peak) / (event.lastFrame - peakFrame);
    const double frames = exactLog(AUDIBLE_RANGE) / perFrame;
    return static_cast<int>(std::min(static_cast<double>(analysis.endFrame), peakFrame + frames));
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

    CPreciseFft fft(PITCH_WINDOW);
    std::vector<double> window(PITCH_WINDOW);
    for (std::size_t n = 0; n < window.size(); ++n) {
        window[n] = 0.5 - 0.5 * turnCosine(n, PITCH_WINDOW); // Hann
    }
    std::vector<double> power(PITCH_WINDOW / 2 + 1);
    const double binHz = static_cast<double>(MATCH_RATE) / PITCH_WINDOW;
    const int lowestBin = static_cast<int>(LOWEST_PITCH_HZ / binHz) + 1;
    const int highestBin = static_cast<int>(HIGHEST_PITCH_HZ / binHz);
    analysis.pitchHz.assign(static_cast<std::size_t>(frames), 0.0);
    double flatnessSum = 0.0;
    double centroidSum = 0.0;
    int audibleFrames = 0;
    std::vector<double> meanPower;
    startEvents(analysis);
    std::vector<EventSums> eventSums(analysis.events.size());
    for (int f = analysis.startFrame; f <= analysis.endFrame; ++f) {
        if (analysis.loudness[static_cast<std::size_t>(f)] < audible) {
            continue;
        }
        const int centre = f * TargetAnalysis::FRAME_SAMPLES + TargetAnalysis::FRAME_SAMPLES / 2;
        const int first = std::clamp(centre - PITCH_WINDOW / 2, 0, static_cast<int>(MATCH_LENGTH) - PITCH_WINDOW);
        fft.power(samples.data() + first, window.data(), power.data());
        for (double& bin : power) {
            bin += 1e-20;
        }
        int strongest = lowestBin;
        for (int k = lowestBin; k <= highestBin; ++k) {
            if (power[static_cast<std::size_t>(k)] > power[static_cast<std::size_t>(strongest)]) {
                strongest = k;
            }
        }
        analysis.pitchHz[static_cast<std::size_t>(f)] = (strongest + peakOffset(power, strongest)) * binHz;

        if (meanPower.empty()) {
            meanPower.assign(power.size(), 0.0);
        }
        for (std::size_t k = 0; k < power.size(); ++k) {
            meanPower[k] += power[k];
        }
        const int event = loudEventOf(analysis, f);
        if (event >= 0) {
            addToEvent(power, strongest, strongest + peakOffset(power, strongest), eventSums[static_cast<std::size_t>(event)]);
        }

        double logSum = 0.0;
        double sum = 0.0;
        double weighted = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            logSum += exactLog(power[k]);
            sum += power[k];
            weighted += power[k] * static_cast<double>(k) * binHz;
        }
        const double count = static_cast<double>(power.size() - 1);
        flatnessSum += exactExp(logSum / count) / (sum / count);
        centroidSum += weighted / sum;
        ++audibleFrames;
    }
    if (audibleFrames > 0) {
        analysis.noisiness = flatnessSum / audibleFrames;
        analysis.centroidHz = centroidSum / audibleFrames;
        findPartials(meanPower, binHz, lowestBin, highestBin, analysis);
        findSteadyPartials(meanPower, binHz, lowestBin, highestBin, analysis);
    }
    findRepeats(samples, analysis);
    finishEvents(eventSums, analysis);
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
    const bool sweeps = startPitch > 0.0 && endPitch > 0.0 && std::fabs(exactLog(endPitch / startPitch)) > 0.05;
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

    if (analysis.repeatSeconds > 0.0) {
        // The tone and the noise at one repeat's loudness, and an echo that makes the others.
        const int period = static_cast<int>(analysis.repeatSeconds * MATCH_RATE / TargetAnalysis::FRAME_SAMPLES);
        const dsl::EnvelopeDescription once = loudnessEnvelope(analysis, analysis.startFrame,
            std::min(analysis.endFrame, analysis.startFrame + std::max(1, period) - 1));
        for (const dsl::Description& plain : {seeds[0], noise}) {
            dsl::Description repeated = plain;
            repeated.envelopes[0] = once;
            repeated.effects.echoOn = true;
            repeated.effects.echoGain = byteOf(255.0 * analysis.repeatGain);
            repeated.effects.echoDelay = byteOf(analysis.repeatSeconds * 255.0);
            seeds.push_back(repeated);
        }
    }
    dsl::EnvelopeDescription turning;
    double topHz = 0.0;
    if (turningSweep(analysis, turning, topHz)) {
        dsl::Description turns = seeds[0];
        turns.lastEnvelope = 1;
        turns.envelopes[1] = turning;
        turns.generators[0].frequency = static_cast<std::uint16_t>(std::lround(topHz));
        turns.generators[0].useFrequencyEnvelope = true;
        turns.generators[0].frequencyEnvelope = 1;
        seeds.push_back(turns);
    }
    if (!analysis.steadyHz.empty()) {
        // The noise with sines at the steady partials beside it.
        dsl::Description tonal = noise;
        double rest = 1.0;
        for (std::size_t p = 0; p < analysis.steadyHz.size(); ++p) {
            dsl::GeneratorDescription& sine = tonal.generators[p + 1];
            sine.useAmplitudeEnvelope = true;
            sine.frequency = static_cast<std::uint16_t>(std::lround(analysis.steadyHz[p]));
            sine.amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::SINE,
                std::sqrt(analysis.steadyShares[p]));
            rest -= analysis.steadyShares[p];
        }
        tonal.lastGenerator = static_cast<int>(analysis.steadyHz.size());
        tonal.generators[0].amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::NOISE,
            1.5 * std::sqrt(std::max(0.01, rest)));
        tonal.effects.filterFrequency = static_cast<std::uint16_t>(std::lround(std::max(50.0, analysis.bandwidthHz)));
        seeds.push_back(tonal);
    }
    if (analysis.bandwidthHz > 0.0) {
        // A noise cut at the upper edge of the band, as a recording at a low rate holds.
        dsl::Description cut = noise;
        cut.effects.filterFrequency = static_cast<std::uint16_t>(std::lround(std::max(50.0, analysis.bandwidthHz)));
        cut.effects.filterResonance = 0;
        cut.generators[0].amplitude = amplitudeFor(analysis.peakLoudness, dsl::GeneratorDescription::NOISE, 1.0);
        seeds.push_back(cut);
    }

    if (analysis.events.size() >= 2) {
        // A voice for each event: its envelope (ringing on under the next event as it
        // decays), its pitch and waveform or a noise, and its sweep where it moves and an
        // envelope is left for it.
        dsl::Description voices;
        const int count = std::min(static_cast<int>(analysis.events.size()), dsl::MAX_GENERATORS);
        int envelopes = count;
        voices.lastGenerator = count - 1;
        for (int i = 0; i < count; ++i) {
            const TargetEvent& event = analysis.events[static_cast<std::size_t>(i)];
            voices.envelopes[static_cast<std::size_t>(i)]
                = loudnessEnvelope(analysis, event.firstFrame, event.lastFrame, ringingEnd(analysis, event));
            dsl::GeneratorDescription& voice = voices.generators[static_cast<std::size_t>(i)];
            voice.useAmplitudeEnvelope = true;
            voice.amplitudeEnvelope = static_cast<std::uint8_t>(i);
            voice.waveform = static_cast<std::uint8_t>(event.waveform);
            voice.amplitude = amplitudeFor(event.loudness, event.waveform, 1.0);
            if (event.waveform == dsl::GeneratorDescription::NOISE) {
                continue;
            }
            voice.frequency = static_cast<std::uint16_t>(std::lround(std::max(LOWEST_PITCH_HZ, event.pitchHz)));
            const bool moves = event.startHz > 0.0 && event.endHz > 0.0
                && std::fabs(exactLog(event.endHz / event.startHz)) > 0.05;
            if (moves && envelopes < dsl::MAX_ENVELOPES) {
                // Heard at f + i f' (i the sample from the start of the sound), the pitch
                // h goes from start to end over the event when i f rises by h's integral,
                // f(i) = (i0 start + integral of h from i0 to i) / i. A straight f gets that
                // at its ends only (the heard pitch jumps by i0 f' at the onset), so f is
                // set at the middle too: the envelope's attack and decay are its halves.
                const double from = static_cast<double>(event.firstFrame);
                const double to = static_cast<double>(event.lastFrame + 1);
                const auto heardMeanTo = [&event, from, to](double x) {
                    const double heard = event.startHz + (event.endHz - event.startHz) * (x - from) / (to - from);
                    return (from * event.startHz + (x - from) * 0.5 * (event.startHz + heard)) / x;
                };
                const double middle = 0.5 * (from + to);
                const double middleHz = heardMeanTo(middle);
                const double endHz = heardMeanTo(to);
                const double top = std::max({event.startHz, middleHz, endHz});
                dsl::EnvelopeDescription& sweep = voices.envelopes[static_cast<std::size_t>(envelopes)];
                const int delay = durationByte(from, 2.0);
                const int attack = std::max(1, durationByte(middle, 2.0) - delay);
                const int decay = std::max(1, durationByte(to, 2.0) - delay - attack);
                sweep.params = {byteOf(delay), byteOf(attack), 0, byteOf(decay), 255, 0, byteOf(255.0 * event.startHz / top),
                    byteOf(255.0 * middleHz / top), byteOf(255.0 * endHz / top)};
                voice.frequency = static_cast<std::uint16_t>(std::lround(top));
                voice.useFrequencyEnvelope = true;
                voice.frequencyEnvelope = static_cast<std::uint8_t>(envelopes);
                ++envelopes;
            }
        }
        voices.lastEnvelope = envelopes - 1;
        seeds.push_back(voices);
    }
    return seeds;
}

std::string voicesWarning(const TargetAnalysis& analysis)
{
    if (analysis.separateEvents + analysis.loneTones <= dsl::MAX_GENERATORS) {
        return "";
    }
    char text[200];
    if (analysis.loneTones == 0) {
        std::snprintf(text, sizeof text,
            "it holds more voices than a description can play at once (%d separate events, for %d generators); "
            "some are left out",
            analysis.separateEvents, dsl::MAX_GENERATORS);
    } else {
        std::snprintf(text, sizeof text,
            "it holds more voices than a description can play at once (%d separate events and %d steady tones, "
            "for %d generators); some are left out",
            analysis.separateEvents, analysis.loneTones, dsl::MAX_GENERATORS);
    }
    return text;
}

} // namespace dslmatch
