#pragma once

// What a first look at a target tells a search: how loud it is over time, the pitch of
// its strongest partial over time, how noisy it is, where its energy lies and where its
// sounds start, and each of those sounds' pitch and waveform; descriptions built from that,
// which the search starts from; and whether the target needs more voices than a
// description has.

#include <string>
#include <vector>

#include "description/description.h"

namespace dslmatch {

// One of the target's sounds: from an onset to the frame before the next onset (or the
// last audible frame), as its own voice would play it.
struct TargetEvent {
    int firstFrame = 0;
    int lastFrame = 0;
    double loudness = 0.0; // its loudest frame's RMS, full scale 1
    double pitchHz = 0.0;  // the median pitch of its frames within 6 dB of its peak, 0 where none
    double startHz = 0.0;  // and of the first and last quarter of those frames
    double endHz = 0.0;
    int waveform = 0;      // the GeneratorDescription::Waveform its spectrum is nearest
};

struct TargetAnalysis {
    static constexpr int FRAME_SAMPLES = 441; // 10 ms
    std::vector<double> loudness;   // RMS of each frame, full scale 1
    std::vector<double> pitchHz;    // strongest partial of each frame, 0 where quiet
    double peakLoudness = 0.0;
    int startFrame = 0;             // first and last frames within 30 dB of the peak
    int peakFrame = 0;
    int endFrame = 0;
    double noisiness = 0.0;         // mean spectral flatness of the audible frames, 0..1
    double centroidHz = 0.0;        // mean spectral centroid of the audible frames
    std::vector<int> onsets;        // frames where the loudness jumps by 6 dB or more
    std::vector<double> partialsHz; // the strongest peaks of the mean spectrum, strongest first
    std::vector<double> partialShares; // each one's share of the peaks' power
    // Steady partials: peaks of the mean spectrum at least STEADY_PROMINENCE above the
    // spectrum around them (tones inside a noise), strongest first, and each one's share
    // of the whole power.
    std::vector<double> steadyHz;
    std::vector<double> steadyShares;
    double bandwidthHz = 0.0;       // below it lies all but 1% of the mean spectrum's power
    // The period of a repeating loudness (pulses, strikes or echoes), 0 where none, and
    // how much each repeat keeps of the loudness of the one before.
    double repeatSeconds = 0.0;
    double repeatGain = 0.0;
    std::vector<TargetEvent> events; // one for each onset
    // How many voices the target holds at once: its events, less those that fall on the
    // repeats' period (an echo plays them), and its steady partials that are no harmonic
    // of a tonal event's pitch.
    int separateEvents = 0;
    int loneTones = 0;
};

// samples: MATCH_LENGTH values, full scale +-1.
TargetAnalysis analyseTarget(const std::vector<double>& samples);

// Descriptions of the analysed shape: a tone of each waveform, a filtered noise and a
// tone with noise, each shaped by an envelope fitted to the loudness, with the pitch's
// sweep where it moves and an echo where the onsets repeat; the tone and the noise at one
// period's loudness with an echo at the period of a repeating loudness, with the repeats'
// gain; a sweep that turns; sines at the strongest partials; a noise with sines at
// the steady partials; a noise through the filter at the upper edge of the band; a voice
// for each event (up to eight) with its own envelope, pitch, sweep and waveform or noise.
std::vector<dsl::Description> seedDescriptions(const TargetAnalysis& analysis);

// "" or a warning that the target holds more voices at once than a description's
// generators can play.
std::string voicesWarning(const TargetAnalysis& analysis);

} // namespace dslmatch
