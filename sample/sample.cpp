/*
 * Turns a description into generator buffers registered with the mixer, and turns the held fields
 * back into a description for saving. Byte and struct loads both go through renderDescription(),
 * which resets the parameters, builds envelopes as generators need them and sets the effects last.
 * Problems in the description are reported after that. Loading makes no 16-bit output by itself:
 * render() must follow it, while save() needs only the fields.
 */
#include "sample/sample.h"

#include "dsp/dsp.h"
#include "dsp/show_error.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace dsl {

namespace {

// What an envelope index past the sample's eight envelopes reads: silence.
const float silentEnvelope[SAMPLE_RATE] = {};

} // namespace

CSample::CSample()
{
    reset();
}

int CSample::reset()
{
    resetParameters();
    for (CEnvelope& each : envelopes) {
        each.build();
    }
    // With the parameters just reset, generate() takes its shortcut for a sine of zero frequency
    // and amplitude and marks the buffer silent, drawing nothing.
    for (CSampleGenerator& each : generators) {
        each.generate(nullptr, nullptr);
    }
    return 1;
}

// Leaves the envelope and generator buffers, the version and the message handler as they were, so
// the caller must rebuild the buffers afterwards or they keep the previous sound.
void CSample::resetParameters()
{
    lastGenerator = 0;
    lastEnvelope = 0;
    for (CEnvelope& each : envelopes) {
        each.reset();
    }
    for (CSampleGenerator& each : generators) {
        each.reset();
    }
    mixer.reset();
}

int CSample::load(const unsigned char* data)
{
    return load(data, LONGEST_LAYOUT);
}

int CSample::load(const unsigned char* data, std::size_t size)
{
    const DecodedDescription decoded = decodeDescription(data, size);
    // Rendering comes before reporting because a refusal message quotes the mixer's input count,
    // which is right only once this load's buffers have been added.
    renderDescription(decoded.description);
    reportFindings(decoded.findings);
    return 1;
}

int CSample::load(const Description& description)
{
    renderDescription(description);
    for (int i = 0; i <= lastGenerator; ++i) {
        const GeneratorDescription& generator = description.generators[static_cast<std::size_t>(i)];
        if (!generator.hasValidWaveform()) {
            report(CSampleGenerator::WRONG_WAVEFORM_MESSAGE, static_cast<int>(generator.waveform));
        }
    }
    return 1;
}

void CSample::renderDescription(const Description& description)
{
    // The result is that of reset() and then loading, but a buffer that this description
    // renders is not first rendered silent: building and generating overwrite every value.
    resetParameters();
    version = description.version;
    // These are inclusive indices, not counts: 9 becomes 7 and -3 becomes 0, so at least one
    // envelope and one generator are held.
    lastEnvelope = std::clamp(description.lastEnvelope, 0, MAX_ENVELOPES - 1);
    lastGenerator = std::clamp(description.lastGenerator, 0, MAX_GENERATORS - 1);
    for (int i = 0; i <= lastEnvelope; ++i) {
        envelopes[static_cast<std::size_t>(i)].params = description.envelopes[static_cast<std::size_t>(i)].params;
    }
    // Each envelope is built just before the first generator that reads it, while its
    // curve is still in the cache for that generator; the curves do not depend on each
    // other, so the order they are built in changes nothing.
    unbuiltEnvelopes = (1u << MAX_ENVELOPES) - 1;

    mixer.reset();
    for (int i = 0; i <= lastGenerator; ++i) {
        CSampleGenerator& target = generators[static_cast<std::size_t>(i)];
        renderGenerator(target, description.generators[static_cast<std::size_t>(i)]);
        mixer.addBuffer(target.getBuffer());
    }
    for (int i = lastGenerator + 1; i < MAX_GENERATORS; ++i) {
        // Their parameters are still the reset ones, so this only marks them silent, replacing
        // sound from an earlier load; they are not added to the mixer.
        generators[static_cast<std::size_t>(i)].generate(nullptr, nullptr);
    }
    // Those no generator reads (past the last one they are silent).
    for (int i = 0; i < MAX_ENVELOPES; ++i) {
        builtEnvelope(i);
    }

    const EffectsDescription& effects = description.effects;
    // Any other version keeps the effect settings that the mixer's reset left, whatever the
    // description carries. The parameters of a switched-off effect are not copied either, so
    // getDescription() will not return them.
    if (version == EFFECTS_VERSION) {
        mixer.echoOn = effects.echoOn ? 1 : 0;
        mixer.shaperOn = effects.shaperOn ? 1 : 0;
        mixer.filterOn = effects.filterOn ? 1 : 0;
        if (effects.echoOn) {
            mixer.echoGain = effects.echoGain;
            mixer.echoDelay = effects.echoDelay;
        }
        if (effects.shaperOn) {
            mixer.shaperThreshold = effects.shaperThreshold;
            mixer.shaperLevel = effects.shaperLevel;
        }
        if (effects.filterOn) {
            mixer.filterFrequency = effects.filterFrequency;
            mixer.filterResonance = effects.filterResonance;
        }
    }
}

void CSample::renderGenerator(CSampleGenerator& target, const GeneratorDescription& description)
{
    target.waveform = static_cast<std::int8_t>(description.waveform);
    target.useAmplitudeEnvelope = description.useAmplitudeEnvelope ? 1 : 0;
    target.useFrequencyEnvelope = description.useFrequencyEnvelope ? 1 : 0;
    target.amplitude = static_cast<float>(description.amplitude);
    target.frequency = description.frequency;
    // An unused envelope's index is stored as 0. One in use is kept even when out of range: index
    // 9 gets the silent curve from builtEnvelope(), which scales the whole sound to 0.
    target.amplitudeEnvelope = static_cast<std::int8_t>(description.useAmplitudeEnvelope ? description.amplitudeEnvelope : 0);
    target.frequencyEnvelope = static_cast<std::int8_t>(description.useFrequencyEnvelope ? description.frequencyEnvelope : 0);
    // This test must precede generate(), which would send its own message to showError, past the
    // sample's handler, and leave the buffer's old contents in place.
    if (!description.hasValidWaveform()) {
        // An invalid waveform renders nothing: the generator is silent, as after reset().
        // The caller reports it.
        target.silence();
        return;
    }
    // A null pointer means a constant factor of 1. If both envelopes share an index, the second
    // lookup finds the curve already built.
    target.generate(target.useAmplitudeEnvelope != 0 ? builtEnvelope(target.amplitudeEnvelope) : nullptr,
        target.useFrequencyEnvelope != 0 ? builtEnvelope(target.frequencyEnvelope) : nullptr);
}

void CSample::reportFindings(const Findings& findings)
{
    for (const Finding& each : findings) {
        if (each.kind == Finding::Kind::UNKNOWN_WAVEFORM) {
            report(CSampleGenerator::WRONG_WAVEFORM_MESSAGE, each.value);
        } else if (each.kind == Finding::Kind::EXTRA_GENERATOR) {
            // The mixer is full: it refuses this generator as it refuses any ninth buffer.
            report(CBufferMixer::REFUSED_BUFFER_MESSAGE, mixer.getInputCount(),
                static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(spareGenerator.getBuffer())));
        }
    }
}

void CSample::report(const char* format, ...)
{
    char text[ERROR_TEXT_SIZE];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf always terminates and never writes past the buffer; a longer text is cut.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (messageHandler != nullptr) {
        messageHandler(messageContext, text);
    } else {
        // The text is already formatted, so it goes through %s; a percent sign in it would
        // otherwise be read as a conversion.
        showError("%s", text);
    }
}

void CSample::setMessageHandler(MessageHandler handler, void* context)
{
    messageHandler = handler;
    messageContext = context;
}

// Reads the live fields, not the description last loaded, so edits made through envelope(),
// generator() or mixer appear even if nothing was rendered since. All eight slots are copied,
// including those past the last index.
Description CSample::getDescription() const
{
    Description description;
    description.version = version;
    description.lastEnvelope = lastEnvelope;
    description.lastGenerator = lastGenerator;
    for (int i = 0; i < MAX_ENVELOPES; ++i) {
        description.envelopes[static_cast<std::size_t>(i)].params = envelopes[static_cast<std::size_t>(i)].params;
    }
    // The low bits of each field, as the writer has always written them.
    constexpr int NIBBLE_MASK = 0x0F;
    constexpr int BYTE_MASK = 0xFF;
    for (int i = 0; i < MAX_GENERATORS; ++i) {
        const CSampleGenerator& from = generators[static_cast<std::size_t>(i)];
        GeneratorDescription& to = description.generators[static_cast<std::size_t>(i)];
        to.waveform = static_cast<std::uint8_t>(from.waveform & NIBBLE_MASK);
        // The fraction is cut before the mask: 300.7 becomes 300 and then 44, so amplitudes above
        // 255 wrap.
        to.amplitude = static_cast<std::uint8_t>(truncateToInt32(static_cast<double>(from.amplitude)) & BYTE_MASK);
        to.frequency = from.frequency;
        to.useAmplitudeEnvelope = from.useAmplitudeEnvelope != 0;
        to.useFrequencyEnvelope = from.useFrequencyEnvelope != 0;
        to.amplitudeEnvelope = static_cast<std::uint8_t>(from.amplitudeEnvelope & NIBBLE_MASK);
        to.frequencyEnvelope = static_cast<std::uint8_t>(from.frequencyEnvelope & NIBBLE_MASK);
    }
    EffectsDescription& effects = description.effects;
    effects.echoOn = mixer.echoOn != 0;
    effects.echoGain = mixer.echoGain;
    effects.echoDelay = mixer.echoDelay;
    effects.shaperOn = mixer.shaperOn != 0;
    effects.shaperThreshold = mixer.shaperThreshold;
    effects.shaperLevel = mixer.shaperLevel;
    effects.filterOn = mixer.filterOn != 0;
    effects.filterFrequency = mixer.filterFrequency;
    effects.filterResonance = mixer.filterResonance;
    return description;
}

int CSample::setCounts(int lastEnvelopeIndex, int lastGeneratorIndex)
{
    if (lastEnvelopeIndex < 0 || lastEnvelopeIndex >= MAX_ENVELOPES || lastGeneratorIndex < 0
        || lastGeneratorIndex >= MAX_GENERATORS) {
        return -1;
    }
    // Only the two indices change: nothing is rendered and the mixer's inputs stay as they are, so
    // the caller must see to both.
    lastEnvelope = lastEnvelopeIndex;
    lastGenerator = lastGeneratorIndex;
    return 1;
}

void CSample::render()
{
    mixer.mix();
    mixer.convertTo16Bit();
}

int CSample::save(const char* path)
{
    if (path == nullptr || !outputFile.open(path)) {
        return -1;
    }
    // Stops at the first failed byte: a partial description must never replace a file.
    for (const std::uint8_t byte : encodeDescription(getDescription())) {
        if (writeByte(byte) != 1) {
            outputFile.abandon();
            return -1;
        }
    }
    // The target is replaced only here, and any result but DONE counts as a failed save.
    return outputFile.commit() == CReplacingFile::CommitResult::DONE ? 1 : -1;
}

int CSample::writeByte(int value)
{
    const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
    return outputFile.write(&byte, 1) ? 1 : -1;
}

const float* CSample::builtEnvelope(int index)
{
    if (index < 0 || index >= MAX_ENVELOPES) {
        return silentEnvelope;
    }
    CEnvelope& envelope = envelopes[static_cast<std::size_t>(index)];
    // One bit stands for each envelope: index 3 tests the value 8, and clearing it turns 255 into
    // 247, so later readers in the same load reuse the curve.
    const unsigned bit = 1u << index;
    if ((unbuiltEnvelopes & bit) != 0) {
        envelope.build();
        unbuiltEnvelopes &= ~bit;
    }
    return envelope.getBuffer();
}

} // namespace dsl
