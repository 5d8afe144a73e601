// The matcher's target reader against hostile files: headers that claim what is not there,
// pipes and FIFOs, sizes that overflow and levels far past full scale. Each read runs in a
// child process, so that its peak memory can be measured and a hang or a crash seen.

#include <gtest/gtest.h>

#include <sndfile.h>
#include <soxr.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "match/target_sound.h"
#include "sound_file_writer.h"
#include "test_support.h"

namespace {

using dsltest::Bytes;
using dsltest::ScratchDirectory;

constexpr double PI = 3.14159265358979323846;

// What the reader may hold for any target, measured as the growth of a child's peak
// resident memory over the read (the docs state the same bound).
constexpr long MOST_KILOBYTES = 32 * 1024;
// A read that takes longer hangs.
constexpr int MOST_SECONDS = 10;

std::vector<float> tone(int rate, int channels, double seconds, double level)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]
                = static_cast<float>(level * std::exp(-4.0 * t) * std::sin(2.0 * PI * (330.0 + 110.0 * c) * t));
        }
    }
    return samples;
}

using dsltest::writeSound;

void putLittle(Bytes& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void putBig(Bytes& bytes, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A canonical WAV header for 16-bit samples claiming dataBytes of them.
Bytes wavHeader(int channels, std::uint32_t rate, std::uint32_t dataBytes)
{
    Bytes header{'R', 'I', 'F', 'F'};
    putLittle(header, 36u + static_cast<std::uint64_t>(dataBytes), 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLittle(header, 16, 4);
    putLittle(header, 1, 2);
    putLittle(header, static_cast<std::uint64_t>(channels), 2);
    putLittle(header, rate, 4);
    putLittle(header, static_cast<std::uint64_t>(rate) * 2u * static_cast<std::uint64_t>(channels), 4);
    putLittle(header, 2u * static_cast<std::uint64_t>(channels), 2);
    putLittle(header, 16, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    putLittle(header, dataBytes, 4);
    return header;
}

// Sun AU with 16-bit samples: 24 bytes of header, then the data.
Bytes auHeader(std::uint32_t dataBytes, std::uint32_t rate, std::uint32_t channels)
{
    Bytes header{'.', 's', 'n', 'd'};
    putBig(header, 24, 4);
    putBig(header, dataBytes, 4);
    putBig(header, 3, 4);
    putBig(header, rate, 4);
    putBig(header, channels, 4);
    return header;
}

// A real FLAC whose STREAMINFO then claims another rate, channel count and length.
Bytes patchedFlac(const std::string& path, std::uint32_t rate, unsigned channels, std::uint64_t totalSamples)
{
    writeSound(path, tone(44100, 1, 0.05, 0.5), 44100, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    Bytes flac = dsltest::readFile(path);
    // STREAMINFO starts at byte 8: rate (20 bits), channels - 1 (3), bits - 1 (5), total (36).
    constexpr std::size_t AT = 8 + 10;
    const unsigned bitsLess1 = ((flac[AT + 2] & 0x01u) << 4) | (flac[AT + 3] >> 4);
    flac[AT] = static_cast<std::uint8_t>(rate >> 12);
    flac[AT + 1] = static_cast<std::uint8_t>(rate >> 4);
    flac[AT + 2] = static_cast<std::uint8_t>(((rate & 0x0Fu) << 4) | ((channels - 1u) << 1) | (bitsLess1 >> 4));
    flac[AT + 3] = static_cast<std::uint8_t>(((bitsLess1 & 0x0Fu) << 4) | ((totalSamples >> 32) & 0x0Fu));
    for (int i = 0; i < 4; ++i) {
        flac[AT + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(totalSamples >> (24 - 8 * i));
    }
    return flac;
}

// What a read in a child process gave.
struct ChildRead {
    bool finished = false; // reported within MOST_SECONDS
    bool ok = false;
    std::string problem;
    std::string warning;
    long grownKilobytes = 0; // the child's peak resident memory over the read
    double seconds = 0.0;
};

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

// Bounds a child's address space where no sanitizer reserves its shadow, so that an
// allocation from a header fails at once rather than taking the machine's memory.
void limitAddressSpace()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return;
#endif
#endif
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    const rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
#endif
}

// Runs read() in a child; feed, when given, runs meanwhile in this process.
ChildRead readInChild(const std::function<dslmatch::TargetSound()>& readTarget, const std::function<void()>& feed = {})
{
    int report[2];
    if (pipe(report) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        limitAddressSpace();
        const long before = peakKilobytes();
        dslmatch::TargetSound target;
        try {
            target = readTarget();
        } catch (...) {
            _exit(2); // as a program that let it out would end
        }
        const long grown = peakKilobytes() - before;
        writeAll(report[1], std::to_string(target.ok ? 1 : 0) + "\n" + std::to_string(grown) + "\n" + target.problem
                + "\n" + target.warning + "\n");
        _exit(0);
    }
    close(report[1]);
    std::thread feeder;
    if (feed) {
        feeder = std::thread(feed);
    }
    std::string text;
    ChildRead result;
    char buffer[512];
    for (;;) {
        const auto left = std::chrono::seconds(MOST_SECONDS) - (std::chrono::steady_clock::now() - began);
        pollfd wanted{report[0], POLLIN, 0};
        const int milliseconds = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        if (milliseconds <= 0 || poll(&wanted, 1, milliseconds) <= 0) {
            break;
        }
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got <= 0) {
            result.finished = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!result.finished) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (feeder.joinable()) {
        feeder.join();
    }
    close(report[0]);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    result.finished = result.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
    if (result.finished) {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
            lines.push_back(text.substr(from, at - from));
            from = at + 1;
        }
        result.finished = lines.size() == 4;
        if (result.finished) {
            result.ok = lines[0] == "1";
            result.grownKilobytes = std::stol(lines[1]);
            result.problem = lines[2];
            result.warning = lines[3];
        }
    }
    return result;
}

// Writes bytes and then up to zeroBytes of zeros into a FIFO or a pipe's end, stopping
// when the reader goes; opens a FIFO without waiting for a reader that never comes.
void feedStream(const std::string& fifo, int pipeEnd, const Bytes& bytes, std::size_t zeroBytes)
{
    int descriptor = pipeEnd;
    const auto began = std::chrono::steady_clock::now();
    while (descriptor < 0 && std::chrono::steady_clock::now() - began < std::chrono::seconds(MOST_SECONDS)) {
        descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (descriptor < 0) {
        return;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::string data(bytes.begin(), bytes.end());
    data.resize(bytes.size() + std::min<std::size_t>(zeroBytes, 1 << 20), '\0');
    std::size_t left = zeroBytes;
    writeAll(descriptor, data);
    const std::string zeros(1 << 20, '\0');
    while (left > (1u << 20)) {
        if (write(descriptor, zeros.data(), zeros.size()) <= 0) {
            break;
        }
        left -= 1u << 20;
    }
    close(descriptor);
}

// A writer into a FIFO or a pipe meets a reader that has gone: the write fails, as it should.
class IgnoringBrokenPipes {
public:
    IgnoringBrokenPipes() { sigaction(SIGPIPE, &IGNORE, &m_before); }
    ~IgnoringBrokenPipes() { sigaction(SIGPIPE, &m_before, nullptr); }
    IgnoringBrokenPipes(const IgnoringBrokenPipes&) = delete;
    IgnoringBrokenPipes& operator=(const IgnoringBrokenPipes&) = delete;

private:
    static inline struct sigaction IGNORE = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        return ignore;
    }();
    struct sigaction m_before {};
};

enum class Through { FILE, FIFO, STANDARD_INPUT };

// A sparse file of `size` bytes that begins with `start`.
void writeSparse(const std::string& path, const Bytes& start, off_t size)
{
    dsltest::writeFile(path, start);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

Bytes sixteenBit(const std::vector<float>& samples)
{
    Bytes bytes;
    for (const float sample : samples) {
        putLittle(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(sample * 32767.0f))), 2);
    }
    return bytes;
}

// Hostile headers and streams: each is refused with its message, or read, within the
// memory bound and the time bound.
TEST(TargetReader, holdsHostileTargetsInBoundedMemoryAndTime)
{
    ScratchDirectory scratch;
    IgnoringBrokenPipes ignoring;
    Bytes au = auHeader(0xFFFFFFFFu, 2147483647u, 1024);
    au.resize(4000, 0x55);
    const Bytes lyingWav = wavHeader(1024, 2147483647u, 0xFFFFFFFFu);
    // 48 kHz stereo, 1.5 s, in a pipe.
    Bytes stereoWav = wavHeader(2, 48000, 48000 * 3 / 2 * 4);
    const Bytes stereoSamples = sixteenBit(tone(48000, 2, 1.5, 0.5));
    stereoWav.insert(stereoWav.end(), stereoSamples.begin(), stereoSamples.end());
    // A second of tone at the start of 1 GiB of 192 kHz stereo: 1398.101 s.
    Bytes sparseStart = wavHeader(2, 192000, (1u << 30) - 44u);
    const Bytes sparseSamples = sixteenBit(tone(192000, 2, 1.0, 0.5));
    sparseStart.insert(sparseStart.end(), sparseSamples.begin(), sparseSamples.end());
    writeSparse(scratch / "sparse.wav", sparseStart, off_t{1} << 30);
    writeSparse(scratch / "silent-sparse.wav", wavHeader(8, 768000, (1u << 30) - 44u), off_t{1} << 30);
    dsltest::writeFile(scratch / "au.au", au);
    const std::uint64_t mostSamples = (std::uint64_t{1} << 36) - 1;
    dsltest::writeFile(scratch / "flac.flac", patchedFlac(scratch / "plain.flac", 768000, 8, mostSamples));
    Bytes oneHertz = wavHeader(1, 1, 200);
    oneHertz.resize(oneHertz.size() + 200, 0x40);
    dsltest::writeFile(scratch / "1hz.wav", oneHertz);
    std::vector<float> held(44100, 0.25f);
    // 16-bit mono claiming 4 GiB, as a stream's writer leaves it, with a second of tone:
    // 64 MiB of it are read.
    Bytes streamingWav = wavHeader(1, 44100, 0xFFFFFFFFu);
    const Bytes streamingSamples = sixteenBit(tone(44100, 1, 1.0, 0.5));
    streamingWav.insert(streamingWav.end(), streamingSamples.begin(), streamingSamples.end());
    // An 8SVX file whose chunk runs past its end (found by fuzzing): libsndfile reading it
    // as a pipe loops for ever.
    const Bytes endlessSvx = dsltest::fromHex(
        "464f524d0000fd843136535656484452000000140000019000000000000000001f4001000000ff414c6177587e754f70"
        "75734865616e6f64003d3375000064ff4e414d450000000a70636d31362e73767800415a186d157012660f500c300908"
        "05db02a9ff76fc44f913f5e897cb57cd39cf3cd15ed39ed5fa00b9defcdc49d9add72ad4c0d272d042ce30cc3eca6dc8"
        "bec733c5ccc48ac36ec279c1abc106c088c033c007c004c02ac079c0f0c190c257c347c45dc599c6fac880ca2acbf6cd"
        "e3cff0d21cd466d6cbd94bdbe3de93e158e430e71bea15ed1df032f350f677f9a4fcd40007033a066b09980cbe0fdcd1"
        "12f14e4953545f314106217a242926c129402ba52dee30193226341335de3787390c");

    const struct {
        const char* name;
        Through through;
        std::string file;  // the file read, or the bytes in the stream
        Bytes streamed;    // for FIFO and STANDARD_INPUT
        std::size_t zeros; // written after streamed, while the reader reads
        std::function<dslmatch::TargetSound()> memory; // instead of a file, when set
        const char* problem; // "" when it is read
        const char* warning;
        double start = 0.0;
    } cases[] = {
        {"AU claiming 1024 channels at 2^31-1 Hz", Through::FILE, scratch / "au.au", {}, 0, {}, "1024 channels", ""},
        {"the same AU on standard input", Through::STANDARD_INPUT, "", au, 0, {}, "1024 channels", ""},
        {"WAV header in a FIFO claiming 1024 channels at 2^31-1 Hz", Through::FIFO, scratch / "fifo", lyingWav,
            std::size_t{64} << 20, {}, "1024 channels", ""},
        {"FLAC whose STREAMINFO claims 8 channels at 768 kHz for 24 hours", Through::FILE, scratch / "flac.flac", {},
            0, {}, "its samples cannot be read", ""},
        {"sparse 1 GiB WAV, a second of tone", Through::FILE, scratch / "sparse.wav", {}, 0, {}, "",
            "it lasts 1398.101 s; only its first second is matched"},
        {"sparse 1 GiB WAV at 768 kHz, 8 channels, all zeros", Through::FILE, scratch / "silent-sparse.wav", {}, 0, {},
            "it is silent", ""},
        {"1 Hz WAV", Through::FILE, scratch / "1hz.wav", {}, 0, {}, "sample rate of 1 Hz", ""},
        {"FIFO with no writer", Through::FIFO, scratch / "lonely-fifo", {}, 0, {},
            "that no one wrote into within 2 s", ""},
        {"a real sound on standard input", Through::STANDARD_INPUT, "", stereoWav, 0, {}, "",
            "it lasts 1.500 s; only its first second is matched"},
        {"a real sound in a FIFO, a start into it", Through::FIFO, scratch / "start-fifo", stereoWav, 0,
            {}, "", "it lasts 1.500 s; only the second from 0.250 s is matched", 0.25},
        {"an endless 8SVX chunk on standard input", Through::STANDARD_INPUT, "", endlessSvx, 0, {},
            "not a sound file", ""},
        {"a stream of 70 MiB in a FIFO", Through::FIFO, scratch / "long-fifo", streamingWav, std::size_t{70} << 20,
            {}, "", "it lasts at least 760.8"},
        {"a stream of 70 MiB on standard input, a start past what is read", Through::STANDARD_INPUT, "",
            streamingWav, std::size_t{70} << 20, {}, "lies past the 64 MiB of it that are read", "", 1000.0},
        {"SIZE_MAX frames in memory", Through::FILE, "", {}, 0,
            [&held] { return dslmatch::prepareTarget(held.data(), SIZE_MAX, 1, 44100); },
            "more samples than memory can hold", ""},
        {"SIZE_MAX / 2 frames of 3 channels in memory", Through::FILE, "", {}, 0,
            [&held] { return dslmatch::prepareTarget(held.data(), SIZE_MAX / 2, 3, 44100); },
            "more samples than memory can hold", ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::function<dslmatch::TargetSound()> read = each.memory;
        std::function<void()> feed;
        int stream[2] = {-1, -1};
        const double start = each.start;
        if (each.through == Through::FIFO) {
            ASSERT_EQ(mkfifo(each.file.c_str(), 0600), 0);
        }
        if (each.through == Through::STANDARD_INPUT) {
            ASSERT_EQ(pipe(stream), 0);
            read = [&stream, start] {
                close(stream[1]);
                dup2(stream[0], STDIN_FILENO);
                return dslmatch::readTargetFile("/dev/stdin", start);
            };
        } else if (!read) {
            read = [&each, start] { return dslmatch::readTargetFile(each.file, start); };
        }
        if (!each.streamed.empty()) {
            feed = [&each, &stream] {
                // Only the child reads, so that a writer whose reader has gone stops.
                if (stream[0] >= 0) {
                    close(stream[0]);
                    stream[0] = -1;
                }
                feedStream(each.file, stream[1], each.streamed, each.zeros);
            };
        }
        const ChildRead result = readInChild(read, feed);
        if (stream[0] >= 0) {
            close(stream[0]);
        }
        EXPECT_TRUE(result.finished) << "no answer within " << MOST_SECONDS << " s";
        if (!result.finished) {
            continue;
        }
        EXPECT_LT(result.grownKilobytes, MOST_KILOBYTES);
        if (*each.problem == '\0') {
            EXPECT_TRUE(result.ok) << result.problem;
            EXPECT_EQ(result.warning.find(each.warning), 0u) << result.warning;
            EXPECT_EQ(std::string(each.warning).empty(), result.warning.empty()) << result.warning;
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.problem.find(each.problem), std::string::npos) << result.problem;
        }
    }
}

// A start in a pipe is reached by reading up to it, and one past the end of a pipe or of a
// file whose header claims more than it holds is told with the true length.
TEST(TargetReader, findsTheStartInPipesAndShortFiles)
{
    ScratchDirectory scratch;
    IgnoringBrokenPipes ignoring;
    const std::vector<float> stereo = tone(48000, 2, 1.5, 0.5);
    const std::string path = scratch / "sound.wav";
    writeSound(path, stereo, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Bytes wav = dsltest::readFile(path);
    // The same header claiming ten seconds.
    Bytes claiming = wavHeader(2, 48000, 48000 * 10 * 4);
    claiming.insert(claiming.end(), wav.begin() + 44, wav.end());
    dsltest::writeFile(scratch / "claiming.wav", claiming);
    const dslmatch::TargetSound fromFile = dslmatch::readTargetFile(path, 0.25);
    ASSERT_TRUE(fromFile.ok) << fromFile.problem;
    for (const double start : {0.25, 2.0, 1e12}) {
        int stream[2];
        ASSERT_EQ(pipe(stream), 0);
        std::thread feeder([&] { feedStream("", stream[1], wav, 0); });
        const dslmatch::TargetSound fromPipe
            = dslmatch::readTargetFile("/proc/self/fd/" + std::to_string(stream[0]), start);
        close(stream[0]);
        feeder.join();
        if (start == 0.25) {
            ASSERT_TRUE(fromPipe.ok) << fromPipe.problem;
            EXPECT_EQ(fromPipe.samples, fromFile.samples);
        } else {
            EXPECT_NE(fromPipe.problem.find("it lasts 1.500 s and so ends before the start"), std::string::npos)
                << fromPipe.problem;
        }
    }
    EXPECT_NE(dslmatch::readTargetFile(scratch / "claiming.wav", 2.0).problem.find("it lasts 1.500 s and so ends"),
        std::string::npos);
}

// The plain computation the reader's blocks stand for: every frame read at once, mixed,
// resampled in one call from the first frame of the start on.
std::vector<double> resampledWhole(const std::string& path, double startSeconds)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    const std::size_t first = static_cast<std::size_t>(std::llround(startSeconds * info.samplerate));
    const std::size_t frames = static_cast<std::size_t>(info.frames) - first;
    const float* matched = interleaved.data() + first * static_cast<std::size_t>(info.channels);
    const std::vector<float> mono = dslmatch::mixToMono(matched, frames, info.channels);
    if (info.samplerate == dslmatch::MATCH_RATE) {
        return std::vector<double>(mono.begin(), mono.end());
    }
    const double ratio = static_cast<double>(dslmatch::MATCH_RATE) / info.samplerate;
    std::vector<float> output(static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 16);
    std::size_t written = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    EXPECT_EQ(soxr_oneshot(info.samplerate, dslmatch::MATCH_RATE, 1, mono.data(), frames, nullptr, output.data(),
                  output.size(), &written, nullptr, &quality, nullptr),
        nullptr);
    return std::vector<double>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written));
}

// Only what the matched second needs is read, in blocks, and resampled as it comes: the
// samples are those of reading and resampling the whole sound, in a file and in memory.
TEST(TargetReader, readsWhatTheSecondNeedsAsTheWholeSoundGivesIt)
{
    ScratchDirectory scratch;
    for (const int rate : {8000, 22050, 44100, 48000, 96000, 192000}) {
        for (const double seconds : {0.4, 2.5}) {
            for (const double start : {0.0, 0.3}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(seconds) + " s from "
                    + std::to_string(start));
                const std::string path = scratch / "sound.wav";
                const std::vector<float> stereo = tone(rate, 2, seconds, 0.5);
                writeSound(path, stereo, rate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
                const dslmatch::TargetSound whole = dslmatch::targetAtMatchRate(resampledWhole(path, start), seconds);
                const dslmatch::TargetSound fromFile = dslmatch::readTargetFile(path, start);
                const dslmatch::TargetSound fromMemory
                    = dslmatch::prepareTarget(stereo.data(), stereo.size() / 2, 2, rate, start);
                ASSERT_TRUE(whole.ok) << whole.problem;
                for (const dslmatch::TargetSound* target : {&fromFile, &fromMemory}) {
                    ASSERT_TRUE(target->ok) << target->problem;
                    EXPECT_EQ(target->samples, whole.samples);
                    EXPECT_EQ(target->warning.empty(), whole.warning.empty()) << target->warning;
                }
            }
        }
    }
}

// Levels as they are: past full scale is matched, past LOUDEST_SAMPLE (where a sum or the
// resampler would overflow into what looked like silence) refused as too loud, and only
// what is quiet is silent.
TEST(TargetReader, refusesWhatIsTooLoudAndCallsOnlyQuietSilent)
{
    ScratchDirectory scratch;
    constexpr float HUGE_FLOAT = 3.4e38f;
    const struct {
        const char* name;
        int rate;
        int format;
        std::vector<double> channels; // each channel's level over the tone
        const char* problem;          // "" when matched
    } cases[] = {
        {"floats near their largest, resampled", 48000, SF_FORMAT_FLOAT, {HUGE_FLOAT}, "too loud"},
        {"floats near their largest", 44100, SF_FORMAT_FLOAT, {HUGE_FLOAT}, "too loud"},
        {"doubles near 1e300", 44100, SF_FORMAT_DOUBLE, {1e300}, "too loud"},
        {"doubles near 1e300, resampled", 22050, SF_FORMAT_DOUBLE, {1e300}, "too loud"},
        {"infinities", 48000, SF_FORMAT_FLOAT, {std::numeric_limits<double>::infinity()}, "too loud"},
        {"channels that cancel", 48000, SF_FORMAT_FLOAT, {HUGE_FLOAT, -HUGE_FLOAT}, "too loud"},
        {"one channel beyond the bound", 44100, SF_FORMAT_FLOAT, {0.5, 1e5}, "too loud"},
        {"12 dB past full scale", 22050, SF_FORMAT_FLOAT, {4.0}, ""},
        {"at the bound", 44100, SF_FORMAT_FLOAT, {dslmatch::LOUDEST_SAMPLE}, ""},
        {"one step of 16 bits", 44100, SF_FORMAT_FLOAT, {1.0 / 32768.0}, ""},
        {"below 16 bits", 48000, SF_FORMAT_FLOAT, {1.0 / 262144.0}, "it is silent"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const int channels = static_cast<int>(each.channels.size());
        std::vector<float> samples = tone(each.rate, channels, 0.5, 1.0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The peak itself at frame 100, the tone's shape elsewhere.
            const double level = each.channels[i % each.channels.size()];
            const bool peak = i / each.channels.size() == 100;
            samples[i] = static_cast<float>(peak ? level : samples[i] * std::min(level, 1e30));
        }
        const std::string path = scratch / "loud.wav";
        writeSound(path, samples, each.rate, channels, SF_FORMAT_WAV | each.format);
        const dslmatch::TargetSound fromFile = dslmatch::readTargetFile(path);
        const dslmatch::TargetSound fromMemory = dslmatch::prepareTarget(samples.data(), samples.size()
                / static_cast<std::size_t>(channels), channels, each.rate);
        for (const dslmatch::TargetSound* target : {&fromFile, &fromMemory}) {
            if (*each.problem == '\0') {
                EXPECT_TRUE(target->ok) << target->problem;
            } else {
                EXPECT_FALSE(target->ok);
                EXPECT_NE(target->problem.find(each.problem), std::string::npos) << target->problem;
            }
        }
    }
}

} // namespace
