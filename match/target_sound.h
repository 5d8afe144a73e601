#pragma once

// The sound a search aims at (target_samples.h), from a file or from samples at any rate.
// A file is read with libsndfile (WAV, FLAC, Ogg, AIFF and whatever else it reads), mixed
// to mono by averaging its channels, resampled with libsoxr at its high quality, cut to
// one second or padded with silence.

#include "match/target_samples.h"

#include <cstddef>
#include <string>

namespace dslmatch {

// Reads a sound file; the matched second begins startSeconds (0 or more) into it. Refuses
// a directory, an unreadable file, one libsndfile does not take as audio, an empty one,
// one that ends before the start and one that is all silence there.
TargetSound readTargetFile(const std::string& path, double startSeconds = 0.0);

// The same from samples in memory: frames x channels values, interleaved, at rate Hz.
TargetSound prepareTarget(const float* interleaved, std::size_t frames, int channels, int rate,
    double startSeconds = 0.0);

// The problem with a start, or "" when it is a finite number of seconds from 0.
std::string startProblem(double startSeconds);

} // namespace dslmatch
