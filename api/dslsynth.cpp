// The C interface over CSample: each renderer is one sample of its own, with its own
// message handler, so renderers share nothing and a rendering touches nothing global.

// The interface's functions are the only symbols the shared library exports (its version
// script, api/dslsynth.map, makes every other one local). They are marked visible here as
// well, so that they stay exported when the library is compiled with hidden visibility (a
// parent project's CMAKE_CXX_VISIBILITY_PRESET, say); the public header needs no attribute.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
#include "api/dslsynth.h"
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#include "description/binary_codec.h"
#include "dsp/dsp.h"
#include "dsp/show_error.h"
#include "files/wav_writer.h"
#include "sample/sample.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#ifndef DSL_VERSION_STRING
#error "DSL_VERSION_STRING must be defined by the build"
#endif

static_assert(DSL_SAMPLE_RATE == dsl::SAMPLE_RATE, "one rendering is one second");
static_assert(DSL_WAV_SIZE == dsl::CWavWriter::FILE_SIZE, "the WAV file is the header and one second of samples");

struct dsl_renderer {
    dsl::CSample sample;
    // Where the current call sends the sample's messages; null drops them.
    dsl_message_fn onMessage = nullptr;
    void* context = nullptr;
    // The findings of the last rendering, each with the message the loader gave for it.
    // Fixed in size, so that rendering still allocates nothing.
    dsl::Findings findings;
    std::array<std::array<char, dsl::ERROR_TEXT_SIZE>, dsl::Findings::CAPACITY> findingTexts{};
    std::size_t nextReported = 0; // where the next message's finding is looked for
};

static_assert(DSL_FINDING_UNKNOWN_WAVEFORM == static_cast<int>(dsl::Finding::Kind::UNKNOWN_WAVEFORM)
        && DSL_FINDING_EXTRA_ENVELOPE == static_cast<int>(dsl::Finding::Kind::EXTRA_ENVELOPE)
        && DSL_FINDING_EXTRA_GENERATOR == static_cast<int>(dsl::Finding::Kind::EXTRA_GENERATOR)
        && DSL_FINDING_LINK_PAST_EIGHT == static_cast<int>(dsl::Finding::Kind::LINK_PAST_EIGHT)
        && DSL_FINDING_SHORT_DATA == static_cast<int>(dsl::Finding::Kind::SHORT_DATA)
        && DSL_FINDING_TRAILING_BYTES == static_cast<int>(dsl::Finding::Kind::TRAILING_BYTES),
    "the C interface numbers the findings as the codec does");

namespace {

// The loader reports the findings of these kinds, one message each, in the order of the
// findings; the others it renders without a word.
bool isReported(const dsl::Finding& finding)
{
    return finding.kind == dsl::Finding::Kind::UNKNOWN_WAVEFORM || finding.kind == dsl::Finding::Kind::EXTRA_GENERATOR;
}

void forwardMessage(void* renderer, const char* text)
{
    dsl_renderer& owner = *static_cast<dsl_renderer*>(renderer);
    const std::size_t count = owner.findings.size();
    while (owner.nextReported < count && !isReported(owner.findings.begin()[owner.nextReported])) {
        ++owner.nextReported;
    }
    if (owner.nextReported < count) {
        std::array<char, dsl::ERROR_TEXT_SIZE>& slot = owner.findingTexts[owner.nextReported++];
        std::strncpy(slot.data(), text, slot.size() - 1);
        slot.back() = '\0';
    }
    if (owner.onMessage != nullptr) {
        owner.onMessage(owner.context, text);
    }
}

// Loads and renders the bytes; the result is at the sample's getOutput().
void renderInto(dsl_renderer& renderer, const unsigned char* data, std::size_t size, dsl_message_fn onMessage,
    void* context)
{
    renderer.onMessage = onMessage;
    renderer.context = context;
    // The same reading the loader makes of the same bytes, for its findings.
    renderer.findings = dsl::decodeDescription(data, size).findings;
    for (std::array<char, dsl::ERROR_TEXT_SIZE>& text : renderer.findingTexts) {
        text[0] = '\0';
    }
    renderer.nextReported = 0;
    renderer.sample.load(data, size);
    renderer.onMessage = nullptr;
    renderer.context = nullptr;
    renderer.sample.render();
}

} // namespace

extern "C" {

dsl_renderer* dsl_renderer_new(void)
{
    dsl_renderer* renderer = nullptr;
    try {
        renderer = new dsl_renderer;
    } catch (...) {
        return nullptr;
    }
    // Set once, before the renderer is handed out: a problem never reaches the process's
    // showError handler.
    renderer->sample.setMessageHandler(forwardMessage, renderer);
    return renderer;
}

void dsl_renderer_free(dsl_renderer* renderer)
{
    delete renderer;
}

int dsl_render(dsl_renderer* renderer, const unsigned char* data, size_t size, int16_t samples[DSL_SAMPLE_RATE],
    dsl_message_fn on_message, void* context)
{
    if (renderer == nullptr || samples == nullptr || (data == nullptr && size != 0)) {
        return -1;
    }
    try {
        renderInto(*renderer, data, size, on_message, context);
    } catch (...) {
        return -1;
    }
    const std::int16_t* output = renderer->sample.getOutput();
    std::copy(output, output + DSL_SAMPLE_RATE, samples);
    return 0;
}

int dsl_render_wav(dsl_renderer* renderer, const unsigned char* data, size_t size, unsigned char wav[DSL_WAV_SIZE],
    dsl_message_fn on_message, void* context)
{
    if (renderer == nullptr || wav == nullptr || (data == nullptr && size != 0)) {
        return -1;
    }
    try {
        renderInto(*renderer, data, size, on_message, context);
    } catch (...) {
        return -1;
    }
    dsl::CWavWriter::assemble(renderer->sample.getOutput(), renderer->sample.getOutputSize(), wav);
    return 0;
}

const char* dsl_version(void)
{
    return DSL_VERSION_STRING;
}

size_t dsl_renderer_finding_count(const dsl_renderer* renderer)
{
    return renderer != nullptr ? renderer->findings.size() : 0;
}

int dsl_renderer_finding(const dsl_renderer* renderer, size_t index, dsl_finding* finding)
{
    if (renderer == nullptr || finding == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    if (index >= renderer->findings.size()) {
        return DSL_ERROR_RANGE;
    }
    const dsl::Finding& found = renderer->findings.begin()[index];
    *finding = dsl_finding{static_cast<int>(found.kind), found.index, found.value, renderer->findingTexts[index].data()};
    return DSL_OK;
}

} // extern "C"
