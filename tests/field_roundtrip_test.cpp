// Many random descriptions, each field drawn over its whole range, through the binary and
// the text form and back, and each compared with the bytes and lines the documented layout
// gives, spelled here member by member apart from the field table (docs/binary-format.md,
// docs/text-format.md): a field whose bits, name or place were swapped with another's in
// the table would read back as written, but not match these.

#include "description/binary_codec.h"
#include "description/description.h"
#include "sample/sample.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A failing round prints its number below this count, which with the fixed seeds in the tests
// leads back to the same description.
constexpr int DESCRIPTIONS = 2000;

// A description as the codec writes it and reads it back: version 2, what lies past the
// counts zero, a switched-off link at 0 and an effect that is off with no settings. Links
// name envelopes up to highestLink (the text form names 0..7, the bytes 0..15).
dsl::Description randomDescription(std::mt19937& random, int highestLink)
{
    auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    dsl::Description description;
    // Both counts are drawn before the fields, because the loop below asks envelopeCount() and
    // generatorCount() how many elements to fill.
    description.lastEnvelope = between(0, dsl::MAX_ENVELOPES - 1);
    description.lastGenerator = between(0, dsl::MAX_GENERATORS - 1);
    // Starts true so that groups without a switch, such as envelopes, keep their drawn values. For
    // an effect it relies on FIELDS listing the switch ahead of that effect's settings; a setting
    // met first would stay nonzero while the effect is off.
    std::vector<bool> effectOn(dsl::FIELD_GROUP_COUNT, true);
    for (const dsl::FieldInfo& field : dsl::FIELDS) {
        const dsl::GroupInfo& group = dsl::groupInfo(field.group);
        int count = 1;
        if (field.group == dsl::FieldGroup::ENVELOPE) {
            count = description.envelopeCount();
        } else if (field.group == dsl::FieldGroup::GENERATOR) {
            count = description.generatorCount();
        }
        for (int index = 0; index < count && index < group.count; ++index) {
            // A link takes its upper bound from the caller, since the two forms can carry
            // different ranges; other fields use the table's own maximum.
            int value = between(field.minimum, field.unit == dsl::Unit::ENVELOPE_LINK ? highestLink : field.maximum);
            if (field.unit == dsl::Unit::ON_OFF) {
                effectOn[static_cast<std::size_t>(field.group)] = value != 0;
            } else if (!effectOn[static_cast<std::size_t>(field.group)]) {
                // The settings of an effect that is off are not written, so a nonzero one could
                // not come back and the comparison would fail.
                value = 0;
            }
            dsl::setFieldValue(description, field, index, value);
        }
    }
    return description;
}

// The bytes of docs/binary-format.md, member by member.
std::vector<std::uint8_t> documentedBytes(const dsl::Description& d)
{
    // The second byte holds the last indexes, not the counts: lastEnvelope 3 and lastGenerator 5
    // give 0x35. Hence the loops below include their end, and at least one envelope and one
    // generator are written.
    std::vector<std::uint8_t> bytes = {2, static_cast<std::uint8_t>(d.lastEnvelope << 4 | d.lastGenerator)};
    for (int e = 0; e <= d.lastEnvelope; ++e) {
        const auto& params = d.envelopes[static_cast<std::size_t>(e)].params;
        bytes.insert(bytes.end(), params.begin(), params.end());
    }
    for (int g = 0; g <= d.lastGenerator; ++g) {
        const dsl::GeneratorDescription& generator = d.generators[static_cast<std::size_t>(g)];
        // The waveform shares its byte with the two link switches: waveform 2 with just the
        // amplitude envelope on gives 0x42, with both on 0x62.
        bytes.push_back(static_cast<std::uint8_t>(generator.waveform | (generator.useAmplitudeEnvelope ? 0x40 : 0)
            | (generator.useFrequencyEnvelope ? 0x20 : 0)));
        bytes.push_back(generator.amplitude);
        // High byte first: 440 is 0x01B8 and becomes 01 B8.
        bytes.push_back(static_cast<std::uint8_t>(generator.frequency >> 8));
        bytes.push_back(static_cast<std::uint8_t>(generator.frequency & 0xFF));
        // Both links are written even when switched off, amplitude in the high four bits: links 3
        // and 12 give 0x3C.
        bytes.push_back(static_cast<std::uint8_t>(generator.amplitudeEnvelope << 4 | generator.frequencyEnvelope));
    }
    const dsl::EffectsDescription& effects = d.effects;
    // An effect that is off adds no bytes after this one, so the length varies. Echo and filter on
    // give 5, followed by two and then three bytes. The settings follow in the order echo, shaper,
    // filter, which differs from the text form.
    bytes.push_back(static_cast<std::uint8_t>((effects.echoOn ? 4 : 0) | (effects.shaperOn ? 2 : 0) | (effects.filterOn ? 1 : 0)));
    if (effects.echoOn) {
        bytes.insert(bytes.end(), {effects.echoGain, effects.echoDelay});
    }
    if (effects.shaperOn) {
        bytes.insert(bytes.end(), {effects.shaperThreshold, effects.shaperLevel});
    }
    if (effects.filterOn) {
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(effects.filterFrequency >> 8),
                                      static_cast<std::uint8_t>(effects.filterFrequency & 0xFF), effects.filterResonance});
    }
    return bytes;
}

std::string link(bool on, int envelope)
{
    // The number behind a switched-off link is lost in the text, which is why such a link has to
    // be 0 for the description to compare equal after reading.
    return on ? std::to_string(envelope) : "none";
}

// The lines of docs/text-format.md that carry the fields, member by member.
std::vector<std::string> documentedLines(const dsl::Description& d)
{
    std::vector<std::string> lines;
    // The order is that of the params array, so the position of a name decides which value it
    // labels.
    const char* const names[] = {"delay", "attack", "hold", "decay", "sustain", "release", "base-level", "peak-level", "sustain-level"};
    for (int e = 0; e <= d.lastEnvelope; ++e) {
        std::string line = "envelope " + std::to_string(e);
        for (std::size_t k = 0; k < 9; ++k) {
            // Two spaces set off the group that starts at delay and the one that starts at
            // base-level; the lines are compared exactly, so spacing counts.
            line += std::string(k == 0 || k == 6 ? "  " : " ") + names[k] + "=" + std::to_string(d.envelopes[static_cast<std::size_t>(e)].params[k]);
        }
        lines.push_back(line);
    }
    // Indexed by the waveform value. Values from 4 up have no name here and appear as a number, so
    // 7 gives wave=7.
    const char* const waves[] = {"sine", "square", "sawtooth", "noise"};
    for (int g = 0; g <= d.lastGenerator; ++g) {
        const dsl::GeneratorDescription& generator = d.generators[static_cast<std::size_t>(g)];
        lines.push_back("generator " + std::to_string(g) + "  wave="
            + (generator.waveform < 4 ? std::string(waves[generator.waveform]) : std::to_string(generator.waveform))
            + " amplitude=" + std::to_string(generator.amplitude) + " frequency=" + std::to_string(generator.frequency) + "Hz"
            + " amp-env=" + link(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope)
            + " freq-env=" + link(generator.useFrequencyEnvelope, generator.frequencyEnvelope));
    }
    const dsl::EffectsDescription& effects = d.effects;
    if (effects.echoOn) {
        lines.push_back("echo  gain=" + std::to_string(effects.echoGain) + " delay=" + std::to_string(effects.echoDelay));
    }
    // The filter line comes before the shaper line, the reverse of their order in the bytes.
    if (effects.filterOn) {
        lines.push_back("filter  frequency=" + std::to_string(effects.filterFrequency) + "Hz resonance="
            + std::to_string(effects.filterResonance));
    }
    if (effects.shaperOn) {
        lines.push_back("shaper  threshold=" + std::to_string(effects.shaperThreshold) + " level=" + std::to_string(effects.shaperLevel));
    }
    return lines;
}

// The lines of a text that are not comments or blank.
std::vector<std::string> fieldLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a final line break, end is npos; substr then cuts at the end of the text, and
        // start moves to text.size() to finish the loop.
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(FieldTable, randomDescriptionsComeBackFromTheirBytes)
{
    std::mt19937 random(20261221);
    // One sample object loads every description in turn, so a value left over from the previous
    // load would show up as a mismatch.
    const auto sample = std::make_unique<dsl::CSample>();
    sample->setMessageHandler([](void*, const char*) {}, nullptr);
    for (int n = 0; n < DESCRIPTIONS; ++n) {
        // A link has four bits in the bytes, so numbers beyond the last envelope must survive too.
        const dsl::Description description = randomDescription(random, 15);
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
        // The encoder is checked against the independent bytes first, so a failure in the next two
        // checks points at the reading side.
        ASSERT_EQ(bytes, documentedBytes(description)) << "description " << n;
        ASSERT_TRUE(dsl::decodeDescription(bytes.data(), bytes.size()).description == description) << "description " << n;
        // The loader reads each field by name, apart from the table.
        sample->load(bytes.data(), bytes.size());
        ASSERT_TRUE(sample->getDescription() == description) << "description " << n << " through the loader";
    }
}

TEST(FieldTable, randomDescriptionsComeBackFromTheirText)
{
    std::mt19937 random(20240601);
    for (int n = 0; n < DESCRIPTIONS; ++n) {
        const dsl::Description description = randomDescription(random, dsl::MAX_ENVELOPES - 1);
        std::vector<std::string> problems;
        const std::string text = dsltool::CTextWriter().write(description, {}, problems);
        ASSERT_TRUE(problems.empty());
        ASSERT_EQ(fieldLines(text), documentedLines(description)) << "description " << n;
        dsltool::CDiagnostics diagnostics("random.txt");
        // A new object each round, so a field the reader skips cannot pass on the value from the
        // round before.
        dsl::Description read;
        ASSERT_TRUE(dsltool::CTextReader().read(text, read, diagnostics)) << diagnostics.format();
        ASSERT_TRUE(read == description) << "description " << n << ":\n" << text;
    }
}

// Each field set alone is written under its own name, and changes one or two bytes.
TEST(FieldTable, everyFieldOwnsItsTextAndItsBits)
{
    dsl::Description base;
    // Settings of an effect that is off are left out of both forms, so each effect must be on for
    // its fields to be seen.
    base.effects.echoOn = base.effects.filterOn = base.effects.shaperOn = true;
    const std::vector<std::uint8_t> baseBytes = dsl::encodeDescription(base);
    for (const dsl::FieldInfo& field : dsl::FIELDS) {
        // Clearing a switch would drop that effect's bytes and change the length, which the
        // byte-by-byte comparison below cannot handle.
        if (field.unit == dsl::Unit::ON_OFF) {
            continue;
        }
        SCOPED_TRACE(std::string(dsl::groupInfo(field.group).keyword) + "." + field.textName);
        dsl::Description description = base;
        // Each value fits its field: 9 for four bits, 201 for a byte or more. As a waveform, 9 has
        // no name, so the text shows the number that the search below expects.
        const int value = field.unit == dsl::Unit::ENVELOPE_LINK ? 5 : field.maximum == 15 ? 9 : 201;
        dsl::setFieldValue(description, field, 0, value);
        std::vector<std::string> problems;
        const std::string text = dsltool::CTextWriter().write(description, {}, problems);
        // The leading space stops a name from matching the tail of a longer one, such as level
        // inside base-level.
        EXPECT_NE(text.find(" " + std::string(field.textName) + "=" + std::to_string(value)), std::string::npos) << text;
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
        // Must hold before the loop, which uses one index for both arrays.
        ASSERT_EQ(bytes.size(), baseBytes.size());
        int changed = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            changed += bytes[i] != baseBytes[i] ? 1 : 0;
        }
        EXPECT_GE(changed, 1);
        // A 16-bit field spans two bytes. A link may also change two: its own four bits in the
        // generator's last byte, and its switch in the first.
        EXPECT_LE(changed, field.place.bits == 16 ? 2 : 1 + (field.linkSwitch.set != nullptr ? 1 : 0));
    }
}

} // namespace
