#pragma once

// One sound: eight envelopes, eight generators and the mixer that sums them, rendering a
// description (description/description.h) into one second of 16-bit samples. Loading
// bytes reads them through the binary codec first, so parsing and rendering are separate
// steps. The object is large (about 3 MB with its buffers), so give it a home on the heap.

#include <array>
#include <cstddef>
#include <cstdint>

#include "description/binary_codec.h"
#include "description/description.h"
#include "files/replacing_file.h"
#include "mix/buffer_mixer.h"
#include "synth/envelope.h"
#include "synth/sample_generator.h"

namespace dsl {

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
    // Renders a description's envelopes and generators; its invalid waveforms are
    // reported. Returns 1.
    int load(const Description& description);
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

    // Where the problems found in a description go, each as its text alone: by default
    // (a null handler) to showError; a handler of the sample's own keeps them off the
    // process-wide one, so samples on separate threads report apart.
    using MessageHandler = void (*)(void* context, const char* text);
    void setMessageHandler(MessageHandler handler, void* context);

    // The description the sample holds, as save writes it.
    Description getDescription() const;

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
    // Writes the low 8 bits of value to outputFile; 1, or -1 when the write fails.
    int writeByte(int value);
    // Renders the description without reporting anything.
    void renderDescription(const Description& description);
    void renderGenerator(CSampleGenerator& generator, const GeneratorDescription& description);
    // Formats a problem's text and hands it to the handler.
    void report(const char* format, ...);
    void reportFindings(const Findings& findings);
    // The curve of an envelope, built first if this load has not built it yet; an index
    // past the envelopes the sample holds names a silent curve.
    const float* builtEnvelope(int index);

    std::array<CEnvelope, MAX_ENVELOPES> envelopes;
    int lastEnvelope = 0;  // 0..7: the sample holds lastEnvelope + 1 envelopes
    std::array<CSampleGenerator, MAX_GENERATORS> generators;
    int lastGenerator = 0; // 0..7
    // Stands for the generator records a description declares past the eighth, which the
    // mixer refuses: its buffer's address is the one the refusal names.
    CSampleGenerator spareGenerator;
    CReplacingFile outputFile;
    int version = 0;
    unsigned unbuiltEnvelopes = 0; // during a load, a bit for each envelope not built yet
    MessageHandler messageHandler = nullptr;
    void* messageContext = nullptr;
};

} // namespace dsl
