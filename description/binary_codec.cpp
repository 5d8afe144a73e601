/*
 * Translates between a description and its bytes, with the field table deciding which bits belong
 * to which value. Decoding pulls bytes through a single reader into a small scratch record, then
 * hands that record to the table-driven field copy; the order of the reads is therefore the layout
 * itself. Encoding appends records in that same order, so a change to one direction needs the
 * matching change in the other. Oddities met while decoding are collected beside the result and do
 * not stop it.
 */
#include "description/binary_codec.h"

#include <algorithm>

namespace dsl {

namespace {

// Byte 1: the index of the last envelope in the high nibble, of the last generator in
// the low one.
constexpr unsigned COUNTS_ENVELOPE_SHIFT = 4;
constexpr unsigned NIBBLE_MASK = 0x0F;

// The effects sections, in the order they follow the flags byte (each only while its
// effect is on). Where each field's bits lie is in the field table (description.h).
constexpr FieldGroup EFFECT_SECTIONS[] = {FieldGroup::ECHO, FieldGroup::SHAPER, FieldGroup::FILTER};
constexpr std::size_t FLAGS_SIZE = 1;
constexpr std::size_t LONGEST_SECTION = 3;

constexpr unsigned BYTE_SHIFT = 8;
constexpr unsigned BYTE_MASK = 0xFF;

// The next byte of the data, or 0 past its end; counts every byte the layout declares.
class ByteReader {
public:
    // A null pointer gives cursor and end the same value, so the first read already counts as past
    // the end.
    ByteReader(const unsigned char* data, std::size_t size) : cursor(data), end(data != nullptr ? data + size : data) {}

    std::uint8_t byte()
    {
        // Counted before the end check, so bytes that are not there still add to the declared
        // length. Empty data reads as version 0 with one envelope and one generator, and so
        // declares 2 + 9 + 5 = 16 bytes.
        ++consumed;
        if (cursor == end) {
            return 0;
        }
        return *cursor++;
    }

    std::size_t bytesConsumed() const { return consumed; }

private:
    const unsigned char* cursor;
    const unsigned char* end;
    std::size_t consumed = 0;
};

unsigned bitMask(unsigned bits)
{
    // Four bits give 0x0F, eight give 0xFF. Sixteen-bit fields are handled by the callers before
    // they get here.
    return (1u << bits) - 1u;
}

// The value whose bits lie at place in the record's bytes.
int extract(const std::uint8_t* record, const BitPlace& place)
{
    // A sixteen-bit place spans two whole bytes and its shift is not used: 0x01 0xB8 reads as 440.
    if (place.bits == 16) {
        return static_cast<int>((static_cast<unsigned>(record[place.offset]) << BYTE_SHIFT) | record[place.offset + 1]);
    }
    // Fields can share a byte: with byte 4 of a generator at 0x31, the amplitude link (shift 4) is
    // 3 and the frequency link (shift 0) is 1.
    return static_cast<int>((record[place.offset] >> place.shift) & bitMask(place.bits));
}

// Puts the low bits of value at place in the record's bytes.
void insert(std::uint8_t* record, const BitPlace& place, int value)
{
    const unsigned bits = static_cast<unsigned>(value);
    if (place.bits == 16) {
        record[place.offset] = static_cast<std::uint8_t>((bits >> BYTE_SHIFT) & BYTE_MASK);
        record[place.offset + 1] = static_cast<std::uint8_t>(bits & BYTE_MASK);
        return;
    }
    // The OR keeps what neighbouring fields have already put in this byte, so the record must
    // start zeroed. Masking before the shift stops an oversized value from spilling into those
    // neighbours.
    record[place.offset] = static_cast<std::uint8_t>(record[place.offset] | ((bits & bitMask(place.bits)) << place.shift));
}

// Stores the fields of one record or section read from its bytes. A link's index is read
// only while its envelope is switched on.
void readFields(const std::uint8_t* record, FieldGroup group, Description& description, int index)
{
    for (const FieldInfo& field : FIELDS) {
        // A switch's place refers to the flags byte, not to this section; reading it here would
        // take a bit of some setting instead.
        if (field.group != group || field.unit == Unit::ON_OFF) {
            continue;
        }
        int value = extract(record, field.place);
        if (field.linkSwitch.set != nullptr) {
            const int on = extract(record, field.switchPlace);
            field.linkSwitch.set(description, index, on);
            // An ignored index becomes 0, so data differing only in the index of a switched-off
            // link decodes to equal descriptions.
            value = on != 0 ? value : 0;
        }
        field.value.set(description, index, value);
    }
}

// The bytes of one record or section: each field as its low bits, a link's index also
// while it is switched off.
void writeFields(const Description& description, FieldGroup group, int index, std::vector<std::uint8_t>& bytes)
{
    // Zeroed because insert only sets bits; bits that no field claims stay clear in the output.
    std::array<std::uint8_t, ENVELOPE_RECORD_SIZE> record{};
    for (const FieldInfo& field : FIELDS) {
        if (field.group != group || field.unit == Unit::ON_OFF) {
            continue;
        }
        insert(record.data(), field.place, field.value.get(description, index));
        if (field.linkSwitch.get != nullptr) {
            insert(record.data(), field.switchPlace, field.linkSwitch.get(description, index) != 0 ? 1 : 0);
        }
    }
    // The buffer has room for an envelope, but only the group's own size is appended: five bytes
    // for a generator, three for the filter.
    bytes.insert(bytes.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(sectionSize(group)));
}

// Reads the next size bytes of a record into record.
void readRecord(ByteReader& reader, std::size_t size, std::uint8_t* record)
{
    for (std::size_t i = 0; i < size; ++i) {
        record[i] = reader.byte();
    }
}

// Finds the on/off row of an effect by searching the table. Pass effects only, as envelopes and
// generators have no such row.
const FieldInfo& switchOf(FieldGroup effect)
{
    for (const FieldInfo& field : FIELDS) {
        if (field.group == effect && field.unit == Unit::ON_OFF) {
            return field;
        }
    }
    return FIELDS[0]; // not reached: every effect has its switch
}

std::uint8_t nibbles(int high, int low)
{
    // Last envelope 7 and last generator 2 give 0x72.
    return static_cast<std::uint8_t>(((static_cast<unsigned>(high) & NIBBLE_MASK) << COUNTS_ENVELOPE_SHIFT)
        | (static_cast<unsigned>(low) & NIBBLE_MASK));
}

// These checks tie the size constants to the table: moving or widening a field there stops the
// build until both agree.
static_assert(sectionSize(FieldGroup::ENVELOPE) == ENVELOPE_RECORD_SIZE, "an envelope record is its nine parameters");
static_assert(sectionSize(FieldGroup::GENERATOR) == GENERATOR_RECORD_SIZE, "a generator record is five bytes");
static_assert(FLAGS_SIZE + sectionSize(FieldGroup::ECHO) + sectionSize(FieldGroup::SHAPER)
            + sectionSize(FieldGroup::FILTER) == LONGEST_EFFECTS_SIZE, "the longest effects section");
static_assert(ENVELOPE_RECORD_SIZE >= LONGEST_SECTION && sectionSize(FieldGroup::FILTER) == LONGEST_SECTION,
    "every record and section fits the record buffer");

} // namespace

void Findings::add(Finding::Kind kind, int index, int value)
{
    // Once the list is full, further findings are dropped, so the array is not overrun.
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
    // With the size at 0, the shortfall reported at the end is the whole declared length.
    if (data == nullptr) {
        size = 0;
    }
    DecodedDescription decoded;
    Description& description = decoded.description;
    Findings& findings = decoded.findings;
    ByteReader reader(data, size);

    description.version = reader.byte();
    const unsigned counts = reader.byte();
    // The nibbles hold last indices, hence the added one: 0x72 declares eight envelopes and three
    // generators.
    const int envelopeRecords = static_cast<int>((counts >> COUNTS_ENVELOPE_SHIFT) & NIBBLE_MASK) + 1;
    const int generatorRecords = static_cast<int>(counts & NIBBLE_MASK) + 1;
    // Only the stored index is limited to the array. The record counts stay as declared, up to 16,
    // because the loops below must consume every record to find the next part.
    description.lastEnvelope = (envelopeRecords < MAX_ENVELOPES ? envelopeRecords : MAX_ENVELOPES) - 1;
    description.lastGenerator = (generatorRecords < MAX_GENERATORS ? generatorRecords : MAX_GENERATORS) - 1;

    std::array<std::uint8_t, ENVELOPE_RECORD_SIZE> record{};
    Description extra; // where a record past the eighth is read, to be dropped
    for (int i = 0; i < envelopeRecords; ++i) {
        readRecord(reader, ENVELOPE_RECORD_SIZE, record.data());
        if (i < MAX_ENVELOPES) {
            readFields(record.data(), FieldGroup::ENVELOPE, description, i);
        } else {
            findings.add(Finding::Kind::EXTRA_ENVELOPE, i, 0);
        }
    }
    for (int i = 0; i < generatorRecords; ++i) {
        readRecord(reader, GENERATOR_RECORD_SIZE, record.data());
        const bool kept = i < MAX_GENERATORS;
        // An extra generator is still decoded, into slot 0 of the spare description, so that its
        // waveform can be reported as well. Each record overwrites all the fields of that slot.
        Description& target = kept ? description : extra;
        const int slot = kept ? i : 0;
        readFields(record.data(), FieldGroup::GENERATOR, target, slot);
        const GeneratorDescription& generator = target.generators[static_cast<std::size_t>(slot)];
        if (!generator.hasValidWaveform()) {
            findings.add(Finding::Kind::UNKNOWN_WAVEFORM, i, generator.waveform);
        }
        if (!kept) {
            findings.add(Finding::Kind::EXTRA_GENERATOR, i, 0);
            continue;
        }
        for (const Field link : {Field::AMP_ENV, Field::FREQ_ENV}) {
            // A switched-off link was stored as 0 above, so it cannot be reported here. The limit
            // is the array's eight envelopes, not the number this description uses.
            const int envelope = fieldInfo(link).value.get(description, i);
            if (envelope >= MAX_ENVELOPES) {
                findings.add(Finding::Kind::LINK_PAST_EIGHT, i, envelope);
            }
        }
    }

    // For other versions the effects keep their defaults, all off, and whatever follows the
    // generators counts as trailing bytes.
    if (description.version == EFFECTS_VERSION) {
        readRecord(reader, FLAGS_SIZE, record.data());
        // All switches are taken out before any section is read, because the sections reuse the
        // same buffer and would overwrite the flags. Flags of 0x05 mean echo and filter: two
        // bytes, then three.
        for (const FieldGroup effect : EFFECT_SECTIONS) {
            const FieldInfo& on = switchOf(effect);
            on.value.set(description, 0, extract(record.data(), on.place));
        }
        for (const FieldGroup effect : EFFECT_SECTIONS) {
            if (switchOf(effect).value.get(description, 0) != 0) {
                readRecord(reader, sectionSize(effect), record.data());
                readFields(record.data(), effect, description, 0);
            }
        }
    }

    decoded.declaredLength = reader.bytesConsumed();
    if (size < decoded.declaredLength) {
        findings.add(Finding::Kind::SHORT_DATA, 0, static_cast<int>(decoded.declaredLength - size));
    } else if (size > decoded.declaredLength) {
        const std::size_t trailing = size - decoded.declaredLength;
        // Capped at the largest 32-bit int, since a size can exceed what a finding's value holds.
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
    // Written whatever version the description carries, so one read as version 1 comes back as
    // version 2. A default description takes 2 + 9 + 5 + 1 = 17 bytes.
    bytes.push_back(static_cast<std::uint8_t>(EFFECTS_VERSION));
    bytes.push_back(nibbles(lastEnvelope, lastGenerator));
    for (int i = 0; i <= lastEnvelope; ++i) {
        writeFields(description, FieldGroup::ENVELOPE, i, bytes);
    }
    for (int i = 0; i <= lastGenerator; ++i) {
        writeFields(description, FieldGroup::GENERATOR, i, bytes);
    }
    std::array<std::uint8_t, FLAGS_SIZE + 1> flags{}; // room for any place the table gives
    for (const FieldGroup effect : EFFECT_SECTIONS) {
        const FieldInfo& on = switchOf(effect);
        insert(flags.data(), on.place, on.value.get(description, 0));
    }
    bytes.push_back(flags[0]);
    // Uses the same switches as the flags byte just written; a section without its flag, or the
    // reverse, would shift everything the reader takes after it.
    for (const FieldGroup effect : EFFECT_SECTIONS) {
        if (switchOf(effect).value.get(description, 0) != 0) {
            writeFields(description, effect, 0, bytes);
        }
    }
    return bytes;
}

} // namespace dsl
