#pragma once

// The sound a search aims at: one second of mono audio at the renderer's rate (44100 Hz),
// samples scaled so that full scale is +-1. A file is read with libsndfile (WAV, FLAC,
// Ogg, AIFF and whatever else it reads), mixed to mono by averaging its channels,
// resampled with libsoxr at its high quality, cut to one second or padded with silence.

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

// Reads a sound file. Refuses a directory, an unreadable file, one libsndfile does not
// take as audio, an empty one and one that is all silence.
TargetSound readTargetFile(const std::string& path);

// The same from samples in memory: frames x channels values, interleaved, at rate Hz.
TargetSound prepareTarget(const float* interleaved, std::size_t frames, int channels, int rate);

} // namespace dslmatch
