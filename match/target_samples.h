#pragma once

// The sound a search aims at: one second of mono audio at the renderer's rate (44100 Hz),
// samples scaled so that full scale is +-1. This part takes samples already at that rate
// (mixing channels to mono, cutting or padding to the second, refusing silence) and needs
// no library; target_sound.h reads files and resamples on top of it.

#include <cstddef>
#include <string>
#include <vector>

namespace dslmatch {

constexpr int MATCH_RATE = 44100;
constexpr std::size_t MATCH_LENGTH = 44100; // one second

struct TargetSound {
    bool ok = false;
    bool silent = false;         // read, but all silence: samples hold it, ok is false
    std::vector<double> samples; // MATCH_LENGTH values when ok or silent
    std::string problem;         // why not, when !ok
    std::string warning;         // something the user should hear of (the cut), when ok
};

// The average of the channels of frames x channels interleaved values, rounded to float
// as a file's samples are.
std::vector<float> mixToMono(const float* interleaved, std::size_t frames, int channels);

// samples: the sound at MATCH_RATE; sourceSeconds: how long the sound was before any
// resampling, which the cut's warning names. Cuts or pads to MATCH_LENGTH, zeroes what is
// not finite, and refuses silence.
TargetSound targetAtMatchRate(std::vector<double> samples, double sourceSeconds);

} // namespace dslmatch
