#pragma once

// The end of one sample's signal chain: sums up to eight borrowed one-second float
// buffers, runs the optional echo, resonant filter and waveshaper over the sum, in that
// order, and converts the result to signed 16-bit PCM (full scale +-32767).
//
// Both its buffers are allocated with the object, so mixing and converting allocate
// nothing, and neither is touched before its first mix.

#include <array>
#include <cstdint>

#include "dsp/dsp.h"
#include "dsp/zeroed_buffer.h"

namespace dsl {

class CBufferMixer {
public:
    static constexpr int MAX_INPUTS = 8;
    // What addBuffer reports for a refused buffer, with the number of inputs and the
    // buffer's address as an unsigned decimal (the whole pointer, however wide).
    static constexpr const char* REFUSED_BUFFER_MESSAGE = "CBufferMixer::addBuffer - wrong param (%d, %ju).";

    CBufferMixer();

    // Forgets the inputs and switches every effect off with zeroed settings.
    void reset();
    // Borrows a buffer of at least SAMPLE_RATE values (not the mix buffer itself) and
    // returns 1; reports a null buffer or a ninth one, registers nothing and returns -1.
    int addBuffer(const float* buffer);
    // Sums the inputs into the mix buffer, then runs the effects that are on.
    void mix();
    // Fills the output from the mix buffer; values that are not finite become 0.
    void convertTo16Bit();
    // The samples of the last conversion at full scale, -32767 or 32767: where the
    // conversion (or the echo before it) clips, and where a sound just reaches full scale.
    int getClippedCount() const { return clippedCount; }

    const float* getMixBuffer() const { return mixBuffer.get(); }
    float* getMixBuffer() { return mixBuffer.get(); }
    const std::int16_t* getOutput() const { return output.get(); }
    int getOutputLength() const { return outputLength; }
    // The output's size in bytes.
    int getOutputSize() const { return outputLength * 2; }
    int getInputCount() const { return inputCount; }

    // Effect settings, raw bytes from the description; each is scaled where it is used.
    std::uint8_t echoOn = 0;
    std::uint8_t echoGain = 0;        // feedback gain in 1/255
    std::uint8_t echoDelay = 0;       // delay in 1/255 of the buffer
    std::uint8_t shaperOn = 0;
    std::uint8_t shaperThreshold = 0; // in 1/255
    std::uint8_t shaperLevel = 0;     // in 1/255
    std::uint8_t filterOn = 0;
    std::uint16_t filterFrequency = 0; // centre frequency in Hz
    std::uint8_t filterResonance = 0;  // in 1/256, so it stays below 1

private:
    int inputCount = 0;
    int clippedCount = 0;
    std::array<const float*, MAX_INPUTS> inputs{};
    ZeroedArray<float> mixBuffer;
    int mixLength;
    ZeroedArray<std::int16_t> output;
    int outputLength;
};

} // namespace dsl
