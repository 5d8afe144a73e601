#pragma once

// Renders descriptions through the C interface of libdslsynth.so (dslsynth.h), the only
// way dsltool reaches the synthesis: dsltool itself holds no envelope, oscillator or mixer
// code. The renderer (its buffers, about 3 MB) is made on the first rendering and kept,
// so a command that only reads and writes descriptions never allocates it.

#include <cstdint>
#include <string>
#include <vector>

struct dsl_renderer;

namespace dsltool {

class CRendering {
public:
    CRendering() = default;
    CRendering(const CRendering&) = delete;
    CRendering& operator=(const CRendering&) = delete;
    ~CRendering();

    // Renders the bytes as dslrender renders a file of them. False when the renderer
    // cannot be made (memory ran out) or fails; the messages then say why.
    bool renderSamples(const std::vector<std::uint8_t>& description);
    // The same, as the bytes of the WAV file dslrender writes.
    bool renderWav(const std::vector<std::uint8_t>& description);

    // DSL_SAMPLE_RATE samples of the last renderSamples.
    const std::vector<std::int16_t>& getSamples() const { return samples; }
    // DSL_WAV_SIZE bytes of the last renderWav.
    const std::vector<unsigned char>& getWav() const { return wav; }
    // The problems the renderer reported in the last rendering, each the text dslrender
    // shows after "Read it: ".
    const std::vector<std::string>& getMessages() const { return messages; }

private:
    bool makeRenderer();

    dsl_renderer* renderer = nullptr;
    std::vector<std::int16_t> samples;
    std::vector<unsigned char> wav;
    std::vector<std::string> messages;
};

} // namespace dsltool
