#pragma once

// One sound: eight envelopes, eight generators and the mixer that sums them, loaded from
// a sample description (a packed byte sequence of 16 to 122 bytes in normal use).
//
// Layout, big-endian: version; counts (last envelope index << 4 | last generator index);
// nine bytes per envelope; five per generator; for version 2 a mixer flags byte and the
// settings of each effect that is on. The object is large (about 440 kB with its
// buffers), so give it a home on the heap.

#include <array>
#include <cstddef>
#include <cstdint>

#include "files/replacing_file.h"
#include "mix/buffer_mixer.h"
#include "synth/envelope.h"
#include "synth/sample_generator.h"

namespace dsl {

constexpr int MAX_ENVELOPES = 8;
constexpr int MAX_GENERATORS = 8;
// The most the loader ever reads: sixteen envelope and generator records (a counts byte
// of 0xFF) and every effect.
constexpr std::size_t LONGEST_LAYOUT = 2 + 16 * 9 + 16 * 5 + 1 + 7;

class CSample {
public:
    CSample();
    CSample(const CSample&) = delete;
    CSample& operator=(const CSample&) = delete;

    // Returns to one silent envelope and one silent generator, every buffer rendered.
    int reset();
    // Loads a description whose layout lies wholly in memory (at most LONGEST_LAYOUT bytes
    // are read) and renders its envelopes and generators. Returns 1.
    int load(const unsigned char* data);
    // Like load(data), but reads nothing outside [data, data + size): bytes the layout
    // declares past the end read as zero. Returns 1.
    int load(const unsigned char* data, std::size_t size);
    // Mixes, runs the effects and converts to 16 bits; the result is then at getOutput().
    void render();
    // Writes the sample as a version-2 description and returns 1, or -1 when the file
    // cannot be created or written. The target is replaced only by a complete file.
    int save(const char* path);

    // The rendered samples, owned by the sample and rewritten by the next load and render.
    const std::int16_t* getOutput() const { return mixer.getOutput(); }
    // In bytes.
    int getOutputSize() const { return mixer.getOutputSize(); }
    // In samples: always SAMPLE_RATE, one second.
    int getOutputLength() const { return mixer.getOutputLength(); }

    // Sets the index of the last envelope and of the last generator the sample holds
    // (0..7 each) for a caller that builds a sample field by field; returns 1, or -1 and
    // changes nothing when either is out of range.
    int setCounts(int lastEnvelopeIndex, int lastGeneratorIndex);

    int getLastEnvelope() const { return lastEnvelope; }
    int getLastGenerator() const { return lastGenerator; }
    int getVersion() const { return version; }
    CEnvelope& envelope(int index) { return envelopes[static_cast<std::size_t>(index)]; }
    CSampleGenerator& generator(int index) { return generators[static_cast<std::size_t>(index)]; }

    CBufferMixer mixer;

private:
    // Resets every parameter as reset() does, without rendering any buffer.
    void resetParameters();
    // The byte at the cursor, or 0 past the end of the data.
    std::uint8_t readByte();
    // Writes the low 8 bits of value to outputFile; 1, or -1 when the write fails.
    int writeByte(int value);
    void readGenerator(CSampleGenerator& generator);
    // The curve of an envelope, built first if this load has not built it yet; an index
    // past the envelopes the sample holds names a silent curve.
    const float* builtEnvelope(int index);

    std::array<CEnvelope, MAX_ENVELOPES> envelopes;
    int lastEnvelope = 0;  // 0..7: the sample holds lastEnvelope + 1 envelopes
    std::array<CSampleGenerator, MAX_GENERATORS> generators;
    int lastGenerator = 0; // 0..7
    // Renders the generator records a description declares past the eighth, so that the
    // mixer can refuse them with its own message.
    CSampleGenerator spareGenerator;
    CReplacingFile outputFile;
    int version = 0;
    unsigned unbuiltEnvelopes = 0; // during a load, a bit for each envelope not built yet
    const unsigned char* cursor = nullptr;
    const unsigned char* end = nullptr;
};

} // namespace dsl
