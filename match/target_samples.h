#pragma once

// The sound a search aims at: one second of mono audio at the renderer's rate (44100 Hz),
// samples scaled so that full scale is +-1. This part takes samples already at that rate
// (mixing channels to mono, cutting or padding to the second, refusing silence and what is
// too loud to be a recording) and needs no library; target_sound.h reads files and
// resamples on top of it.

#include <cstddef>
#include <string>
#include <vector>

namespace dslmatch {

constexpr int MATCH_RATE = 44100;
constexpr std::size_t MATCH_LENGTH = 44100; // one second
// The most samples a target may run to and still count as one second long: half a
// millisecond more is the resampler's rounding, not a longer sound.
constexpr std::size_t LONGEST_UNCUT = MATCH_LENGTH + MATCH_RATE / 2000;

// The loudest sample a target may hold: 65536 times full scale, 96 dB above it, as far
// above as silence (1/65536) is below. A float file may well go past full scale; one past
// this holds no recording, and its levels would overflow the resampler and the analysis.
constexpr double LOUDEST_SAMPLE = 65536.0;

struct TargetSound {
    bool ok = false;
    bool silent = false;         // read, but all silence: samples hold it, ok is false
    std::vector<double> samples; // MATCH_LENGTH values when ok or silent
    std::string problem;         // why not, when !ok
    // What the user should hear of when ok (the cut, more voices than a description plays),
    // one a line.
    std::string warning;
};

// The average of the channels of frames x channels interleaved values, rounded to float
// as a file's samples are, into mono[0, frames). A frame with a value that is not a number
// mixes to 0; one with a value beyond LOUDEST_SAMPLE (infinity included) mixes to
// +infinity, which targetAtMatchRate refuses as too loud.
void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono);
std::vector<float> mixToMono(const float* interleaved, std::size_t frames, int channels);

// Whether mono[0, frames) holds a frame that mixToMono marked too loud.
bool holdsTooLoud(const float* mono, std::size_t frames);

// The refusal of a sound with a sample beyond LOUDEST_SAMPLE.
std::string tooLoudProblem();

// The warning for a sound cut to its matched second: lengthSeconds long in all (more than
// that when !lengthKnown), matched from startSeconds.
std::string cutWarning(double lengthSeconds, bool lengthKnown, double startSeconds);

// samples: the sound at MATCH_RATE; sourceSeconds: how long the sound was before any
// resampling, which the cut's warning names. Cuts or pads to MATCH_LENGTH, zeroes what is
// not a number, refuses silence and what is too loud, and warns of more voices than a
// description can play.
TargetSound targetAtMatchRate(std::vector<double> samples, double sourceSeconds);

// The same with the cut's warning given, used when samples run past the second.
TargetSound targetAtMatchRateWarning(std::vector<double> samples, const std::string& warningIfCut);

} // namespace dslmatch
