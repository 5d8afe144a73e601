/*
 * Writes a description as text the reader can take back, with comments that explain what the
 * values do. One method gathers remarks about the decoded file, and the other puts the heading
 * lines it is handed on top as comments, then adds the envelopes, the generators and the effects
 * that are on. The data lines of all groups are built from the same field table the reader uses,
 * and everything else starts with '#', so the reader skips it. Links the text form cannot hold are
 * added to the caller's list of problems.
 */
#include "text/text_writer.h"

#include "text/diagnostics.h"

namespace dsltool {

namespace {

using dsl::FieldGroup;
using dsl::FieldInfo;

// The field as it stands in a line: "wave=sine", "frequency=440Hz", "amp-env=none".
std::string fieldText(const FieldInfo& field, int value)
{
    std::string shown = std::to_string(value);
    if (field.unit == dsl::Unit::WAVEFORM || field.unit == dsl::Unit::ENVELOPE_LINK) {
        shown = dsl::showValue(field, value);
    } else if (field.unit == dsl::Unit::HERTZ) {
        shown += dsl::HERTZ_SUFFIX;
    }
    return std::string(field.textName) + "=" + shown;
}

// "KEYWORD N  field=value ...", or "KEYWORD  field=value ..." for an effect; a wider gap
// parts an envelope's durations from its levels.
std::string fieldsLine(const dsl::Description& description, FieldGroup group, int index)
{
    const dsl::GroupInfo& info = dsl::groupInfo(group);
    std::string line = info.keyword;
    // The same test on count decides in the reader whether a line needs an index, so the two have
    // to change together.
    if (info.count > 1) {
        line += " " + std::to_string(index);
    }
    const FieldInfo* previous = nullptr;
    for (const FieldInfo& field : dsl::FIELDS) {
        // The switch has no field in the text: an effect's line is written only when it is on, and
        // the reader switches it on for the line itself.
        if (field.group != group || field.unit == dsl::Unit::ON_OFF) {
            continue;
        }
        // True for the first field, which sets the keyword apart, and where a duration is followed
        // by a field that is none.
        const bool gap = previous == nullptr || (previous->unit == dsl::Unit::DURATION && field.unit != dsl::Unit::DURATION);
        line += (gap ? "  " : " ") + fieldText(field, dsl::fieldValue(description, field, index));
        previous = &field;
    }
    return line + "\n";
}

// The generators (as "0, 3") whose link of the given kind names the envelope.
std::string usersOf(const dsl::Description& description, int envelope, bool frequencyLink)
{
    std::string users;
    for (const FieldInfo& field : dsl::FIELDS) {
        // Amplitude links and frequency links are listed apart because the same envelope runs at a
        // different speed for each.
        if (field.unit != dsl::Unit::ENVELOPE_LINK || dsl::isFrequencyLink(field) != frequencyLink) {
            continue;
        }
        for (int g = 0; g < description.generatorCount(); ++g) {
            if (dsl::fieldValue(description, field, g) == envelope) {
                users += (users.empty() ? "" : ", ") + std::to_string(g);
            }
        }
    }
    return users;
}

// "delay 0.0 ms, attack 3.9 ms, ...; back at base level at 254.9 ms", the times as heard
// when the envelope shapes a frequency.
std::string envelopeTimes(const dsl::Description& description, int envelope, bool heard)
{
    const long long slowdown = heard ? dsl::FREQUENCY_ENVELOPE_SLOWDOWN : 1;
    std::string times;
    int total = 0;
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group == FieldGroup::ENVELOPE && field.unit == dsl::Unit::DURATION) {
            const int byte = dsl::fieldValue(description, field, envelope);
            // The stored units are summed and converted once, below. A total of 65 is 65/255 of a
            // second, shown as 254.9 ms.
            total += byte;
            times += (times.empty() ? "" : ", ") + std::string(field.textName) + " " + dsl::showValue(field, byte, heard);
        }
    }
    // The limit of 255 units is one second. Six durations can add up to more, and a slowdown
    // counts too: at half speed a total of 128 lasts 256 units and runs past the end.
    const long long end = dsl::durationSamples(total) * slowdown;
    return times + "; "
        + (end <= dsl::durationSamples(255) ? "back at base level at " + dsl::showMilliseconds(end)
                                             : std::string("runs past the end of the second"));
}

std::string envelopeText(const dsl::Description& description, int e)
{
    const std::string amplitudeUsers = usersOf(description, e, false);
    const std::string frequencyUsers = usersOf(description, e, true);
    std::string drives;
    if (!amplitudeUsers.empty()) {
        drives = "amplitude of generator " + amplitudeUsers;
    }
    if (!frequencyUsers.empty()) {
        drives += (drives.empty() ? "" : "; ") + std::string("frequency of generator ") + frequencyUsers
            + " (read at half speed, so each time lasts twice as long)";
    }
    std::string text = "\n# envelope " + std::to_string(e) + ": " + (drives.empty() ? "drives nothing" : drives) + "\n";
    // An envelope that drives nothing also comes here and shows its plain times. One that drives
    // both kinds gets two lines, since its times differ between them.
    if (frequencyUsers.empty()) {
        text += "#   " + envelopeTimes(description, e, false) + "\n";
    } else if (amplitudeUsers.empty()) {
        text += "#   heard: " + envelopeTimes(description, e, true) + "\n";
    } else {
        text += "#   amplitude: " + envelopeTimes(description, e, false) + "\n";
        text += "#   frequency, heard: " + envelopeTimes(description, e, true) + "\n";
    }
    return text + fieldsLine(description, FieldGroup::ENVELOPE, e);
}

// The generator's line, after comments on what the renderer makes of odd values.
std::string generatorText(const dsl::Description& description, int g, std::vector<std::string>& problems)
{
    const std::string label = std::string(dsl::groupInfo(FieldGroup::GENERATOR).keyword) + " " + std::to_string(g);
    const int envelopeCount = description.envelopeCount();
    std::string text;
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group != FieldGroup::GENERATOR) {
            continue;
        }
        const int value = dsl::fieldValue(description, field, g);
        if (field.unit == dsl::Unit::WAVEFORM && value > dsl::GeneratorDescription::LAST_VALID_WAVEFORM) {
            text += "# waveform " + std::to_string(value) + " is none the renderer knows: this generator is silent\n";
        }
        if (field.unit != dsl::Unit::ENVELOPE_LINK) {
            continue;
        }
        // In a description with 3 envelopes, a link to 5 gets only the comment below, because the
        // text can still say 5. A link to 9 gets the comment and is also listed as a problem,
        // since the reader would refuse it. The line is written with its value in both cases.
        if (value >= dsl::MAX_ENVELOPES) {
            problems.push_back(label + ", " + field.textName + ": envelope " + std::to_string(value)
                + " cannot be written back (the text allows envelopes 0 to 7); it reads as all zeros,"
                  " like any envelope past envelope " + std::to_string(envelopeCount - 1));
        }
        if (value >= envelopeCount) {
            text += std::string("# ") + field.textName + " " + std::to_string(value)
                + " names an envelope this description does not hold: it reads as all zeros\n";
        }
    }
    return text + fieldsLine(description, FieldGroup::GENERATOR, g);
}

std::string effectsText(const dsl::Description& description)
{
    std::string text;
    for (const FieldInfo& field : dsl::FIELDS) {
        // An effect's switch stands for its whole group here, so effects come out in the order of
        // their switches in the field table, and the comment about the order they are applied in
        // depends on that. The values of an effect that is off are not written.
        if (field.unit == dsl::Unit::ON_OFF && field.value.get(description, 0) != 0) {
            const dsl::GroupInfo& effect = dsl::groupInfo(field.group);
            text += std::string("# ") + effect.keyword + ": " + dsl::showSummary(description, field.group, 0) + "\n";
            text += fieldsLine(description, field.group, 0);
        }
    }
    if (text.empty()) {
        return "\n# no effects (add echo, filter or shaper lines to switch them on)\n";
    }
    return "\n# effects, applied in this order\n" + text;
}

} // namespace

std::vector<std::string> CTextWriter::heading(const dsl::DecodedDescription& decoded, std::size_t size, const std::string& name)
{
    const int version = decoded.description.version;
    std::vector<std::string> lines = {escapeName(name) + ": version " + std::to_string(version) + ", " + std::to_string(size) + " bytes"};
    if (version != dsl::EFFECTS_VERSION) {
        lines.push_back("version " + std::to_string(version) + " has no effects section; build writes version 2 with the effects off");
    }
    const std::size_t declared = decoded.declaredLength;
    // Comparing first keeps both unsigned differences from wrapping. With 40 bytes declared and 30
    // present, 10 are reported as missing; equal sizes add no line.
    if (size < declared) {
        lines.push_back("the file ends " + std::to_string(declared - size)
            + " bytes before its layout does; the renderer reads the missing bytes as 0");
    } else if (size > declared) {
        lines.push_back("the " + std::to_string(size - declared)
            + " bytes after the description are ignored, and build does not write them");
    }
    if (decoded.findings.contains(dsl::Finding::Kind::EXTRA_ENVELOPE)
        || decoded.findings.contains(dsl::Finding::Kind::EXTRA_GENERATOR)) {
        lines.push_back("it declares more than 8 envelopes or generators; the renderer uses the first 8 of each");
    }
    lines.push_back("dsltool build FILE.txt -o FILE.dsl writes it back");
    return lines;
}

std::string CTextWriter::write(const dsl::Description& description, const std::vector<std::string>& heading,
    std::vector<std::string>& problems)
{
    std::string text;
    // A heading line is data (a file name, say): a line break in it would end the comment
    // and start a line the reader takes as the description's.
    for (const std::string& line : heading) {
        text += "# " + escapeInvisible(line) + "\n";
    }
    for (int e = 0; e < description.envelopeCount(); ++e) {
        text += envelopeText(description, e);
    }
    // Each envelope brings its own blank line, but a generator does not, so this one sets the
    // generators apart as a block.
    text += "\n";
    // Problems are only appended, so whatever the caller's list already holds stays in it, and the
    // text is returned in full even when there are some.
    for (int g = 0; g < description.generatorCount(); ++g) {
        text += generatorText(description, g, problems);
    }
    return text + effectsText(description);
}

} // namespace dsltool
