#include "match/target_sound.h"

#include <sndfile.h>
#include <soxr.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace dslmatch {

namespace {

// Far more than any sound effect; a longer file is read only this far before the cut.
constexpr sf_count_t MOST_SECONDS_READ = 60;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

std::vector<double> resample(const std::vector<float>& mono, int rate)
{
    if (rate == MATCH_RATE) {
        return std::vector<double>(mono.begin(), mono.end());
    }
    const double ratio = static_cast<double>(MATCH_RATE) / rate;
    const std::size_t outputLength = static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 16;
    std::vector<float> output(outputLength);
    std::size_t written = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error = soxr_oneshot(rate, MATCH_RATE, 1, mono.data(), mono.size(), nullptr, output.data(),
        output.size(), &written, nullptr, &quality, nullptr);
    if (error != nullptr) {
        return {};
    }
    return std::vector<double>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written));
}

// The first frame of the matched second; a start is checked before it comes here.
std::size_t startFrame(double startSeconds, int rate)
{
    return static_cast<std::size_t>(std::llround(startSeconds * rate));
}

std::string endsBeforeStart(double lengthSeconds, double startSeconds)
{
    char text[128];
    std::snprintf(text, sizeof text, "it lasts %.3f s and so ends before the start at %.3f s", lengthSeconds,
        startSeconds);
    return text;
}

} // namespace

std::string startProblem(double startSeconds)
{
    if (!std::isfinite(startSeconds) || startSeconds < 0.0) {
        return "the start is not a number of seconds from 0";
    }
    return "";
}

TargetSound prepareTarget(const float* interleaved, std::size_t frames, int channels, int rate,
    double startSeconds)
{
    TargetSound target;
    if (interleaved == nullptr || frames == 0 || channels <= 0) {
        target.problem = "it holds no sound";
        return target;
    }
    if (rate <= 0) {
        target.problem = "its sample rate is not positive";
        return target;
    }
    target.problem = startProblem(startSeconds);
    if (!target.problem.empty()) {
        return target;
    }
    const std::size_t first = startFrame(startSeconds, rate);
    if (first >= frames) {
        target.problem = endsBeforeStart(static_cast<double>(frames) / rate, startSeconds);
        return target;
    }
    const float* matched = interleaved + first * static_cast<std::size_t>(channels);
    frames -= first;
    std::vector<double> samples = resample(mixToMono(matched, frames, channels), rate);
    if (samples.empty()) {
        target.problem = "it cannot be resampled to 44100 Hz";
        return target;
    }
    return targetAtMatchRate(std::move(samples), static_cast<double>(frames) / rate);
}

TargetSound readTargetFile(const std::string& path, double startSeconds)
{
    TargetSound target;
    target.problem = startProblem(startSeconds);
    if (!target.problem.empty()) {
        return target;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        target.problem = "it cannot be opened";
        return target;
    }
    if (S_ISDIR(status.st_mode)) {
        target.problem = "it is a directory";
        return target;
    }
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        target.problem = std::string("it is not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")";
        return target;
    }
    if (info.frames <= 0 || info.channels <= 0) {
        target.problem = "it holds no sound";
        return target;
    }
    const sf_count_t first = static_cast<sf_count_t>(startFrame(startSeconds, info.samplerate));
    if (first >= info.frames) {
        target.problem = endsBeforeStart(static_cast<double>(info.frames) / info.samplerate, startSeconds);
        return target;
    }
    if (first > 0 && sf_seek(file.get(), first, SEEK_SET) != first) {
        target.problem = "it cannot be read from the start";
        return target;
    }
    const sf_count_t framesToRead = std::min<sf_count_t>(info.frames - first, MOST_SECONDS_READ * info.samplerate);
    std::vector<float> interleaved(static_cast<std::size_t>(framesToRead) * static_cast<std::size_t>(info.channels));
    const sf_count_t framesRead = sf_readf_float(file.get(), interleaved.data(), framesToRead);
    if (framesRead <= 0) {
        target.problem = "its samples cannot be read";
        return target;
    }
    return prepareTarget(interleaved.data(), static_cast<std::size_t>(framesRead), info.channels, info.samplerate);
}

} // namespace dslmatch
