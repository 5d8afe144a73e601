#pragma once

// One oscillator rendering one second (SAMPLE_RATE float samples) of a sine, square,
// sawtooth or noise wave.
//
// The amplitude is a whole number 0..255 and is scaled by 1/255, so a full-scale wave
// spans -1.0..1.0. An optional amplitude envelope multiplies every sample by its value;
// an optional frequency envelope scales the frequency (in Hz, which is cycles per buffer)
// and is read at half speed, so only its first half second is ever used.

#include <cstdint>

#include "dsp/zeroed_buffer.h"

namespace dsl {

class CSampleGenerator {
public:
    enum Waveform : std::int8_t { SINE = 0, SQUARE = 1, SAWTOOTH = 2, NOISE = 3 };

    // Every noise generator starts from this seed, so all of them draw the same sequence.
    static constexpr std::uint32_t NOISE_SEED = 123467;
    // What generate reports for an invalid waveform, with the waveform's number.
    static constexpr const char* WRONG_WAVEFORM_MESSAGE = "CSampleGenerator::generate - wrong base form (%d).";

    CSampleGenerator();
    CSampleGenerator(const CSampleGenerator&) = delete;
    CSampleGenerator& operator=(const CSampleGenerator&) = delete;

    // Clears the parameters to a silent sine; the buffer keeps its values.
    void reset();
    // Renders the buffer and returns 1, or reports an invalid waveform and returns -1
    // leaving the buffer as it was. An envelope buffer is read only while its use flag is
    // set and must then hold SAMPLE_RATE values (and not be this generator's own buffer);
    // a null one counts as switched off.
    int generate(const float* amplitudeEnvelopeBuffer, const float* frequencyEnvelopeBuffer);
    // Makes the buffer all +0.0, what a reset generator renders, and keeps the parameters.
    void silence();

    // The rendered SAMPLE_RATE values. A silent generator's are the shared silentSecond(),
    // so the pointer can change with each generate.
    const float* getBuffer() const { return bufferIsSilent ? silentSecond() : buffer.get(); }
    int getLength() const { return length; }

    float amplitude = 0.0f;         // 0..255, a whole number when read from a description
    std::uint16_t frequency = 0;    // Hz
    std::int8_t waveform = SINE;    // 0..3 are valid; a description can hold up to 15
    std::int8_t amplitudeEnvelope = 0;
    std::int8_t frequencyEnvelope = 0;
    std::uint8_t useAmplitudeEnvelope = 0;
    std::uint8_t useFrequencyEnvelope = 0;

private:
    // Untouched until the first sound that is not silent is rendered.
    ZeroedArray<float> buffer;
    int length;
    // The sound is all +0.0 and getBuffer() is silentSecond(): silence never writes the
    // buffer, whatever it held before.
    bool bufferIsSilent = true;
};

} // namespace dsl
