// libFuzzer target for the matcher's target reader (match/target_sound.h): any bytes read
// as a sound file, from a file and from a pipe (which libsndfile reads without seeking),
// and as interleaved floats in memory at a rate and channel count the first bytes pick.
// Every answer must be whole: a target is MATCH_LENGTH finite samples within the loudest a
// target may hold, with no problem; a refusal has its message, and a silent one its
// samples. fuzz/run runs it with an RSS and a malloc limit, so that memory sized from a
// header is a finding.
//
// With DSL_FUZZ_WRITE_SEEDS=DIRECTORY it writes a short sound in each format libsndfile
// writes there, as the seeds fuzz/run starts from, and exits.

#include "fuzz/fuzz_support.h"
#include "match/target_sound.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = std::string())
{
    std::fprintf(stderr, "target_reader_fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

void check(const dslmatch::TargetSound& target, const char* how)
{
    if (target.ok) {
        if (!target.problem.empty() || target.silent) {
            fail("a target has a problem", how);
        }
        if (target.samples.size() != dslmatch::MATCH_LENGTH) {
            fail("a target is not one second long", how);
        }
        for (const double sample : target.samples) {
            if (!std::isfinite(sample) || std::fabs(sample) > dslmatch::LOUDEST_SAMPLE) {
                fail("a target holds a sample that is not finite or too loud", how);
            }
        }
        return;
    }
    if (target.problem.empty()) {
        fail("a refusal has no message", how);
    }
    if (target.silent != (target.samples.size() == dslmatch::MATCH_LENGTH)) {
        fail("a silent target is not one second long, or another refusal holds samples", how);
    }
}

std::string scratchDirectory;
std::string soundPath;

void removeScratch()
{
    std::remove(soundPath.c_str());
    rmdir(scratchDirectory.c_str());
}

void writeWhole(int descriptor, const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(descriptor, data + done, size - done);
        if (written <= 0) {
            fail("cannot write the input");
        }
        done += static_cast<std::size_t>(written);
    }
}

// The seeds: a few hundred frames of a tone in each major format and a subtype it takes.
void writeSeeds(const char* directory)
{
    const struct {
        const char* name;
        int format;
        int rate;
        int channels;
    } seeds[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm24-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 22050, 2},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 1},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 8000, 1},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 11025, 2},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1},
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 16000, 3},
        {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 8000, 1},
        {"w64.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 2},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 96000, 1},
        {"pcm16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
        {"pcm16.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.paf", SF_FORMAT_PAF | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.svx", SF_FORMAT_SVX | SF_FORMAT_PCM_16, 8000, 1},
        {"double.mat5", SF_FORMAT_MAT5 | SF_FORMAT_DOUBLE, 8000, 1},
        {"dpcm.xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 8000, 1},
        {"pcm16.wve", SF_FORMAT_WVE | SF_FORMAT_ALAW, 8000, 1},
        {"pcm16.htk", SF_FORMAT_HTK | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.pvf", SF_FORMAT_PVF | SF_FORMAT_PCM_16, 8000, 1},
        {"pcm16.mpc", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, 8000, 1},
    };
    constexpr int FRAMES = 400;
    for (const auto& seed : seeds) {
        SF_INFO info{};
        info.samplerate = seed.rate;
        info.channels = seed.channels;
        info.format = seed.format;
        const std::string path = std::string(directory) + "/" + seed.name;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) {
            continue; // a format this libsndfile does not write
        }
        std::vector<float> samples(static_cast<std::size_t>(FRAMES * seed.channels));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
        }
        sf_writef_float(file, samples.data(), FRAMES);
        sf_close(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("DSL_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/dsl-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot create a scratch directory");
    }
    scratchDirectory = pattern;
    soundPath = scratchDirectory + "/target";
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t hash = dslfuzz::hashOf(data, size);
    // Mostly from the beginning; now and then from a start that needs a seek or a skip.
    const double start = (hash & 3u) == 0 ? 0.01 * static_cast<double>((hash >> 2) & 0x3Fu) : 0.0;

    const int file = open(soundPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        fail("cannot write the scratch file");
    }
    writeWhole(file, data, size);
    close(file);
    check(dslmatch::readTargetFile(soundPath, start), "from a file");

    // A pipe holds the whole input (fuzz/run keeps inputs below its capacity), so it is
    // written and closed before it is read. An empty one would only wait for a writer.
    int ends[2];
    if (size > 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        const bool whole = write(ends[1], data, size) == static_cast<ssize_t>(size);
        close(ends[1]);
        if (whole) {
            check(dslmatch::readTargetFile("/proc/self/fd/" + std::to_string(ends[0]), start), "from a pipe");
        }
        close(ends[0]);
    }

    // The bytes after the first two as floats, exactly as many as there are.
    if (size >= 2) {
        constexpr int RATES[] = {1000, 8000, 22050, 44100, 48000, 96000, 768000, 0};
        const int channels = 1 + data[0] % 4;
        const int rate = RATES[data[1] % (sizeof RATES / sizeof RATES[0])];
        const std::size_t frames = (size - 2) / sizeof(float) / static_cast<std::size_t>(channels);
        std::vector<float> interleaved(frames * static_cast<std::size_t>(channels));
        if (!interleaved.empty()) {
            std::memcpy(interleaved.data(), data + 2, interleaved.size() * sizeof(float));
        }
        check(dslmatch::prepareTarget(interleaved.data(), frames, channels, rate, start), "from memory");
    }
    return 0;
}
