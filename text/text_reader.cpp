/*
 * Turns the text form into a description, one line at a time, and reports mistakes as it goes.
 * Each line loses its comment, is split into words and is matched by its first word to a group of
 * the field table; the group's fields become rules, the words are checked against them, and the
 * values are stored only when the whole line is right. The members remember which lines gave what,
 * for the checks on order and repetition, and collect the envelope links, which are compared with
 * the number of envelopes after the last line. They are set up at the start of read, so the
 * private methods work only during that call.
 */
#include "text/text_reader.h"


#include <algorithm>
#include <cstdint>

namespace dsltool {

namespace {

using dsl::FieldGroup;
using dsl::FieldInfo;

const char* const GENERATOR_KEYWORD = dsl::groupInfo(FieldGroup::GENERATOR).keyword;
// What some editors put at the start of a UTF-8 text; it says nothing about the sound.
constexpr const char* BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Used both as the length to compare and as the offset where reading starts, so it has to equal
// the number of bytes in the mark.
constexpr std::size_t BYTE_ORDER_MARK_SIZE = 3;

std::vector<std::string> splitWords(const std::string& line)
{
    // No empty word is ever stored, which joinAssignments relies on when it looks at a word's
    // first and last character. A carriage return counts as a space, so lines ending in CR LF read
    // like the others.
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// Takes out the spaces around '=': "wave = sine", "wave= sine" and "wave =sine" all read
// as "wave=sine". A word after a trailing '=' is its value only when it holds no '='
// itself, so that "threshold= level=3" still reads as an empty threshold.
std::vector<std::string> joinAssignments(const std::vector<std::string>& words)
{
    std::vector<std::string> joined;
    for (const std::string& word : words) {
        if (!joined.empty()) {
            std::string& previous = joined.back();
            const std::size_t previousEquals = previous.find('=');
            const bool wordHasEquals = word.find('=') != std::string::npos;
            // For the words "wave", "=", "sine", the second is joined because it starts with '='
            // and "wave" has none; the third is joined because "wave=" now ends in its first '='.
            // When previous has no '=', previousEquals is npos, which cannot equal size() - 1 for
            // a word that is not empty.
            const bool valueFollows = previousEquals == previous.size() - 1 && !wordHasEquals;
            const bool equalsFollows = word.front() == '=' && previousEquals == std::string::npos;
            if (valueFollows || equalsFollows) {
                previous += word;
                continue;
            }
        }
        joined.push_back(word);
    }
    return joined;
}

// ASCII letters in lower case; other bytes as they are.
std::string lowercase(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// A decimal whole number with an optional minus sign. Ten digits or more saturate, which
// keeps the conversion defined and still reads as out of range for every field.
bool parseWholeNumber(const std::string& text, long long& value)
{
    std::size_t position = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        position = 1;
    }
    if (position == text.size()) {
        return false;
    }
    long long magnitude = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') {
            return false;
        }
        // Below this bound one more digit is taken, so the magnitude stays under 10000000000 and
        // fits a long long. Later digits no longer count but are still checked, so "12345678901x"
        // is refused as no number. Leading zeros do not use up the bound.
        if (magnitude < 1000000000LL) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string indexed(const char* keyword, int index)
{
    return std::string(keyword) + " " + std::to_string(index);
}

// The edits (a letter added, dropped, changed, or two neighbours swapped) that turn one
// name into the other.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i letters of a and the first j letters of b.
    // Against an empty prefix it is the length of the other one.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two swapped neighbours cost one edit instead of two changes: for "wvae" and "wave",
            // d[3][3] becomes d[1][1] + 1 = 1, and the equal last letter keeps the result at 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

bool CTextReader::read(const std::string& text, dsl::Description& target, CDiagnostics& messages)
{
    description = &target;
    diagnostics = &messages;
    // Cleared on each call, so that one reader can read several texts without the lines of an
    // earlier one counting as given.
    envelopeLines.clear();
    generatorLines.clear();
    effectLines = {};
    links.clear();
    // The diagnostics may already hold errors from elsewhere, so success is judged by whether this
    // call added one.
    const int errorsBefore = messages.errorCount();

    target = dsl::Description{};
    int line = 0;
    std::size_t start = text.compare(0, BYTE_ORDER_MARK_SIZE, BYTE_ORDER_MARK) == 0 ? BYTE_ORDER_MARK_SIZE : 0;
    // A line break at the very end leaves start equal to the size, so no empty last line is
    // counted.
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        // Counted before anything is skipped, so blank lines and comment lines keep the numbers in
        // step with the text.
        ++line;
        std::string content = text.substr(start, stop - start);
        const std::size_t comment = content.find('#');
        if (comment != std::string::npos) {
            content.erase(comment);
        }
        const std::vector<std::string> words = joinAssignments(splitWords(content));
        if (!words.empty()) {
            readLine(words, line);
        }
        start = stop + 1;
    }

    // The checks of the text as a whole wait until it has no errors: a misspelt line kind
    // or a wrong index hides a line, and what is missing then is no second mistake.
    if (messages.errorCount() == errorsBefore) {
        checkLinks();
        if (generatorLines.empty()) {
            messages.warning(0, GENERATOR_KEYWORD, "no generator is given, so the description is silent");
        }
    }
    // The description holds the index of the last entry, not a count: three envelopes give 2,
    // while none and one both give 0. The lists never grow past the group's limit, because
    // readIndex checks the limit before it adds to them.
    target.lastEnvelope = std::max(static_cast<int>(envelopeLines.size()), 1) - 1;
    target.lastGenerator = std::max(static_cast<int>(generatorLines.size()), 1) - 1;
    return messages.errorCount() == errorsBefore;
}

void CTextReader::readLine(const std::vector<std::string>& words, int line)
{
    // There is a first word, since read passes on no empty line. The folded copy serves only for
    // matching; the message quotes the word as it was written.
    const std::string keyword = lowercase(words[0]);
    for (const dsl::GroupInfo& group : dsl::GROUPS) {
        if (keyword == group.keyword) {
            readGroup(group, words, line);
            return;
        }
    }
    diagnostics->error(line, quoted(words[0]),
        "unknown line kind (a line starts with envelope, generator, echo, filter or shaper)");
}

int CTextReader::readIndex(const std::vector<std::string>& words, int line, const char* keyword, int limit, std::vector<int>& lines)
{
    // The size of lines is the next index expected. An entry is the positive number of the line
    // that gave the index, or the negative number of the line that skipped it; line numbers start
    // at 1, so the sign tells the two apart.
    long long index = 0;
    // A second word with '=' in it is already a field, so the index was left out.
    if (words.size() < 2 || words[1].find('=') != std::string::npos) {
        diagnostics->error(line, keyword, "the number is missing (write " + indexed(keyword, 0) + ", "
            + indexed(keyword, 1) + ", ... in order)");
        return -1;
    }
    if (!parseWholeNumber(words[1], index) || index < 0) {
        diagnostics->error(line, keyword, quoted(words[1]) + " is not a number from 0 to " + std::to_string(limit - 1));
        return -1;
    }
    const int expected = static_cast<int>(lines.size());
    const std::string label = std::string(keyword) + " " + words[1];
    if (index >= limit) {
        // With a limit of 8, "generator 8" after generators 0 to 7 is one too many; the same line
        // after generator 0 alone is merely past the limit.
        const std::string which = index == expected ? "one too many: " : "";
        diagnostics->error(line, label, which + "a description holds at most " + std::to_string(limit) + " ("
            + indexed(keyword, 0) + " to " + std::to_string(limit - 1) + ")");
        return -1;
    }
    if (index < expected) {
        const int first = lines[static_cast<std::size_t>(index)];
        diagnostics->error(line, label, first > 0 ? "given twice (first on line " + std::to_string(first) + ")"
                                                  : "out of order: it belongs before line " + std::to_string(-first));
        return -1;
    }
    if (index > expected) {
        diagnostics->error(line, label, "out of order: the next one is " + indexed(keyword, expected));
        lines.resize(static_cast<std::size_t>(index), -line);
        lines.push_back(line);
        return -1;
    }
    lines.push_back(line);
    return static_cast<int>(index);
}

void CTextReader::readGroup(const dsl::GroupInfo& group, const std::vector<std::string>& words, int line)
{
    const bool numbered = group.count > 1;
    int index = 0;
    bool repeated = false;
    const FieldInfo* on = nullptr;
    std::vector<FieldRule> rules;
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group != group.group) {
            continue;
        }
        if (field.unit == dsl::Unit::ON_OFF) {
            // Kept out of the rules, so the text can neither set this field by name nor be told
            // that it is missing.
            on = &field; // the line itself switches the effect on
            continue;
        }
        ValueKind kind = ValueKind::NUMBER;
        int maximum = field.maximum;
        if (field.unit == dsl::Unit::WAVEFORM) {
            kind = ValueKind::WAVEFORM;
        } else if (field.unit == dsl::Unit::HERTZ) {
            kind = ValueKind::FREQUENCY;
        } else if (field.unit == dsl::Unit::ENVELOPE_LINK) {
            kind = ValueKind::ENVELOPE_LINK;
            maximum = dsl::MAX_ENVELOPES - 1; // the text names only envelopes a description can hold
        }
        rules.push_back(FieldRule{&field, kind, maximum});
    }
    std::size_t first = 1;
    std::string label = group.keyword;
    if (numbered) {
        // Every numbered group other than the envelopes shares the generators' list, so a further
        // numbered group would need a list of its own.
        std::vector<int>& lines = group.group == FieldGroup::ENVELOPE ? envelopeLines : generatorLines;
        index = readIndex(words, line, group.keyword, group.count, lines);
        // The word in the index's place is passed over even when it is wrong. Left in, it would be
        // reported a second time by readFields as not being NAME=VALUE.
        if (words.size() >= 2 && words[1].find('=') == std::string::npos) {
            first = 2;
            label += " " + words[1];
        }
    } else {
        // Zero means not given yet, since line numbers start at 1. The line is recorded before its
        // fields are read, so a second echo line is a repetition even when the first had mistakes.
        int& firstLine = effectLines[static_cast<std::size_t>(group.group)];
        repeated = firstLine != 0;
        if (repeated) {
            diagnostics->error(line, group.keyword, "given twice (first on line " + std::to_string(firstLine) + ")");
        } else {
            firstLine = line;
        }
    }
    std::vector<int> values;
    // readFields has to stay first in this condition: the fields of a line with a bad index or a
    // repeated effect are then still checked and their mistakes reported, though nothing is
    // stored.
    if (!readFields(words, first, line, label, rules, values) || index < 0 || repeated) {
        return;
    }
    if (on != nullptr) {
        dsl::setFieldValue(*description, *on, index, 1);
    }
    // values[i] belongs to rules[i], because readFields fills one value for each rule in the same
    // order.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const FieldInfo& field = *rules[i].field;
        const int value = values[i];
        dsl::setFieldValue(*description, field, index, value);
        const std::string where = label + ", " + field.textName;
        if (field.unit == dsl::Unit::WAVEFORM && value > dsl::GeneratorDescription::LAST_VALID_WAVEFORM) {
            diagnostics->warning(line, where, "waveform " + std::to_string(value)
                + " is none the renderer knows: it reports it and this generator stays silent");
        }
        if (field.unit == dsl::Unit::ENVELOPE_LINK && value != dsl::NO_LINK) {
            // Only noted for now, since the envelope may be given on a later line.
            links.push_back(PendingLink{line, where, value, !dsl::isFrequencyLink(field)});
        }
    }
}

bool CTextReader::readFields(const std::vector<std::string>& words, std::size_t first, int line,
    const std::string& label, const std::vector<FieldRule>& rules, std::vector<int>& values)
{
    // A mistake does not end the scan, so one pass reports all that is wrong with the line. A
    // field leaves MISSING as soon as it is given or recognised in a miswritten word, which keeps
    // the last loop from reporting it again.
    bool good = true;
    values.assign(rules.size(), 0);
    std::vector<State> states(rules.size(), State::MISSING);
    auto ruleNamed = [&rules](const std::string& name) {
        const std::string lower = lowercase(name);
        std::size_t which = 0;
        while (which < rules.size() && lower != rules[which].field->textName) {
            ++which;
        }
        return which;
    };
    for (std::size_t w = first; w < words.size(); ++w) {
        const std::string& word = words[w];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            // A field's name without its '=' is one mistake: the word after it, when it is no
            // field, is taken as the value meant, and the field is not missing as well.
            const std::size_t which = equals == std::string::npos ? ruleNamed(word) : rules.size();
            // For "wave sine" the hint becomes "write wave=sine", and the extra step of w passes
            // over "sine", which would otherwise be reported as a mistake too. A word that starts
            // with '=' has no name and gets no hint.
            std::string hint;
            if (which < rules.size()) {
                states[which] = State::MISWRITTEN;
                if (w + 1 < words.size() && words[w + 1].find('=') == std::string::npos) {
                    hint = " (write " + std::string(rules[which].field->textName) + "=" + words[w + 1] + ")";
                    ++w;
                }
            }
            diagnostics->error(line, label, quoted(word) + " is not NAME=VALUE" + hint);
            good = false;
            continue;
        }
        const std::string name = word.substr(0, equals);
        const std::size_t which = ruleNamed(name);
        if (which == rules.size()) {
            // A misspelt name is one mistake: the field it stands for is not missing as well.
            const std::size_t nearest = nearestMissing(lowercase(name), rules, states);
            if (nearest < rules.size()) {
                states[nearest] = State::MISWRITTEN;
                diagnostics->error(line, label + ", " + name,
                    "unknown field (did you mean '" + std::string(rules[nearest].field->textName) + "'?)");
            } else {
                std::string known;
                for (const FieldRule& rule : rules) {
                    known += (known.empty() ? "" : ", ") + std::string(rule.field->textName);
                }
                diagnostics->error(line, label + ", " + name, "unknown field (the fields here are " + known + ")");
            }
            good = false;
            continue;
        }
        const std::string field = label + ", " + rules[which].field->textName;
        // Only GIVEN counts as a repetition. In "wvae=1 wave=sine" the first word marks the field
        // MISWRITTEN, and the second is then read as usual.
        if (states[which] == State::GIVEN) {
            diagnostics->error(line, field, "given twice");
            good = false;
            continue;
        }
        // Set before the value is parsed, so a field with a bad value is not reported as missing
        // as well.
        states[which] = State::GIVEN;
        if (!readValue(word.substr(equals + 1), rules[which], line, field, values[which])) {
            good = false;
        }
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (states[i] == State::MISSING) {
            diagnostics->error(line, label + ", " + rules[i].field->textName, "missing (every field must be given)");
            good = false;
        }
    }
    return good;
}

std::size_t CTextReader::nearestMissing(const std::string& name, const std::vector<FieldRule>& rules,
    const std::vector<State>& states)
{
    // rules.size() stands for no match, and nearestDistance means nothing until a match is found.
    // On equal distances the earlier rule wins.
    std::size_t nearest = rules.size();
    std::size_t nearestDistance = 0;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const std::string known = rules[i].field->textName;
        const std::size_t distance = editDistance(name, known);
        // Short names allow fewer edits: "gain" has four letters, so two edits are refused (4 >=
        // 4), while "delay" has five and allows two (4 < 5). A field already given or miswritten
        // is not suggested.
        if (states[i] != State::MISSING || distance > 2 || 2 * distance >= known.size()) {
            continue;
        }
        if (nearest == rules.size() || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

bool CTextReader::readValue(const std::string& text, const FieldRule& rule, int line, const std::string& field, int& value)
{
    if (text.empty()) {
        diagnostics->error(line, field, "the value is missing");
        return false;
    }
    // Names are tried first, and whatever is none of them goes on to the number parser, so
    // "wave=2" and "wave=sawtooth" give the same value. On failure value is left as it was.
    const std::string lower = lowercase(text);
    std::string number = text;
    if (rule.kind == ValueKind::WAVEFORM) {
        for (int i = 0; i <= dsl::GeneratorDescription::LAST_VALID_WAVEFORM; ++i) {
            if (lower == dsl::WAVEFORM_NAMES[i]) {
                value = i;
                return true;
            }
        }
    } else if (rule.kind == ValueKind::ENVELOPE_LINK) {
        if (lower == dsl::NO_LINK_NAME) {
            // readGroup compares this value with dsl::NO_LINK, so the two must be the same number.
            // It returns before the range check, which would refuse a negative value.
            value = -1;
            return true;
        }
    } else if (rule.kind == ValueKind::FREQUENCY) {
        const std::string suffix = lowercase(dsl::HERTZ_SUFFIX);
        // "440Hz" leaves "440". The unit must touch the number: "frequency=440 Hz" is split into
        // two words, and readFields reports "Hz" on its own.
        if (lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number.erase(number.size() - suffix.size());
        }
    }

    long long parsed = 0;
    if (!parseWholeNumber(number, parsed)) {
        if (rule.kind == ValueKind::WAVEFORM) {
            diagnostics->error(line, field, "unknown waveform " + quoted(text) + " (sine, square, sawtooth or noise)");
        } else if (rule.kind == ValueKind::ENVELOPE_LINK) {
            diagnostics->error(line, field, quoted(text) + " is neither an envelope number (0 to 7) nor none");
        } else {
            diagnostics->error(line, field, quoted(text) + " is not a whole number");
        }
        return false;
    }
    // The parser accepts a minus sign so that "-5" is reported here as out of range and not as
    // something other than a number. Past this check the value lies between 0 and an int, so the
    // cast below keeps it whole.
    if (parsed < 0 || parsed > rule.maximum) {
        if (rule.kind == ValueKind::ENVELOPE_LINK) {
            diagnostics->error(line, field, "envelope " + number + " cannot exist: a description holds envelopes 0 to 7");
        } else {
            diagnostics->error(line, field, number + " is out of range (0 to " + std::to_string(rule.maximum) + ")");
        }
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

void CTextReader::checkLinks()
{
    // read calls this only when the text had no errors, so the list has no skipped entries and its
    // size is the true count: with envelopes 0 and 1 given, a link to 2 or more is warned about.
    const int envelopeCount = static_cast<int>(envelopeLines.size());
    for (const PendingLink& link : links) {
        if (link.envelope >= envelopeCount) {
            diagnostics->warning(link.line, link.field, "envelope " + std::to_string(link.envelope)
                + " is not given, so it reads as all zeros"
                + (link.drivesAmplitude ? " and this generator is silent" : " and the frequency is 0"));
        }
    }
}

} // namespace dsltool
