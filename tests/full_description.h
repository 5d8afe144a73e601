#pragma once

// A description that uses every part of the layout: eight envelopes, eight generators of
// all four waveforms with amplitude and frequency envelopes in varied combinations, and
// all three effects, so it is the longest one possible (122 bytes). It is written the way
// the writer writes (version 2, ignored bits clear), so saving it gives the same bytes.

#include "test_support.h"

namespace dsltest {

inline Bytes fullDescription()
{
    std::vector<Bytes> envelopes;
    for (int i = 0; i < 8; ++i) {
        const auto at = [i](int value) { return static_cast<std::uint8_t>(value + i); };
        envelopes.push_back({at(i * 2), at(10), 5, 20, 30, 40, at(i), static_cast<std::uint8_t>(255 - i * 10), at(100)});
    }
    std::vector<Bytes> generators;
    for (int i = 0; i < 8; ++i) {
        const bool amplitudeEnvelopeOn = i % 2 == 0;
        const bool frequencyEnvelopeOn = i % 3 == 0;
        const int form = (i % 4) | (amplitudeEnvelopeOn ? 0x40 : 0) | (frequencyEnvelopeOn ? 0x20 : 0);
        const int frequency = 100 + 397 * i;
        const int indices = (amplitudeEnvelopeOn ? i << 4 : 0) | (frequencyEnvelopeOn ? 7 - i : 0);
        generators.push_back({static_cast<std::uint8_t>(form), static_cast<std::uint8_t>(40 + 25 * i),
            static_cast<std::uint8_t>(frequency >> 8), static_cast<std::uint8_t>(frequency & 0xFF),
            static_cast<std::uint8_t>(indices)});
    }
    // Echo (gain, delay), waveshaper (threshold, level), filter (3000 Hz, resonance).
    const Bytes mixer{0x07, 100, 30, 200, 150, 0x0B, 0xB8, 200};
    return describe(envelopes, generators, mixer);
}

} // namespace dsltest
