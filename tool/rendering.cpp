/*
 * Both render calls get the renderer from one place, which makes it on first use, then size their
 * own output buffer to the fixed length the C interface fills. Problems reported during a call
 * come back through a C callback that appends them to the message list.
 */
#include "tool/rendering.h"

#include "dslsynth.h"

namespace dsltool {

namespace {

void collectMessage(void* context, const char* text)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

} // namespace

CRendering::~CRendering()
{
    dsl_renderer_free(renderer);
}

bool CRendering::makeRenderer()
{
    // Cleared ahead of everything that can fail, so the list holds messages of the current call
    // alone.
    messages.clear();
    if (renderer == nullptr) {
        renderer = dsl_renderer_new();
    }
    if (renderer == nullptr) {
        messages.emplace_back("the renderer could not be made: memory ran out");
        return false;
    }
    return true;
}

bool CRendering::renderSamples(const std::vector<std::uint8_t>& description)
{
    if (!makeRenderer()) {
        return false;
    }
    samples.resize(DSL_SAMPLE_RATE);
    // Reported problems do not fail the rendering by themselves; a non-zero status does.
    if (dsl_render(renderer, description.data(), description.size(), samples.data(), collectMessage, &messages) != 0) {
        messages.emplace_back("the renderer refused the description");
        return false;
    }
    return true;
}

bool CRendering::renderWav(const std::vector<std::uint8_t>& description)
{
    if (!makeRenderer()) {
        return false;
    }
    wav.resize(DSL_WAV_SIZE);
    if (dsl_render_wav(renderer, description.data(), description.size(), wav.data(), collectMessage, &messages) != 0) {
        messages.emplace_back("the renderer refused the description");
        return false;
    }
    return true;
}

} // namespace dsltool
