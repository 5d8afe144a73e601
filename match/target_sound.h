#pragma once

// The sound a search aims at (target_samples.h), from a file or from samples at any rate.
// A file is read with libsndfile (WAV, FLAC, Ogg, AIFF and whatever else it reads), mixed
// to mono by averaging its channels, resampled with libsoxr at its high quality, cut to
// one second or padded with silence.

#include "match/target_samples.h"

#include <cstddef>
#include <string>

namespace dslmatch {

// Reads a sound file. Refuses a directory, an unreadable file, one libsndfile does not
// take as audio, an empty one and one that is all silence.
TargetSound readTargetFile(const std::string& path);

// The same from samples in memory: frames x channels values, interleaved, at rate Hz.
TargetSound prepareTarget(const float* interleaved, std::size_t frames, int channels, int rate);

} // namespace dslmatch
