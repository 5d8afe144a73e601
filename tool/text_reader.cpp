/*
 * Turns the text form into a sample in one pass over the lines, followed by a check of the links
 * between them. Each line is cut at its comment, split into words and dispatched on its first
 * word; a table of field rules then drives the parsing, and the values reach the sample only if
 * the line has no mistake. Reading goes on after an error, so one run reports the mistakes of many
 * lines. The line lists double as counters: their size is the next index expected and, at the end,
 * the number of envelopes or generators given.
 */
#include "tool/text_reader.h"

#include "tool/text_fields.h"

#include <algorithm>
#include <cstdint>

namespace dsltool {

namespace {

constexpr int BYTE_MAX = 255;
constexpr int FREQUENCY_MAX = 65535;
constexpr int WAVEFORM_MAX = 15;

// A run of separators gives no empty words, so a blank line or one holding just a comment yields
// an empty list, which read skips. The carriage return counts as a separator, so text with CRLF
// line ends reads the same as text with LF.
std::vector<std::string> splitWords(const std::string& line)
{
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

// A decimal whole number with an optional minus sign. Ten digits or more saturate, which
// keeps the conversion defined and still reads as out of range for every field.
bool parseWholeNumber(const std::string& text, long long& value)
{
    std::size_t position = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        position = 1;
    }
    // Catches both an empty text and a lone minus sign, neither of which has a digit.
    if (position == text.size()) {
        return false;
    }
    long long magnitude = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') {
            return false;
        }
        // Past this bound further digits are checked but not added: 99999999999 stops at
        // 9999999999, while a letter after the tenth digit still makes the text invalid.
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

} // namespace

bool CTextReader::read(const std::string& text, dsl::CSample& target, CDiagnostics& messages)
{
    sample = &target;
    diagnostics = &messages;
    envelopeLines.clear();
    generatorLines.clear();
    echoLine = 0;
    filterLine = 0;
    shaperLine = 0;
    links.clear();
    // The caller's diagnostics may already hold errors, so the result compares counts and depends
    // just on those added here.
    const int errorsBefore = messages.errorCount();

    target.reset();
    int line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        ++line;
        std::string content = text.substr(start, stop - start);
        // The cut comes before the split into words, so a '#' needs no space before it: in a field
        // ending in 20#loud the value is 20.
        const std::size_t comment = content.find('#');
        if (comment != std::string::npos) {
            content.erase(comment);
        }
        const std::vector<std::string> tokens = splitWords(content);
        if (!tokens.empty()) {
            readLine(tokens, line);
        }
        start = stop + 1;
    }

    // This has to wait for the end of the loop, since a generator may stand above the envelope it
    // links to.
    checkLinks();
    if (generatorLines.empty()) {
        messages.warning(0, GENERATOR_KEYWORD, "no generator is given, so the description is silent");
    }
    // setCounts is given the last index, not the number of entries: three envelopes give 2, and
    // none gives 0, the same as one.
    const int lastEnvelope = std::max(static_cast<int>(envelopeLines.size()), 1) - 1;
    const int lastGenerator = std::max(static_cast<int>(generatorLines.size()), 1) - 1;
    target.setCounts(lastEnvelope, lastGenerator);
    return messages.errorCount() == errorsBefore;
}

void CTextReader::readLine(const std::vector<std::string>& tokens, int line)
{
    const std::string& keyword = tokens[0];
    if (keyword == ENVELOPE_KEYWORD) {
        readEnvelope(tokens, line);
    } else if (keyword == GENERATOR_KEYWORD) {
        readGenerator(tokens, line);
    } else if (keyword == ECHO_KEYWORD || keyword == FILTER_KEYWORD || keyword == SHAPER_KEYWORD) {
        readEffect(tokens, line);
    } else {
        diagnostics->error(line, quoted(keyword),
            "unknown line kind (a line starts with envelope, generator, echo, filter or shaper)");
    }
}

// The line is recorded as soon as its index is accepted, before its fields are read. An envelope
// with a bad field therefore still uses up its number, and the next one is not reported as out of
// order as well.
int CTextReader::readIndex(const std::vector<std::string>& tokens, int line, const char* keyword, int limit, std::vector<int>& lines)
{
    long long index = 0;
    // A second word with an equals sign is taken for a field, which means the index was left out.
    if (tokens.size() < 2 || tokens[1].find('=') != std::string::npos) {
        diagnostics->error(line, keyword, "the number is missing (write " + indexed(keyword, 0) + ", "
            + indexed(keyword, 1) + ", ... in order)");
        return -1;
    }
    if (!parseWholeNumber(tokens[1], index) || index < 0) {
        diagnostics->error(line, keyword, quoted(tokens[1]) + " is not a number from 0 to " + std::to_string(limit - 1));
        return -1;
    }
    const int expected = static_cast<int>(lines.size());
    const std::string label = std::string(keyword) + " " + tokens[1];
    // This check comes before the comparisons with the expected index, so a huge number is
    // reported against the limit. With a limit of 8 and indices 0 to 7 given, index 8 is called
    // one too many, while 9 gets the plain limit message.
    if (index >= limit) {
        const std::string which = index == expected ? "one too many: " : "";
        diagnostics->error(line, label, which + "a description holds at most " + std::to_string(limit) + " ("
            + indexed(keyword, 0) + " to " + std::to_string(limit - 1) + ")");
        return -1;
    }
    // Accepted indices have no gaps, so one below the expected index has an entry in lines to name
    // as the first.
    if (index < expected) {
        diagnostics->error(line, label, "given twice (first on line " + std::to_string(lines[static_cast<std::size_t>(index)]) + ")");
        return -1;
    }
    if (index > expected) {
        diagnostics->error(line, label, "out of order: the next one is " + indexed(keyword, expected));
        return -1;
    }
    lines.push_back(line);
    return static_cast<int>(index);
}

void CTextReader::readEnvelope(const std::vector<std::string>& tokens, int line)
{
    const int index = readIndex(tokens, line, ENVELOPE_KEYWORD, dsl::MAX_ENVELOPES, envelopeLines);
    std::vector<FieldRule> rules;
    for (const char* name : ENVELOPE_FIELDS) {
        rules.push_back(FieldRule{name, ValueKind::NUMBER, BYTE_MAX});
    }
    // A second word without an equals sign is the index, even a wrong one, and the fields start
    // after it; otherwise they start right after the keyword. This keeps a bad index from being
    // reported again as a malformed field.
    const std::size_t first = tokens.size() >= 2 && tokens[1].find('=') == std::string::npos ? 2 : 1;
    const std::string label = first == 2 ? std::string(ENVELOPE_KEYWORD) + " " + tokens[1] : std::string(ENVELOPE_KEYWORD);
    std::vector<int> values;
    // The fields are read before the index is tested, so a line with a wrong index still has its
    // field mistakes reported.
    if (!readFields(tokens, first, line, label, rules, values) || index < 0) {
        return;
    }
    dsl::CEnvelope& target = sample->envelope(index);
    // Values come back in the order of the rules, so the order of ENVELOPE_FIELDS decides which
    // entry of params each name sets. The cast loses nothing, as the rules stop at 255.
    for (std::size_t i = 0; i < values.size(); ++i) {
        target.params[i] = static_cast<std::uint8_t>(values[i]);
    }
}

void CTextReader::readGenerator(const std::vector<std::string>& tokens, int line)
{
    const int index = readIndex(tokens, line, GENERATOR_KEYWORD, dsl::MAX_GENERATORS, generatorLines);
    // The order here fixes the positions read from values below: 0 is the wave, 1 the amplitude, 2
    // the frequency, 3 and 4 the two links. Change both together.
    const std::vector<FieldRule> rules = {
        {WAVE_FIELD, ValueKind::WAVEFORM, WAVEFORM_MAX},
        {AMPLITUDE_FIELD, ValueKind::NUMBER, BYTE_MAX},
        {FREQUENCY_FIELD, ValueKind::FREQUENCY, FREQUENCY_MAX},
        {AMPLITUDE_ENVELOPE_FIELD, ValueKind::ENVELOPE_LINK, dsl::MAX_ENVELOPES - 1},
        {FREQUENCY_ENVELOPE_FIELD, ValueKind::ENVELOPE_LINK, dsl::MAX_ENVELOPES - 1},
    };
    const std::size_t first = tokens.size() >= 2 && tokens[1].find('=') == std::string::npos ? 2 : 1;
    const std::string label = first == 2 ? std::string(GENERATOR_KEYWORD) + " " + tokens[1] : std::string(GENERATOR_KEYWORD);
    std::vector<int> values;
    if (!readFields(tokens, first, line, label, rules, values) || index < 0) {
        return;
    }
    dsl::CSampleGenerator& target = sample->generator(index);
    const int waveform = values[0];
    const int amplitudeLink = values[3];
    const int frequencyLink = values[4];
    target.waveform = static_cast<std::int8_t>(waveform);
    target.amplitude = static_cast<float>(values[1]);
    target.frequency = static_cast<std::uint16_t>(values[2]);
    // A link of -1 means no envelope: the flag goes to 0 and the index is stored as 0 rather than
    // -1.
    target.useAmplitudeEnvelope = amplitudeLink >= 0 ? 1 : 0;
    target.amplitudeEnvelope = static_cast<std::int8_t>(amplitudeLink >= 0 ? amplitudeLink : 0);
    target.useFrequencyEnvelope = frequencyLink >= 0 ? 1 : 0;
    target.frequencyEnvelope = static_cast<std::int8_t>(frequencyLink >= 0 ? frequencyLink : 0);

    if (waveform > dsl::CSampleGenerator::NOISE) {
        diagnostics->warning(line, label + ", " + WAVE_FIELD, "waveform " + std::to_string(waveform)
            + " is none the renderer knows: it reports it and this generator stays silent");
    }
    // Links are queued just for lines without mistakes, so a rejected generator causes no link
    // warning later.
    if (amplitudeLink >= 0) {
        links.push_back(PendingLink{line, label + ", " + AMPLITUDE_ENVELOPE_FIELD, amplitudeLink, true});
    }
    if (frequencyLink >= 0) {
        links.push_back(PendingLink{line, label + ", " + FREQUENCY_ENVELOPE_FIELD, frequencyLink, false});
    }
}

void CTextReader::readEffect(const std::vector<std::string>& tokens, int line)
{
    const std::string& keyword = tokens[0];
    int* firstLine = nullptr;
    std::vector<FieldRule> rules;
    if (keyword == ECHO_KEYWORD) {
        firstLine = &echoLine;
        rules = {{ECHO_GAIN_FIELD, ValueKind::NUMBER, BYTE_MAX}, {ECHO_DELAY_FIELD, ValueKind::NUMBER, BYTE_MAX}};
    } else if (keyword == FILTER_KEYWORD) {
        firstLine = &filterLine;
        rules = {{FILTER_FREQUENCY_FIELD, ValueKind::FREQUENCY, FREQUENCY_MAX},
            {FILTER_RESONANCE_FIELD, ValueKind::NUMBER, BYTE_MAX}};
    } else {
        firstLine = &shaperLine;
        rules = {{SHAPER_THRESHOLD_FIELD, ValueKind::NUMBER, BYTE_MAX}, {SHAPER_LEVEL_FIELD, ValueKind::NUMBER, BYTE_MAX}};
    }
    // Lines are counted from 1, so 0 stands for an effect not given yet.
    const bool repeated = *firstLine != 0;
    if (repeated) {
        diagnostics->error(line, keyword, "given twice (first on line " + std::to_string(*firstLine) + ")");
    } else {
        *firstLine = line;
    }
    std::vector<int> values;
    // A repeated effect still has its fields checked, but its values are dropped and the line
    // recorded for the first one stays.
    if (!readFields(tokens, 1, line, keyword, rules, values) || repeated) {
        return;
    }
    dsl::CBufferMixer& mixer = sample->mixer;
    // For a filter, values[0] can reach 65535 and this low byte would be wrong (1000 gives 232),
    // so the filter branch stores the full value from values[0] instead.
    const std::uint8_t first = static_cast<std::uint8_t>(values[0] & 0xFF);
    const std::uint8_t second = static_cast<std::uint8_t>(values[1] & 0xFF);
    if (keyword == ECHO_KEYWORD) {
        mixer.echoOn = 1;
        mixer.echoGain = first;
        mixer.echoDelay = second;
    } else if (keyword == FILTER_KEYWORD) {
        mixer.filterOn = 1;
        mixer.filterFrequency = static_cast<std::uint16_t>(values[0]);
        mixer.filterResonance = second;
    } else {
        mixer.shaperOn = 1;
        mixer.shaperThreshold = first;
        mixer.shaperLevel = second;
    }
}

bool CTextReader::readFields(const std::vector<std::string>& tokens, std::size_t first, int line,
    const std::string& label, const std::vector<FieldRule>& rules, std::vector<int>& values)
{
    bool good = true;
    values.assign(rules.size(), 0);
    std::vector<bool> given(rules.size(), false);
    for (std::size_t t = first; t < tokens.size(); ++t) {
        const std::string& token = tokens[t];
        const std::size_t equals = token.find('=');
        // Rejects a word with no equals sign and one with nothing before it. The split is at the
        // first equals sign, so a second one becomes part of the value.
        if (equals == std::string::npos || equals == 0) {
            diagnostics->error(line, label, quoted(token) + " is not NAME=VALUE");
            good = false;
            continue;
        }
        const std::string name = token.substr(0, equals);
        const std::string field = label + ", " + name;
        std::size_t which = 0;
        while (which < rules.size() && name != rules[which].name) {
            ++which;
        }
        if (which == rules.size()) {
            std::string known;
            for (const FieldRule& rule : rules) {
                known += (known.empty() ? "" : ", ") + std::string(rule.name);
            }
            diagnostics->error(line, field, "unknown field (the fields here are " + known + ")");
            good = false;
            continue;
        }
        if (given[which]) {
            diagnostics->error(line, field, "given twice");
            good = false;
            continue;
        }
        // Marked before the value is parsed, so a field with a bad value is not reported as
        // missing too, and a second use of it counts as a repeat.
        given[which] = true;
        if (!readValue(token.substr(equals + 1), rules[which], line, field, values[which])) {
            good = false;
        }
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!given[i]) {
            diagnostics->error(line, label + ", " + rules[i].name, "missing (every field must be given)");
            good = false;
        }
    }
    return good;
}

bool CTextReader::readValue(const std::string& text, const FieldRule& rule, int line, const std::string& field, int& value)
{
    if (text.empty()) {
        diagnostics->error(line, field, "the value is missing");
        return false;
    }
    std::string number = text;
    if (rule.kind == ValueKind::WAVEFORM) {
        // The position of the name in the table is the waveform number. A text matching no name
        // goes on to the number parsing below, which is how numbers above NOISE get in.
        for (int i = 0; i <= dsl::CSampleGenerator::NOISE; ++i) {
            if (text == WAVEFORM_NAMES[i]) {
                value = i;
                return true;
            }
        }
    } else if (rule.kind == ValueKind::ENVELOPE_LINK) {
        if (text == NO_ENVELOPE) {
            value = -1;
            return true;
        }
    } else if (rule.kind == ValueKind::FREQUENCY) {
        const std::string suffix = HERTZ_SUFFIX;
        // The strict comparison leaves a value that is the suffix alone whole, so the number is
        // never cut down to nothing.
        if (number.size() > suffix.size() && number.compare(number.size() - suffix.size(), suffix.size(), suffix) == 0) {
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
    // Negative numbers are refused for links too, so -1 cannot be typed to switch an envelope off;
    // NO_ENVELOPE is the way to do it. The test also keeps the cast to int below in range.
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

// Envelope numbers run from 0 without gaps, so comparing with the count is enough: with envelopes
// 0 and 1 given, a link to 2 is warned about.
void CTextReader::checkLinks()
{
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
