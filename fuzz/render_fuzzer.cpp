// libFuzzer target: any bytes, read as the program reads a description file, must load,
// render and write a well-formed one-second WAV file without touching memory the
// renderer does not own.
//
// The input is loaded straight from libFuzzer's buffer, which is exactly as long as the
// input, so AddressSanitizer sees any read past the bytes the bounded loader was given.
// Like the program, at most INPUT_BUFFER_SIZE bytes are offered. Every input is then
// written through the real WAV writer into a scratch directory of this process and read
// back, which costs far less than the rendering.
//
// The program renders every file of a batch with one sample object, so one object serves
// every input here too; for one input in eight, picked by its bytes, a freshly
// constructed sample must render the same samples, or state has leaked from an earlier
// description.

#include "app/batch.h"
#include "fuzz/fuzz_support.h"
#include "sample/sample.h"
#include "files/wav_writer.h"
#include "dsp/show_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t WAV_FILE_SIZE = dsl::CWavWriter::HEADER_SIZE + dsl::CWavWriter::DATA_SIZE;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "render_fuzzer: %s\n", what);
    std::abort();
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The only two texts a description can raise; anything else is a fault.
void checkErrorText(const char* text)
{
    if (!startsWith(text, "CSampleGenerator::generate - wrong base form (")
        && !startsWith(text, "CBufferMixer::addBuffer - wrong param (8, ")) {
        std::fprintf(stderr, "unexpected message: %s\n", text);
        fail("unexpected showError text");
    }
}

std::string scratchDirectory;

void removeScratchDirectory()
{
    if (scratchDirectory.empty()) {
        return;
    }
    if (DIR* directory = ::opendir(scratchDirectory.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                ::unlink((scratchDirectory + "/" + name).c_str());
            }
        }
        ::closedir(directory);
    }
    ::rmdir(scratchDirectory.c_str());
}

// The names in the scratch directory other than . and ..
std::vector<std::string> scratchEntries()
{
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(scratchDirectory.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(directory);
    }
    return names;
}

struct Harness {
    std::unique_ptr<dsl::CSample> sample = std::make_unique<dsl::CSample>();
    std::unique_ptr<dsl::CWavWriter> writer = std::make_unique<dsl::CWavWriter>();
    std::string outputPath;
    std::vector<unsigned char> readBack = std::vector<unsigned char>(WAV_FILE_SIZE + 1);
    std::FILE* console = nullptr;
};

Harness* harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dsl::setErrorHandler(checkErrorText);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/dsl-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot create a scratch directory");
    }
    scratchDirectory = pattern;
    std::atexit(removeScratchDirectory);
    harness = new Harness();
    harness->outputPath = scratchDirectory + "/out.wav";
    // The writer prints its messages here; a message is a fault that is caught below.
    harness->console = std::fopen("/dev/null", "w");
    if (harness->console == nullptr) {
        fail("cannot open /dev/null");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dsl::CSample& sample = *harness->sample;
    sample.load(data, std::min(size, static_cast<std::size_t>(dsl::INPUT_BUFFER_SIZE)));
    sample.render();

    if (sample.getOutputSize() != dsl::CWavWriter::DATA_SIZE) {
        fail("output is not 88200 bytes");
    }
    const std::int16_t* output = sample.getOutput();
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        if (output[i] < -32767 || output[i] > 32767) {
            fail("sample outside -32767..32767");
        }
    }

    if ((dslfuzz::hashOf(data, size) & 7u) == 0) {
        auto fresh = std::make_unique<dsl::CSample>();
        fresh->load(data, std::min(size, static_cast<std::size_t>(dsl::INPUT_BUFFER_SIZE)));
        fresh->render();
        if (!std::equal(output, output + dsl::SAMPLE_RATE, fresh->getOutput())) {
            fail("a reused sample renders differently from a fresh one");
        }
    }

    if (!harness->writer->writeWav(harness->outputPath, output, sample.getOutputSize(), harness->console)) {
        fail("WAV writing failed");
    }
    std::FILE* file = std::fopen(harness->outputPath.c_str(), "rb");
    if (file == nullptr) {
        fail("the WAV file is missing");
    }
    const std::size_t got = std::fread(harness->readBack.data(), 1, harness->readBack.size(), file);
    std::fclose(file);
    if (got != WAV_FILE_SIZE) {
        fail("the WAV file is not 88244 bytes");
    }
    const auto& header = dsl::CWavWriter::header();
    if (!std::equal(header.begin(), header.end(), harness->readBack.begin())) {
        fail("the WAV header is wrong");
    }
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        const std::size_t at = dsl::CWavWriter::HEADER_SIZE + 2 * static_cast<std::size_t>(i);
        const std::uint16_t bits = static_cast<std::uint16_t>(output[i]);
        if (harness->readBack[at] != (bits & 0xFFu) || harness->readBack[at + 1] != (bits >> 8)) {
            fail("the WAV data differs from the rendered samples");
        }
    }
    const std::vector<std::string> entries = scratchEntries();
    if (entries.size() != 1 || entries[0] != "out.wav") {
        fail("a temporary file was left behind");
    }
    return 0;
}
