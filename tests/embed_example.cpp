// Renders a sound description held in memory and writes it to standard output as raw
// mono 16-bit little-endian PCM at 44100 Hz: ./embed_example | aplay -f S16_LE -r 44100
#include "sample/sample.h"

#include <cstdint>
#include <cstdio>
#include <memory>

int main()
{
    // A full-scale 440 Hz sine: version 2, one envelope (all zeros), one generator
    // (sine, amplitude 255, frequency 0x01B8 Hz, no envelopes), no effects.
    static const unsigned char description[] = {
        0x02, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0xFF, 0x01, 0xB8, 0x00,
        0x00,
    };

    // A sample is large: keep it on the heap, and reuse it for every sound.
    auto sample = std::make_unique<dsl::CSample>();
    sample->load(description, sizeof description);
    sample->render();

    const std::int16_t* samples = sample->getOutput();
    for (int i = 0; i < sample->getOutputLength(); ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        std::putchar(bits & 0xFF);
        std::putchar(bits >> 8);
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}
