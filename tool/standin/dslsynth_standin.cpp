// STAND-IN, to be removed: the functions of dslsynth.h over dsl::CSample, built as the
// shared library libdslsynth_standin.so, so that dsltool reaches the renderer only through
// the C interface before the real libdslsynth.so is on main. When it is, delete
// tool/standin/ and link dsltool with dslsynth_shared instead.

#include "dslsynth.h"

#include "files/wav_writer.h"
#include "sample/sample.h"

#include <algorithm>
#include <new>

struct dsl_renderer {
    dsl::CSample sample;
};

namespace {

struct Forward {
    dsl_message_fn onMessage;
    void* context;
};

void forward(void* context, const char* text)
{
    const Forward* target = static_cast<const Forward*>(context);
    if (target->onMessage != nullptr) {
        target->onMessage(target->context, text);
    }
}

// Loads and renders; the samples are then at the sample's getOutput().
void renderDescription(dsl_renderer* renderer, const unsigned char* data, size_t size, dsl_message_fn onMessage,
    void* context)
{
    Forward target{onMessage, context};
    renderer->sample.setMessageHandler(forward, &target);
    renderer->sample.load(data, size);
    renderer->sample.render();
    renderer->sample.setMessageHandler(nullptr, nullptr);
}

} // namespace

// Only the C interface is exported from the library.
#pragma GCC visibility push(default)
extern "C" {

dsl_renderer* dsl_renderer_new(void)
{
    return new (std::nothrow) dsl_renderer();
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
    renderDescription(renderer, data, size, on_message, context);
    std::copy_n(renderer->sample.getOutput(), DSL_SAMPLE_RATE, samples);
    return 0;
}

int dsl_render_wav(dsl_renderer* renderer, const unsigned char* data, size_t size, unsigned char wav[DSL_WAV_SIZE],
    dsl_message_fn on_message, void* context)
{
    if (renderer == nullptr || wav == nullptr || (data == nullptr && size != 0)) {
        return -1;
    }
    renderDescription(renderer, data, size, on_message, context);
    const auto& header = dsl::CWavWriter::header();
    std::copy(header.begin(), header.end(), wav);
    const int16_t* samples = renderer->sample.getOutput();
    for (size_t i = 0; i < DSL_SAMPLE_RATE; ++i) {
        const auto bits = static_cast<uint16_t>(samples[i]);
        wav[header.size() + 2 * i] = static_cast<unsigned char>(bits & 0xFFu);
        wav[header.size() + 2 * i + 1] = static_cast<unsigned char>(bits >> 8);
    }
    return 0;
}

} // extern "C"
#pragma GCC visibility pop
