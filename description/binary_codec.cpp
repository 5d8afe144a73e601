#include "description/binary_codec.h"

#include <algorithm>

namespace dsl {

namespace {

// Byte 1: the index of the last envelope in the high nibble, of the last generator in
// the low one.
constexpr unsigned COUNTS_ENVELOPE_SHIFT = 4;
constexpr unsigned NIBBLE_MASK = 0x0F;

// Generator byte 0: the waveform in bits 3-0, the envelope switches in bits 6 and 5; bits
// 4 and 7 are ignored.
constexpr unsigned WAVEFORM_MASK = 0x0F;
constexpr unsigned AMPLITUDE_ENVELOPE_FLAG = 0x40;
constexpr unsigned FREQUENCY_ENVELOPE_FLAG = 0x20;
// Generator byte 4: the amplitude envelope's index in the high nibble, the frequency
// envelope's in the low one.
constexpr unsigned LINKS_AMPLITUDE_SHIFT = 4;

// The effects flags byte; the other bits are ignored.
constexpr unsigned ECHO_FLAG = 0x04;
constexpr unsigned SHAPER_FLAG = 0x02;
constexpr unsigned FILTER_FLAG = 0x01;

constexpr unsigned BYTE_SHIFT = 8;
constexpr unsigned BYTE_MASK = 0xFF;

// The next byte of the data, or 0 past its end; counts every byte the layout declares.
class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : cursor(data), end(data != nullptr ? data + size : data) {}

    std::uint8_t byte()
    {
        ++consumed;
        if (cursor == end) {
            return 0;
        }
        return *cursor++;
    }

    std::uint16_t bigEndian16()
    {
        const unsigned high = byte();
        const unsigned low = byte();
        return static_cast<std::uint16_t>((high << BYTE_SHIFT) | low);
    }

    std::size_t bytesConsumed() const { return consumed; }

private:
    const unsigned char* cursor;
    const unsigned char* end;
    std::size_t consumed = 0;
};

GeneratorDescription readGenerator(ByteReader& reader)
{
    GeneratorDescription generator;
    const unsigned form = reader.byte();
    generator.waveform = static_cast<std::uint8_t>(form & WAVEFORM_MASK);
    generator.useAmplitudeEnvelope = (form & AMPLITUDE_ENVELOPE_FLAG) != 0;
    generator.useFrequencyEnvelope = (form & FREQUENCY_ENVELOPE_FLAG) != 0;
    generator.amplitude = reader.byte();
    generator.frequency = reader.bigEndian16();
    const unsigned links = reader.byte();
    // An index is read only while its envelope is switched on.
    generator.amplitudeEnvelope
        = static_cast<std::uint8_t>(generator.useAmplitudeEnvelope ? (links >> LINKS_AMPLITUDE_SHIFT) & NIBBLE_MASK : 0);
    generator.frequencyEnvelope = static_cast<std::uint8_t>(generator.useFrequencyEnvelope ? links & NIBBLE_MASK : 0);
    return generator;
}

void writeBigEndian16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>((value >> BYTE_SHIFT) & BYTE_MASK));
    bytes.push_back(static_cast<std::uint8_t>(value & BYTE_MASK));
}

std::uint8_t nibbles(int high, int low)
{
    return static_cast<std::uint8_t>(((static_cast<unsigned>(high) & NIBBLE_MASK) << COUNTS_ENVELOPE_SHIFT)
        | (static_cast<unsigned>(low) & NIBBLE_MASK));
}

} // namespace

void Findings::add(Finding::Kind kind, int index, int value)
{
    if (count < items.size()) {
        items[count++] = Finding{kind, index, value};
    }
}

bool Findings::contains(Finding::Kind kind) const
{
    for (const Finding& each : *this) {
        if (each.kind == kind) {
            return true;
        }
    }
    return false;
}

DecodedDescription decodeDescription(const unsigned char* data, std::size_t size)
{
    if (data == nullptr) {
        size = 0;
    }
    DecodedDescription decoded;
    Description& description = decoded.description;
    Findings& findings = decoded.findings;
    ByteReader reader(data, size);

    description.version = reader.byte();
    const unsigned counts = reader.byte();
    const int envelopeRecords = static_cast<int>((counts >> COUNTS_ENVELOPE_SHIFT) & NIBBLE_MASK) + 1;
    const int generatorRecords = static_cast<int>(counts & NIBBLE_MASK) + 1;
    description.lastEnvelope = (envelopeRecords < MAX_ENVELOPES ? envelopeRecords : MAX_ENVELOPES) - 1;
    description.lastGenerator = (generatorRecords < MAX_GENERATORS ? generatorRecords : MAX_GENERATORS) - 1;

    for (int i = 0; i < envelopeRecords; ++i) {
        EnvelopeDescription envelope;
        for (std::uint8_t& param : envelope.params) {
            param = reader.byte();
        }
        if (i < MAX_ENVELOPES) {
            description.envelopes[static_cast<std::size_t>(i)] = envelope;
        } else {
            findings.add(Finding::Kind::EXTRA_ENVELOPE, i, 0);
        }
    }
    for (int i = 0; i < generatorRecords; ++i) {
        const GeneratorDescription generator = readGenerator(reader);
        if (!generator.hasValidWaveform()) {
            findings.add(Finding::Kind::UNKNOWN_WAVEFORM, i, generator.waveform);
        }
        if (i >= MAX_GENERATORS) {
            findings.add(Finding::Kind::EXTRA_GENERATOR, i, 0);
            continue;
        }
        for (const std::uint8_t link : {generator.amplitudeEnvelope, generator.frequencyEnvelope}) {
            if (link >= MAX_ENVELOPES) {
                findings.add(Finding::Kind::LINK_PAST_EIGHT, i, link);
            }
        }
        description.generators[static_cast<std::size_t>(i)] = generator;
    }

    if (description.version == EFFECTS_VERSION) {
        EffectsDescription& effects = description.effects;
        const unsigned flags = reader.byte();
        effects.echoOn = (flags & ECHO_FLAG) != 0;
        effects.shaperOn = (flags & SHAPER_FLAG) != 0;
        effects.filterOn = (flags & FILTER_FLAG) != 0;
        // In this order, each only while its effect is on.
        if (effects.echoOn) {
            effects.echoGain = reader.byte();
            effects.echoDelay = reader.byte();
        }
        if (effects.shaperOn) {
            effects.shaperThreshold = reader.byte();
            effects.shaperLevel = reader.byte();
        }
        if (effects.filterOn) {
            effects.filterFrequency = reader.bigEndian16();
            effects.filterResonance = reader.byte();
        }
    }

    decoded.declaredLength = reader.bytesConsumed();
    if (size < decoded.declaredLength) {
        findings.add(Finding::Kind::SHORT_DATA, 0, static_cast<int>(decoded.declaredLength - size));
    } else if (size > decoded.declaredLength) {
        const std::size_t trailing = size - decoded.declaredLength;
        findings.add(Finding::Kind::TRAILING_BYTES, 0, trailing > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(trailing));
    }
    return decoded;
}

std::vector<std::uint8_t> encodeDescription(const Description& description)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(LONGEST_DESCRIPTION);
    const int lastEnvelope = std::clamp(description.lastEnvelope, 0, MAX_ENVELOPES - 1);
    const int lastGenerator = std::clamp(description.lastGenerator, 0, MAX_GENERATORS - 1);
    bytes.push_back(static_cast<std::uint8_t>(EFFECTS_VERSION));
    bytes.push_back(nibbles(lastEnvelope, lastGenerator));
    for (int i = 0; i <= lastEnvelope; ++i) {
        for (const std::uint8_t param : description.envelopes[static_cast<std::size_t>(i)].params) {
            bytes.push_back(param);
        }
    }
    for (int i = 0; i <= lastGenerator; ++i) {
        const GeneratorDescription& generator = description.generators[static_cast<std::size_t>(i)];
        bytes.push_back(static_cast<std::uint8_t>((generator.waveform & WAVEFORM_MASK)
            | (generator.useAmplitudeEnvelope ? AMPLITUDE_ENVELOPE_FLAG : 0u)
            | (generator.useFrequencyEnvelope ? FREQUENCY_ENVELOPE_FLAG : 0u)));
        bytes.push_back(generator.amplitude);
        writeBigEndian16(bytes, generator.frequency);
        bytes.push_back(nibbles(generator.amplitudeEnvelope, generator.frequencyEnvelope));
    }
    const EffectsDescription& effects = description.effects;
    bytes.push_back(static_cast<std::uint8_t>((effects.echoOn ? ECHO_FLAG : 0u) | (effects.shaperOn ? SHAPER_FLAG : 0u)
        | (effects.filterOn ? FILTER_FLAG : 0u)));
    if (effects.echoOn) {
        bytes.push_back(effects.echoGain);
        bytes.push_back(effects.echoDelay);
    }
    if (effects.shaperOn) {
        bytes.push_back(effects.shaperThreshold);
        bytes.push_back(effects.shaperLevel);
    }
    if (effects.filterOn) {
        writeBigEndian16(bytes, effects.filterFrequency);
        bytes.push_back(effects.filterResonance);
    }
    return bytes;
}

} // namespace dsl
