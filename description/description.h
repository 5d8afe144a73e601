#pragma once

// What one sound description says, as plain values: up to eight envelopes (nine bytes
// each: six durations in 1/255 s, three levels 0..255), up to eight generators (a
// waveform, an amplitude 0..255, a frequency in Hz and the envelopes that shape them) and
// the effects that are on with their settings. No synthesis: this is the value the
// codecs read and write, the renderer renders and the tools edit.

#include <array>
#include <cstdint>

namespace dsl {

constexpr int MAX_ENVELOPES = 8;
constexpr int MAX_GENERATORS = 8;
constexpr int ENVELOPE_PARAM_COUNT = 9;
// The version whose descriptions carry an effects section; the writer always writes it.
constexpr int EFFECTS_VERSION = 2;

struct EnvelopeDescription {
    // Indexed like CEnvelope::Param: delay, attack, hold, decay, sustain, release (1/255 s),
    // base, peak and sustain level (0..255).
    std::array<std::uint8_t, ENVELOPE_PARAM_COUNT> params{};
};

struct GeneratorDescription {
    enum Waveform : std::uint8_t { SINE = 0, SQUARE = 1, SAWTOOTH = 2, NOISE = 3 };
    static constexpr std::uint8_t LAST_VALID_WAVEFORM = NOISE;

    std::uint8_t waveform = SINE;    // 0..15 as read; 4..15 render silence and are reported
    std::uint8_t amplitude = 0;      // 0..255, full scale at 255
    std::uint16_t frequency = 0;     // Hz
    bool useAmplitudeEnvelope = false;
    bool useFrequencyEnvelope = false;
    std::uint8_t amplitudeEnvelope = 0; // 0..15, 0 while switched off; 8..15 read as silence
    std::uint8_t frequencyEnvelope = 0; // 0..15, 0 while switched off; 8..15 read as zeros

    bool hasValidWaveform() const { return waveform <= LAST_VALID_WAVEFORM; }
};

// Raw bytes, scaled where they are used: gains, levels and thresholds in 1/255, the delay
// in 1/255 of a second, the resonance in 1/256.
struct EffectsDescription {
    bool echoOn = false;
    std::uint8_t echoGain = 0;
    std::uint8_t echoDelay = 0;
    bool shaperOn = false;
    std::uint8_t shaperThreshold = 0;
    std::uint8_t shaperLevel = 0;
    bool filterOn = false;
    std::uint16_t filterFrequency = 0; // Hz
    std::uint8_t filterResonance = 0;
};

struct Description {
    int version = EFFECTS_VERSION; // the first byte as read, 0..255; only 2 has effects
    int lastEnvelope = 0;          // 0..7: envelopes[0..lastEnvelope] are used
    int lastGenerator = 0;         // 0..7: generators[0..lastGenerator] are used
    std::array<EnvelopeDescription, MAX_ENVELOPES> envelopes{};
    std::array<GeneratorDescription, MAX_GENERATORS> generators{};
    EffectsDescription effects{};

    int envelopeCount() const { return lastEnvelope + 1; }
    int generatorCount() const { return lastGenerator + 1; }
};

bool operator==(const EnvelopeDescription& a, const EnvelopeDescription& b);
bool operator==(const GeneratorDescription& a, const GeneratorDescription& b);
bool operator==(const EffectsDescription& a, const EffectsDescription& b);
// Every field equal, the unused envelopes and generators included.
bool operator==(const Description& a, const Description& b);
inline bool operator!=(const Description& a, const Description& b) { return !(a == b); }

} // namespace dsl
