#pragma once

// The binary form of a description (*.dsl), read and written. The only code that knows
// the byte layout; docs/binary-format.md documents it byte by byte.
//
// Reading never reads outside [data, data + size): bytes the layout declares past the end
// read as 0, bytes after the layout are ignored. Every record the counts declare is
// consumed, so the layout stays in step when a description declares more than eight
// envelopes or generators; the extra ones are dropped and reported. What is odd about the
// bytes comes back as findings, in the order the bytes hold them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "description/description.h"

namespace dsl {

// The bytes before the records (version, counts), of one record, and of the longest
// effects section (the flags byte and every effect's settings).
constexpr std::size_t HEAD_SIZE = 2;
constexpr std::size_t ENVELOPE_RECORD_SIZE = ENVELOPE_PARAM_COUNT;
constexpr std::size_t GENERATOR_RECORD_SIZE = 5;
constexpr std::size_t LONGEST_EFFECTS_SIZE = 1 + 2 + 2 + 3;
// The most records of each kind a counts byte can declare (a nibble of 15).
constexpr std::size_t MOST_DECLARED_RECORDS = 16;

// The most a reader ever reads, 234 bytes: sixteen envelope and generator records (a
// counts byte of 0xFF) and every effect.
constexpr std::size_t LONGEST_LAYOUT
    = HEAD_SIZE + MOST_DECLARED_RECORDS * (ENVELOPE_RECORD_SIZE + GENERATOR_RECORD_SIZE) + LONGEST_EFFECTS_SIZE;
// The longest description the writer writes, 122 bytes: eight of each and every effect.
constexpr std::size_t LONGEST_DESCRIPTION = HEAD_SIZE + MAX_ENVELOPES * ENVELOPE_RECORD_SIZE
    + MAX_GENERATORS * GENERATOR_RECORD_SIZE + LONGEST_EFFECTS_SIZE;

struct Finding {
    enum class Kind {
        UNKNOWN_WAVEFORM,   // generator record `index` (0..15) has waveform `value` (4..15)
        EXTRA_ENVELOPE,     // envelope record `index` (8..15) has no envelope to hold it
        EXTRA_GENERATOR,    // generator record `index` (8..15) has no generator to render it
        LINK_PAST_EIGHT,    // generator `index` (0..7) links envelope `value` (8..15)
        SHORT_DATA,         // the data ends `value` bytes before its layout does
        TRAILING_BYTES,     // `value` bytes follow the layout
    };
    Kind kind;
    int index;
    int value;
};

// A bounded list, so that reading allocates nothing. It holds the most one description
// can bring: each of the eight generators a waveform and two links, each of the eight
// records past them a waveform and the refusal, each extra envelope one, and the data's
// length one.
class Findings {
public:
    static constexpr std::size_t CAPACITY = 8 * 3 + 8 * 2 + 8 + 1;

    void add(Finding::Kind kind, int index, int value);
    const Finding* begin() const { return items.data(); }
    const Finding* end() const { return items.data() + count; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    bool contains(Finding::Kind kind) const;

private:
    std::array<Finding, CAPACITY> items{};
    std::size_t count = 0;
};

struct DecodedDescription {
    Description description;
    Findings findings;
    std::size_t declaredLength = 0; // bytes the layout declares, as the reader reads it
};

// Reads one description; a null data reads as no bytes, whatever the size.
DecodedDescription decodeDescription(const unsigned char* data, std::size_t size);

// The bytes of a description: always version 2 with its effects section, the ignored
// bits clear. The counts are taken as 0..7 (a value outside is clamped), so the bytes
// always hold the records they declare; each other field is written as its low bits
// (waveform and links four, the rest their width), the links also while their envelope
// is switched off (the reader holds 0 for those).
std::vector<std::uint8_t> encodeDescription(const Description& description);

} // namespace dsl
