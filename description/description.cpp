/*
 * Compares, edits and words descriptions by walking the field table, so a new table row is picked
 * up without a change to most of this code. Link fields get special care: the stored index and its
 * switch are merged into one value, with NO_LINK for off, and the editing, driving and display
 * functions work on that merged value. Times pass from duration byte to samples to milliseconds,
 * in integer arithmetic throughout.
 */
#include "description/description.h"

#include "dsp/dsp.h" // SAMPLE_RATE alone

namespace dsl {

namespace {

constexpr int DURATION_UNITS_PER_SECOND = 255;

int recordCount(FieldGroup group)
{
    return groupInfo(group).count;
}

} // namespace

bool operator==(const Description& a, const Description& b)
{
    // These three are not rows of the field table, so the loop below would miss them.
    if (a.version != b.version || a.lastEnvelope != b.lastEnvelope || a.lastGenerator != b.lastGenerator) {
        return false;
    }
    for (const FieldInfo& field : FIELDS) {
        for (int index = 0; index < recordCount(field.group); ++index) {
            // Compares the stored index, not the merged link value, so links that are both off
            // still differ if their indices do.
            if (field.value.get(a, index) != field.value.get(b, index)) {
                return false;
            }
            if (field.linkSwitch.get != nullptr && field.linkSwitch.get(a, index) != field.linkSwitch.get(b, index)) {
                return false;
            }
        }
    }
    return true;
}

int usedRecords(const Description& description, FieldGroup group)
{
    switch (group) {
    case FieldGroup::ENVELOPE: return description.envelopeCount();
    case FieldGroup::GENERATOR: return description.generatorCount();
    default: return 1;
    }
}

void setUsedRecords(Description& description, FieldGroup group, int count)
{
    // Clamped to 1..count, then turned into a last index: 0 gives 0 and 20 gives 7. The records
    // themselves are untouched, so growing again brings back their old values.
    const int last = (count < 1 ? 1 : count > recordCount(group) ? recordCount(group) : count) - 1;
    if (group == FieldGroup::ENVELOPE) {
        description.lastEnvelope = last;
    } else if (group == FieldGroup::GENERATOR) {
        description.lastGenerator = last;
    }
}

int fieldValue(const Description& description, const FieldInfo& field, int index)
{
    if (field.linkSwitch.get != nullptr && field.linkSwitch.get(description, index) == 0) {
        return NO_LINK;
    }
    return field.value.get(description, index);
}

void setFieldValue(Description& description, const FieldInfo& field, int index, int value)
{
    if (field.linkSwitch.set != nullptr) {
        field.linkSwitch.set(description, index, value != NO_LINK ? 1 : 0);
        // Switching off also clears the index, as decoding does, so both ways lead to equal
        // descriptions.
        field.value.set(description, index, value != NO_LINK ? value : 0);
        return;
    }
    field.value.set(description, index, value);
}

namespace {

bool drives(const Description& description, int envelope, Field link)
{
    for (int g = 0; g < description.generatorCount(); ++g) {
        // Going through the merged value matters: a switched-off link stores index 0 and would
        // otherwise seem to drive envelope 0. Only generators in use are asked.
        if (fieldValue(description, fieldInfo(link), g) == envelope) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isFrequencyLink(const FieldInfo& field)
{
    // Compares addresses, so the argument must be the table's own row; a copy of it would not
    // match.
    return &field == &fieldInfo(Field::FREQ_ENV);
}

bool drivesAmplitude(const Description& description, int envelope)
{
    return drives(description, envelope, Field::AMP_ENV);
}

bool drivesFrequency(const Description& description, int envelope)
{
    return drives(description, envelope, Field::FREQ_ENV);
}

long long durationSamples(int durationByte)
{
    // Multiplying before dividing keeps the precision: at 44100 samples a second, byte 30 gives
    // 5188, cut from 5188.2.
    return static_cast<long long>(durationByte) * SAMPLE_RATE / DURATION_UNITS_PER_SECOND;
}

std::string tenths(long long numerator, long long denominator)
{
    // Works in twentieths so that half a tenth can be added before the division. For 12000 / 255
    // that is 240255 / 510 = 471, shown as 47.1. Expects a numerator of 0 or more and a positive
    // denominator.
    const long long rounded = (numerator * 20 + denominator) / (denominator * 2);
    return std::to_string(rounded / 10) + "." + std::to_string(rounded % 10);
}

std::string showMilliseconds(long long samples)
{
    // samples / 44.1 = milliseconds
    return tenths(samples * 10, SAMPLE_RATE / 100) + " ms";
}

std::string showValue(const FieldInfo& field, int value, bool heard)
{
    switch (field.unit) {
    case Unit::DURATION:
        // The doubling applies to the already truncated samples: byte 30 shows 117.6 ms, or 235.3
        // ms when heard.
        return showMilliseconds(durationSamples(value) * (heard ? FREQUENCY_ENVELOPE_SLOWDOWN : 1));
    case Unit::HERTZ:
        return std::to_string(value) + " " + HERTZ_SUFFIX;
    case Unit::PERCENT:
    case Unit::LEVEL:
        // The scale comes from the row: a resonance of 128 on a scale of 256 shows 50.0%.
        return tenths(static_cast<long long>(value) * 100, field.percentScale) + "%";
    case Unit::WAVEFORM:
        // The range check guards the name array; other numbers are shown as digits.
        return value >= 0 && value <= GeneratorDescription::LAST_VALID_WAVEFORM ? WAVEFORM_NAMES[value] : std::to_string(value);
    case Unit::ON_OFF:
        return value != 0 ? "on" : "off";
    case Unit::ENVELOPE_LINK:
        return value == NO_LINK ? NO_LINK_NAME : std::to_string(value);
    }
    return std::to_string(value);
}

std::string showSummary(const Description& description, FieldGroup group, int index)
{
    std::string text = groupInfo(group).summary;
    for (const FieldInfo& field : FIELDS) {
        const std::string placeholder = std::string("{") + field.textName + "}";
        // The group must match as well as the name, since "delay" and "frequency" each occur in
        // two groups. An echo with gain 100 and delay 30 reads "repeats after 117.6 ms, each
        // repeat at 39.2% of the one before".
        const std::size_t at = field.group == group ? text.find(placeholder) : std::string::npos;
        if (at != std::string::npos) {
            text.replace(at, placeholder.size(), showValue(field, fieldValue(description, field, index)));
        }
    }
    return text;
}

} // namespace dsl
