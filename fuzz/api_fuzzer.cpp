// libFuzzer target for the C interface (dslsynth.h) as a caller in another language uses
// it: any bytes of any size, handed over exactly as long as they are, so that
// AddressSanitizer sees any read past them.
//
// Every input goes through dsl_render_wav on one renderer kept for the whole run, as a
// game keeps one, and must give the constant header, samples within -32767..32767 and
// only the two texts a description can raise. For one input in eight, picked by its
// bytes, a fresh renderer must give the same file and messages, dsl_render the same
// samples, and the calls the refusals their header promises: a NULL renderer, a NULL
// output, NULL data with a size, each refused with nothing written. NULL data of size 0
// must render as no bytes (checked once, as it does not depend on the input).

#include "dslsynth.h"
#include "files/wav_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t HEADER_SIZE = dsl::CWavWriter::HEADER_SIZE;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "api_fuzzer: %s\n", what);
    std::abort();
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void collect(void* context, const char* text)
{
    if (text == nullptr) {
        fail("a message without text");
    }
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The only two texts a description can raise.
void checkMessages(const std::vector<std::string>& messages)
{
    for (const std::string& text : messages) {
        if (!startsWith(text, "CSampleGenerator::generate - wrong base form (")
            && !startsWith(text, "CBufferMixer::addBuffer - wrong param (8, ")) {
            std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
            fail("unexpected message");
        }
    }
}

std::int16_t sampleAt(const std::vector<unsigned char>& wav, std::size_t index)
{
    const std::size_t at = HEADER_SIZE + 2 * index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(wav[at] | (wav[at + 1] << 8)));
}

std::uint32_t hashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

struct Harness {
    dsl_renderer* renderer = dsl_renderer_new();
    std::vector<unsigned char> wav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::vector<unsigned char> freshWav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(DSL_SAMPLE_RATE);
    std::vector<std::string> messages;
    std::vector<std::string> freshMessages;
};

Harness* harness = nullptr;

// The refusals of the header: -1 and nothing written.
void checkRefusals(const std::uint8_t* data, std::size_t size)
{
    Harness& h = *harness;
    std::vector<std::int16_t> untouched(DSL_SAMPLE_RATE, 0x5A5A);
    std::vector<unsigned char> untouchedWav(DSL_WAV_SIZE, 0x5A);
    const bool refused = dsl_render(nullptr, data, size, untouched.data(), collect, &h.freshMessages) == -1
        && dsl_render_wav(nullptr, data, size, untouchedWav.data(), collect, &h.freshMessages) == -1
        && dsl_render(h.renderer, data, size, nullptr, collect, &h.freshMessages) == -1
        && dsl_render_wav(h.renderer, data, size, nullptr, collect, &h.freshMessages) == -1
        && (size == 0
            || (dsl_render(h.renderer, nullptr, size, untouched.data(), collect, &h.freshMessages) == -1
                && dsl_render_wav(h.renderer, nullptr, size, untouchedWav.data(), collect, &h.freshMessages) == -1));
    if (!refused) {
        fail("a call the header refuses was not refused");
    }
    if (std::any_of(untouched.begin(), untouched.end(), [](std::int16_t s) { return s != 0x5A5A; })
        || std::any_of(untouchedWav.begin(), untouchedWav.end(), [](unsigned char b) { return b != 0x5A; })
        || !h.freshMessages.empty()) {
        fail("a refused call wrote something");
    }
}

// No bytes at all, given as NULL, render as an empty array does.
void checkNoBytes()
{
    Harness& h = *harness;
    std::vector<std::string> nullMessages;
    std::vector<std::string> emptyMessages;
    const unsigned char nothing = 0;
    if (dsl_render_wav(h.renderer, nullptr, 0, h.wav.data(), collect, &nullMessages) != 0
        || dsl_render_wav(h.renderer, &nothing, 0, h.freshWav.data(), collect, &emptyMessages) != 0
        || h.freshWav != h.wav || nullMessages != emptyMessages) {
        fail("NULL data of size 0 does not render as no bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new Harness();
    if (harness->renderer == nullptr || dsl_version() == nullptr) {
        fail("no renderer");
    }
    dsl_renderer_free(nullptr);
    checkNoBytes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Harness& h = *harness;
    h.messages.clear();
    if (dsl_render_wav(h.renderer, data, size, h.wav.data(), collect, &h.messages) != 0) {
        fail("dsl_render_wav refused an input");
    }
    const auto& header = dsl::CWavWriter::header();
    if (!std::equal(header.begin(), header.end(), h.wav.begin())) {
        fail("the WAV header is wrong");
    }
    for (std::size_t i = 0; i < DSL_SAMPLE_RATE; ++i) {
        const std::int16_t sample = sampleAt(h.wav, i);
        if (sample < -32767 || sample > 32767) {
            fail("sample outside -32767..32767");
        }
    }
    checkMessages(h.messages);

    if ((hashOf(data, size) & 7u) != 0) {
        return 0;
    }
    // A fresh renderer, and dsl_render on the kept one, against the kept one's file.
    dsl_renderer* fresh = dsl_renderer_new();
    if (fresh == nullptr) {
        fail("no fresh renderer");
    }
    h.freshMessages.clear();
    if (dsl_render_wav(fresh, data, size, h.freshWav.data(), collect, &h.freshMessages) != 0) {
        fail("a fresh renderer refused an input");
    }
    dsl_renderer_free(fresh);
    if (h.freshWav != h.wav || h.freshMessages != h.messages) {
        fail("a reused renderer renders differently from a fresh one");
    }
    h.freshMessages.clear();
    if (dsl_render(h.renderer, data, size, h.samples.data(), collect, &h.freshMessages) != 0
        || h.freshMessages != h.messages) {
        fail("dsl_render refused an input or said something else");
    }
    for (std::size_t i = 0; i < DSL_SAMPLE_RATE; ++i) {
        if (h.samples[i] != sampleAt(h.wav, i)) {
            fail("dsl_render and dsl_render_wav give different samples");
        }
    }
    if (dsl_render(h.renderer, data, size, h.samples.data(), nullptr, nullptr) != 0) {
        fail("dsl_render refused a NULL message function");
    }
    h.freshMessages.clear();
    checkRefusals(data, size);
    return 0;
}
