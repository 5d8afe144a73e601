#pragma once

// A description that uses every part of the layout: eight envelopes, eight generators of
// all four waveforms with amplitude and frequency envelopes in varied combinations, and
// all three effects, so it is the longest one possible (122 bytes).

#include "test_support.h"

namespace dsltest {

// All three effects on: echo (gain 100, delay 30), shaper (threshold 200, level 150) and
// filter (3000 Hz, resonance 200).
inline dsl::EffectsDescription everyEffect()
{
    dsl::EffectsDescription effects;
    effects.echoOn = true;
    effects.echoGain = 100;
    effects.echoDelay = 30;
    effects.shaperOn = true;
    effects.shaperThreshold = 200;
    effects.shaperLevel = 150;
    effects.filterOn = true;
    effects.filterFrequency = 3000;
    effects.filterResonance = 200;
    return effects;
}

inline dsl::Description fullDescriptionValue()
{
    std::vector<dsl::EnvelopeDescription> envelopes;
    for (int i = 0; i < 8; ++i) {
        const auto at = [i](int value) { return static_cast<std::uint8_t>(value + i); };
        envelopes.push_back({{at(i * 2), at(10), 5, 20, 30, 40, at(i), static_cast<std::uint8_t>(255 - i * 10), at(100)}});
    }
    std::vector<dsl::GeneratorDescription> generators;
    for (int i = 0; i < 8; ++i) {
        generators.push_back(generator(i % 4, 40 + 25 * i, 100 + 397 * i, i % 2 == 0 ? i : NO_ENVELOPE,
            i % 3 == 0 ? 7 - i : NO_ENVELOPE));
    }
    return sound(envelopes, generators, everyEffect());
}

inline Bytes fullDescription()
{
    return bytesOf(fullDescriptionValue());
}

} // namespace dsltest
