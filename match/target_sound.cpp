#include "match/target_sound.h"

#include <sndfile.h>
#include <soxr.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace dslmatch {

namespace {

// What a recording may claim; anything else is refused before a sample is read.
constexpr int MOST_CHANNELS = 256;
constexpr int LOWEST_RATE = 1000;
constexpr int HIGHEST_RATE = 768000;

// Interleaved values read at a time (256 kB), whatever the channel count.
constexpr std::size_t BLOCK_VALUES = 65536;
// Resampled values taken from the resampler at a time.
constexpr std::size_t OUTPUT_BLOCK = 8192;
// Enough of the sound at MATCH_RATE to tell one cut to the second from one that fits.
constexpr std::size_t WANTED_SAMPLES = LONGEST_UNCUT + 1;
// A first frame beyond any source: a start this far is past the end of whatever is read.
constexpr double FARTHEST_FRAME = 4611686018427387904.0; // 2^62

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// A file descriptor closed when it goes.
class CDescriptor {
public:
    explicit CDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~CDescriptor()
    {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

std::size_t blockFrames(int channels) { return std::max<std::size_t>(1, BLOCK_VALUES / static_cast<std::size_t>(channels)); }

// Interleaved frames in blocks of at most blockFrames(channels), from a file or memory.
class CFrameBlocks {
public:
    virtual ~CFrameBlocks() = default;
    // The next block of at most `most` frames at `block`; 0 at the end or on a read error.
    virtual std::size_t next(const float*& block, std::size_t most) = 0;
};

class CFileBlocks final : public CFrameBlocks {
public:
    CFileBlocks(SNDFILE* file, int channels)
        : m_file(file), m_buffer(blockFrames(channels) * static_cast<std::size_t>(channels))
    {
    }
    std::size_t next(const float*& block, std::size_t most) override
    {
        block = m_buffer.data();
        const sf_count_t got = sf_readf_float(m_file, m_buffer.data(), static_cast<sf_count_t>(most));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    SNDFILE* m_file;
    std::vector<float> m_buffer;
};

class CMemoryBlocks final : public CFrameBlocks {
public:
    CMemoryBlocks(const float* interleaved, std::size_t frames, int channels)
        : m_at(interleaved), m_left(frames), m_channels(static_cast<std::size_t>(channels))
    {
    }
    std::size_t next(const float*& block, std::size_t most) override
    {
        const std::size_t frames = std::min(most, m_left);
        block = m_at;
        m_at += frames * m_channels;
        m_left -= frames;
        return frames;
    }

private:
    const float* m_at;
    std::size_t m_left;
    std::size_t m_channels;
};

// What reading the matched second gave.
struct SecondRead {
    std::vector<double> samples; // up to WANTED_SAMPLES at MATCH_RATE
    std::size_t framesRead = 0;  // source frames taken
    bool ended = false;          // the source ran out, so its length is known
    std::string problem;         // too loud, or not resampled
};

void append(const float* values, std::size_t count, std::vector<double>& samples)
{
    const std::size_t taken = std::min(count, WANTED_SAMPLES - samples.size());
    samples.insert(samples.end(), values, values + taken);
}

// Feeds count mono values to the resampler, keeping what it gives; false on its error.
bool resampleInto(soxr_t resampler, const float* mono, std::size_t count, std::vector<float>& output,
    std::vector<double>& samples)
{
    std::size_t offset = 0;
    while (offset < count && samples.size() < WANTED_SAMPLES) {
        std::size_t taken = 0;
        std::size_t given = 0;
        if (soxr_process(resampler, mono + offset, count - offset, &taken, output.data(), output.size(), &given)
            != nullptr) {
            return false;
        }
        append(output.data(), given, samples);
        offset += taken;
        if (taken == 0 && given == 0) {
            return false;
        }
    }
    return true;
}

// Takes from the resampler what it holds once the input has ended.
bool flushInto(soxr_t resampler, std::vector<float>& output, std::vector<double>& samples)
{
    while (samples.size() < WANTED_SAMPLES) {
        std::size_t given = 0;
        if (soxr_process(resampler, nullptr, 0, nullptr, output.data(), output.size(), &given) != nullptr) {
            return false;
        }
        if (given == 0) {
            return true;
        }
        append(output.data(), given, samples);
    }
    return true;
}

// Mixes and resamples blocks until the second (and the few samples that tell whether the
// sound runs on) is there. The resampler is fed as the blocks come: what it gives before
// its input ends does not depend on the input still to come (it holds back what needs
// more), so the samples are those of one resampling of the whole sound.
SecondRead readSecond(CFrameBlocks& blocks, int channels, int rate)
{
    SecondRead read;
    Resampler resampler;
    if (rate != MATCH_RATE) {
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler.reset(soxr_create(rate, MATCH_RATE, 1, &error, nullptr, &quality, nullptr));
        if (error != nullptr || !resampler) {
            read.problem = "it cannot be resampled to 44100 Hz";
            return read;
        }
    }
    const std::size_t most = blockFrames(channels);
    std::vector<float> mono(most);
    std::vector<float> output(resampler ? OUTPUT_BLOCK : 0);
    read.samples.reserve(WANTED_SAMPLES);
    while (read.samples.size() < WANTED_SAMPLES) {
        const float* block = nullptr;
        const std::size_t frames = blocks.next(block, most);
        if (frames == 0) {
            read.ended = true;
            break;
        }
        read.framesRead += frames;
        mixToMono(block, frames, channels, mono.data());
        if (!resampler) {
            // targetAtMatchRate finds a too loud mark among these.
            append(mono.data(), frames, read.samples);
            continue;
        }
        // The resampler would spread a too loud value over its neighbours as infinities.
        if (holdsTooLoud(mono.data(), frames)) {
            read.problem = tooLoudProblem();
            return read;
        }
        if (!resampleInto(resampler.get(), mono.data(), frames, output, read.samples)) {
            read.problem = "it cannot be resampled to 44100 Hz";
            return read;
        }
    }
    if (read.ended && resampler && !flushInto(resampler.get(), output, read.samples)) {
        read.problem = "it cannot be resampled to 44100 Hz";
    }
    return read;
}

// Reads and drops up to `frames` frames; returns how many there were.
std::size_t skipFrames(CFrameBlocks& blocks, std::size_t frames, int channels)
{
    std::size_t skipped = 0;
    while (skipped < frames) {
        const float* block = nullptr;
        const std::size_t got = blocks.next(block, std::min(frames - skipped, blockFrames(channels)));
        if (got == 0) {
            break;
        }
        skipped += got;
    }
    return skipped;
}

// The first frame of the matched second, or FARTHEST_FRAME; a start is checked before it
// comes here.
double firstFrame(double startSeconds, int rate) { return std::min(std::round(startSeconds * rate), FARTHEST_FRAME); }

std::string endsBeforeStart(double lengthSeconds, double startSeconds)
{
    char text[128];
    // A start of any size, in a line a reader takes in.
    if (startSeconds < 1e9) {
        std::snprintf(text, sizeof text, "it lasts %.3f s and so ends before the start at %.3f s", lengthSeconds,
            startSeconds);
    } else {
        std::snprintf(text, sizeof text, "it lasts %.3f s and so ends before the start at %.3g s", lengthSeconds,
            startSeconds);
    }
    return text;
}

// The problem with a channel count and a rate, or "".
std::string formatProblem(int channels, int rate)
{
    char text[128];
    if (channels < 1 || channels > MOST_CHANNELS) {
        std::snprintf(text, sizeof text, "it has %d channels, not 1 to %d as a recording has", channels, MOST_CHANNELS);
        return text;
    }
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        std::snprintf(text, sizeof text, "its sample rate of %d Hz is not one of a recording (%d to %d Hz)", rate,
            LOWEST_RATE, HIGHEST_RATE);
        return text;
    }
    return "";
}

TargetSound refusal(std::string problem)
{
    TargetSound target;
    target.problem = std::move(problem);
    return target;
}

TargetSound targetFrom(SecondRead read, double lengthSeconds, bool lengthKnown, double startSeconds)
{
    if (!read.problem.empty()) {
        return refusal(std::move(read.problem));
    }
    return targetAtMatchRateWarning(std::move(read.samples), cutWarning(lengthSeconds, lengthKnown, startSeconds));
}

// How long a FIFO or a pipe may stay without a writer before it counts as empty.
constexpr int WRITER_WAIT_MILLISECONDS = 2000;

enum class PipeState { DATA, WRITER, EMPTY, UNKNOWN };

// What a pipe holds, without taking anything from it: tee() copies its data's references
// into a scratch pipe, and like read() gives 0 when no writer has it open and EAGAIN when
// one has but has written nothing yet.
PipeState probe(int descriptor)
{
    int scratch[2];
    if (pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0) {
        return PipeState::UNKNOWN;
    }
    const ssize_t copied = tee(descriptor, scratch[1], 1, SPLICE_F_NONBLOCK);
    const int error = errno;
    close(scratch[0]);
    close(scratch[1]);
    if (copied > 0) {
        return PipeState::DATA;
    }
    if (copied == 0) {
        return PipeState::EMPTY;
    }
    return error == EAGAIN ? PipeState::WRITER : PipeState::UNKNOWN;
}

// Waits a while for a writer of a FIFO opened without blocking; poll() sees data, or the
// hang-up of a writer that came and went, but not a FIFO that never had one. A writer that
// is there but slow is waited for as any reader of a pipe waits. "" or the problem.
std::string awaitWriter(int descriptor)
{
    PipeState state = probe(descriptor);
    if (state == PipeState::EMPTY) {
        pollfd wanted{descriptor, POLLIN, 0};
        const int ready = poll(&wanted, 1, WRITER_WAIT_MILLISECONDS);
        state = ready > 0 ? probe(descriptor) : PipeState::EMPTY;
        if (ready == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "it is a FIFO or pipe that no one wrote into within %.0f s",
                WRITER_WAIT_MILLISECONDS / 1000.0);
            return text;
        }
    }
    return state == PipeState::EMPTY ? "it is a FIFO or pipe that was closed with nothing written into it" : "";
}

// Opens path without waiting for a writer (open() of a FIFO would wait for one for ever),
// then reads as usual; "" or the problem.
std::string openForReading(const std::string& path, int& descriptor, struct stat& status)
{
    descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        return std::string("it cannot be opened (") + std::strerror(errno) + ")";
    }
    if (S_ISDIR(status.st_mode)) {
        return "it is a directory";
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        return "it is a device, not a file";
    }
    if (S_ISFIFO(status.st_mode)) {
        std::string problem = awaitWriter(descriptor);
        if (!problem.empty()) {
            return problem;
        }
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return std::string("it cannot be opened (") + std::strerror(errno) + ")";
    }
    return "";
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
    if (interleaved == nullptr || frames == 0 || channels <= 0) {
        return refusal("it holds no sound");
    }
    std::string problem = formatProblem(channels, rate);
    if (problem.empty()) {
        problem = startProblem(startSeconds);
    }
    if (!problem.empty()) {
        return refusal(std::move(problem));
    }
    // No memory holds more bytes than a pointer difference can count.
    constexpr std::size_t MOST_VALUES = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(float);
    if (frames > MOST_VALUES / static_cast<std::size_t>(channels)) {
        return refusal("it claims more samples than memory can hold");
    }
    const double lengthSeconds = static_cast<double>(frames) / rate;
    const double first = firstFrame(startSeconds, rate);
    if (first >= static_cast<double>(frames)) {
        return refusal(endsBeforeStart(lengthSeconds, startSeconds));
    }
    const std::size_t skipped = static_cast<std::size_t>(first);
    CMemoryBlocks blocks(interleaved + skipped * static_cast<std::size_t>(channels), frames - skipped, channels);
    return targetFrom(readSecond(blocks, channels, rate), lengthSeconds, true, startSeconds);
}

TargetSound readTargetFile(const std::string& path, double startSeconds)
{
    std::string problem = startProblem(startSeconds);
    if (!problem.empty()) {
        return refusal(std::move(problem));
    }
    int opened = -1;
    struct stat status {};
    problem = openForReading(path, opened, status);
    const CDescriptor descriptor(opened);
    if (!problem.empty()) {
        return refusal(std::move(problem));
    }
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(descriptor.get(), SFM_READ, &info, SF_FALSE));
    if (!file) {
        return refusal(std::string("it is not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")");
    }
    problem = formatProblem(info.channels, info.samplerate);
    if (!problem.empty()) {
        return refusal(std::move(problem));
    }
    const int rate = info.samplerate;
    // A pipe's header cannot know its length; a file's is checked against its size.
    const bool seekable = S_ISREG(status.st_mode) && info.seekable != 0;
    const bool headerLength = seekable && info.frames < SF_COUNT_MAX;
    if (headerLength && info.frames <= 0) {
        return refusal("it holds no sound");
    }
    const double first = firstFrame(startSeconds, rate);
    if (headerLength && first >= static_cast<double>(info.frames)) {
        return refusal(endsBeforeStart(static_cast<double>(info.frames) / rate, startSeconds));
    }
    CFileBlocks blocks(file.get(), info.channels);
    const std::size_t firstFrames = static_cast<std::size_t>(first);
    std::size_t position = 0;
    const auto readFromStart = [&]() {
        return !seekable || sf_seek(file.get(), 0, SEEK_SET) == 0;
    };
    if (firstFrames > 0) {
        const sf_count_t target = static_cast<sf_count_t>(firstFrames);
        if (seekable && sf_seek(file.get(), target, SEEK_SET) == target) {
            position = firstFrames;
        } else if (!readFromStart()) {
            return refusal("it cannot be read from the start");
        } else {
            position = skipFrames(blocks, firstFrames, info.channels);
        }
    }
    SecondRead read;
    if (position == firstFrames) {
        read = readSecond(blocks, info.channels, rate);
    }
    if (read.problem.empty() && read.framesRead == 0) {
        if (firstFrames == 0) {
            return refusal(headerLength ? "its samples cannot be read" : "it holds no sound");
        }
        // The header promised frames that are not there: count the ones that are.
        if (position == firstFrames && seekable) {
            if (!readFromStart()) {
                return refusal("it cannot be read from the start");
            }
            position = skipFrames(blocks, SIZE_MAX, info.channels);
        }
        return refusal(endsBeforeStart(static_cast<double>(position) / rate, startSeconds));
    }
    const std::size_t readTo = position + read.framesRead;
    double lengthFrames = static_cast<double>(readTo);
    bool lengthKnown = read.ended;
    if (!read.ended && headerLength) {
        lengthFrames = std::max(lengthFrames, static_cast<double>(info.frames));
        lengthKnown = true;
    }
    return targetFrom(std::move(read), lengthFrames / rate, lengthKnown, startSeconds);
}

} // namespace dslmatch
