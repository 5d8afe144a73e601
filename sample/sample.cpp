#include "sample/sample.h"

#include "dsp/dsp.h"

#include <algorithm>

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
    for (CSampleGenerator& each : generators) {
        each.generate(nullptr, nullptr);
    }
    return 1;
}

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
    // The result is that of reset() and then loading, but a buffer that this description
    // renders is not first rendered silent: building and generating overwrite every value.
    resetParameters();
    cursor = data;
    end = data != nullptr ? data + size : data;

    version = readByte();
    const std::uint8_t counts = readByte();
    // Every record the counts declare is consumed, so the rest of the layout stays in
    // step even when a description declares more than the sample holds.
    const int envelopeCount = (counts >> 4) + 1;
    const int generatorCount = (counts & 0x0F) + 1;
    lastEnvelope = std::min(envelopeCount, MAX_ENVELOPES) - 1;
    lastGenerator = std::min(generatorCount, MAX_GENERATORS) - 1;

    for (int i = 0; i < envelopeCount; ++i) {
        std::array<std::uint8_t, CEnvelope::PARAM_COUNT> params{};
        for (std::uint8_t& each : params) {
            each = readByte();
        }
        if (i < MAX_ENVELOPES) {
            envelopes[static_cast<std::size_t>(i)].params = params;
        }
    }
    // Each envelope is built just before the first generator that reads it, while its
    // curve is still in the cache for that generator; the curves do not depend on each
    // other, so the order they are built in changes nothing.
    unbuiltEnvelopes = (1u << MAX_ENVELOPES) - 1;

    mixer.reset();
    for (int i = 0; i < generatorCount; ++i) {
        CSampleGenerator& target = i < MAX_GENERATORS ? generators[static_cast<std::size_t>(i)] : spareGenerator;
        readGenerator(target);
        mixer.addBuffer(target.getBuffer());
    }
    for (int i = lastGenerator + 1; i < MAX_GENERATORS; ++i) {
        generators[static_cast<std::size_t>(i)].generate(nullptr, nullptr);
    }
    // Those no generator reads (past the last one they are silent).
    for (int i = 0; i < MAX_ENVELOPES; ++i) {
        builtEnvelope(i);
    }

    if (version == 2) {
        const std::uint8_t flags = readByte();
        mixer.echoOn = (flags & 4) != 0 ? 1 : 0;
        mixer.shaperOn = (flags & 2) != 0 ? 1 : 0;
        mixer.filterOn = flags & 1;
        if (mixer.echoOn != 0) {
            mixer.echoGain = readByte();
            mixer.echoDelay = readByte();
        }
        if (mixer.shaperOn != 0) {
            mixer.shaperThreshold = readByte();
            mixer.shaperLevel = readByte();
        }
        if (mixer.filterOn != 0) {
            const std::uint8_t high = readByte();
            const std::uint8_t low = readByte();
            mixer.filterFrequency = static_cast<std::uint16_t>((high << 8) | low);
            mixer.filterResonance = readByte();
        }
    }
    return 1;
}

int CSample::setCounts(int lastEnvelopeIndex, int lastGeneratorIndex)
{
    if (lastEnvelopeIndex < 0 || lastEnvelopeIndex >= MAX_ENVELOPES || lastGeneratorIndex < 0
        || lastGeneratorIndex >= MAX_GENERATORS) {
        return -1;
    }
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
    bool written = writeByte(2) == 1 && writeByte(lastEnvelope * 16 + lastGenerator) == 1;
    for (int i = 0; written && i <= lastEnvelope; ++i) {
        for (const std::uint8_t param : envelopes[static_cast<std::size_t>(i)].params) {
            if (writeByte(param) != 1) {
                written = false;
                break;
            }
        }
    }
    for (int i = 0; written && i <= lastGenerator; ++i) {
        const CSampleGenerator& each = generators[static_cast<std::size_t>(i)];
        written = writeByte(each.waveform + each.useAmplitudeEnvelope * 64 + each.useFrequencyEnvelope * 32) == 1
            && writeByte(truncateToInt32(static_cast<double>(each.amplitude))) == 1
            && writeByte(each.frequency >> 8) == 1 && writeByte(each.frequency & 0xFF) == 1
            && writeByte(each.amplitudeEnvelope * 16 + each.frequencyEnvelope) == 1;
    }
    written = written && writeByte(mixer.echoOn * 4 + mixer.shaperOn * 2 + mixer.filterOn) == 1;
    if (written && mixer.echoOn != 0) {
        written = writeByte(mixer.echoGain) == 1 && writeByte(mixer.echoDelay) == 1;
    }
    if (written && mixer.shaperOn != 0) {
        written = writeByte(mixer.shaperThreshold) == 1 && writeByte(mixer.shaperLevel) == 1;
    }
    if (written && mixer.filterOn != 0) {
        written = writeByte(mixer.filterFrequency >> 8) == 1 && writeByte(mixer.filterFrequency & 0xFF) == 1
            && writeByte(mixer.filterResonance) == 1;
    }
    if (!written) {
        outputFile.abandon();
        return -1;
    }
    return outputFile.commit() == CReplacingFile::CommitResult::DONE ? 1 : -1;
}

int CSample::writeByte(int value)
{
    const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
    return outputFile.write(&byte, 1) ? 1 : -1;
}

std::uint8_t CSample::readByte()
{
    if (cursor == end) {
        return 0;
    }
    const std::uint8_t value = *cursor;
    ++cursor;
    return value;
}

void CSample::readGenerator(CSampleGenerator& target)
{
    const std::uint8_t form = readByte();
    target.waveform = static_cast<std::int8_t>(form & 0x0F);
    target.useAmplitudeEnvelope = (form & 0x40) != 0 ? 1 : 0;
    target.useFrequencyEnvelope = (form & 0x20) != 0 ? 1 : 0;

    target.amplitude = static_cast<float>(readByte());

    const std::uint8_t high = readByte();
    const std::uint8_t low = readByte();
    target.frequency = static_cast<std::uint16_t>((high << 8) | low);

    const std::uint8_t indices = readByte();
    target.amplitudeEnvelope = static_cast<std::int8_t>(target.useAmplitudeEnvelope != 0 ? indices >> 4 : 0);
    target.frequencyEnvelope = static_cast<std::int8_t>(target.useFrequencyEnvelope != 0 ? indices & 0x0F : 0);

    const int status = target.generate(
        target.useAmplitudeEnvelope != 0 ? builtEnvelope(target.amplitudeEnvelope) : nullptr,
        target.useFrequencyEnvelope != 0 ? builtEnvelope(target.frequencyEnvelope) : nullptr);
    if (status != 1) {
        // An invalid waveform renders nothing: the generator is silent, as after reset().
        target.silence();
    }
}

const float* CSample::builtEnvelope(int index)
{
    if (index < 0 || index >= MAX_ENVELOPES) {
        return silentEnvelope;
    }
    CEnvelope& envelope = envelopes[static_cast<std::size_t>(index)];
    const unsigned bit = 1u << index;
    if ((unbuiltEnvelopes & bit) != 0) {
        envelope.build();
        unbuiltEnvelopes &= ~bit;
    }
    return envelope.getBuffer();
}

} // namespace dsl
