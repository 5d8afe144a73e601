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
#include "files/wav_writer.h"
#include "sample/sample.h"

#include <algorithm>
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
};

namespace {

void forwardMessage(void* renderer, const char* text)
{
    const dsl_renderer& owner = *static_cast<const dsl_renderer*>(renderer);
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
    } catch (const std::bad_alloc&) {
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
    renderInto(*renderer, data, size, on_message, context);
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
    renderInto(*renderer, data, size, on_message, context);
    dsl::CWavWriter::assemble(renderer->sample.getOutput(), renderer->sample.getOutputSize(), wav);
    return 0;
}

const char* dsl_version(void)
{
    return DSL_VERSION_STRING;
}

} // extern "C"
