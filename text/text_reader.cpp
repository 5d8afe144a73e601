#include "text/text_reader.h"

#include "text/text_fields.h"

#include <algorithm>
#include <cstdint>

namespace dsltool {

namespace {

constexpr int BYTE_MAX = 255;
constexpr int FREQUENCY_MAX = 65535;
constexpr int WAVEFORM_MAX = 15;
// What some editors put at the start of a UTF-8 text; it says nothing about the sound.
constexpr const char* BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t BYTE_ORDER_MARK_SIZE = 3;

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

bool CTextReader::read(const std::string& text, dsl::Description& target, CDiagnostics& messages)
{
    description = &target;
    diagnostics = &messages;
    envelopeLines.clear();
    generatorLines.clear();
    echoLine = 0;
    filterLine = 0;
    shaperLine = 0;
    links.clear();
    const int errorsBefore = messages.errorCount();

    target = dsl::Description{};
    int line = 0;
    std::size_t start = text.compare(0, BYTE_ORDER_MARK_SIZE, BYTE_ORDER_MARK) == 0 ? BYTE_ORDER_MARK_SIZE : 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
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
    target.lastEnvelope = std::max(static_cast<int>(envelopeLines.size()), 1) - 1;
    target.lastGenerator = std::max(static_cast<int>(generatorLines.size()), 1) - 1;
    return messages.errorCount() == errorsBefore;
}

void CTextReader::readLine(const std::vector<std::string>& words, int line)
{
    const std::string keyword = lowercase(words[0]);
    if (keyword == ENVELOPE_KEYWORD) {
        readEnvelope(words, line);
    } else if (keyword == GENERATOR_KEYWORD) {
        readGenerator(words, line);
    } else if (keyword == ECHO_KEYWORD || keyword == FILTER_KEYWORD || keyword == SHAPER_KEYWORD) {
        readEffect(keyword, words, line);
    } else {
        diagnostics->error(line, quoted(words[0]),
            "unknown line kind (a line starts with envelope, generator, echo, filter or shaper)");
    }
}

int CTextReader::readIndex(const std::vector<std::string>& words, int line, const char* keyword, int limit, std::vector<int>& lines)
{
    long long index = 0;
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

void CTextReader::readEnvelope(const std::vector<std::string>& words, int line)
{
    const int index = readIndex(words, line, ENVELOPE_KEYWORD, dsl::MAX_ENVELOPES, envelopeLines);
    std::vector<FieldRule> rules;
    for (const char* name : ENVELOPE_FIELDS) {
        rules.push_back(FieldRule{name, ValueKind::NUMBER, BYTE_MAX});
    }
    const std::size_t first = words.size() >= 2 && words[1].find('=') == std::string::npos ? 2 : 1;
    const std::string label = first == 2 ? std::string(ENVELOPE_KEYWORD) + " " + words[1] : std::string(ENVELOPE_KEYWORD);
    std::vector<int> values;
    if (!readFields(words, first, line, label, rules, values) || index < 0) {
        return;
    }
    auto& params = description->envelopes[static_cast<std::size_t>(index)].params;
    for (std::size_t i = 0; i < values.size(); ++i) {
        params[i] = static_cast<std::uint8_t>(values[i]);
    }
}

void CTextReader::readGenerator(const std::vector<std::string>& words, int line)
{
    const int index = readIndex(words, line, GENERATOR_KEYWORD, dsl::MAX_GENERATORS, generatorLines);
    const std::vector<FieldRule> rules = {
        {WAVE_FIELD, ValueKind::WAVEFORM, WAVEFORM_MAX},
        {AMPLITUDE_FIELD, ValueKind::NUMBER, BYTE_MAX},
        {FREQUENCY_FIELD, ValueKind::FREQUENCY, FREQUENCY_MAX},
        {AMPLITUDE_ENVELOPE_FIELD, ValueKind::ENVELOPE_LINK, dsl::MAX_ENVELOPES - 1},
        {FREQUENCY_ENVELOPE_FIELD, ValueKind::ENVELOPE_LINK, dsl::MAX_ENVELOPES - 1},
    };
    const std::size_t first = words.size() >= 2 && words[1].find('=') == std::string::npos ? 2 : 1;
    const std::string label = first == 2 ? std::string(GENERATOR_KEYWORD) + " " + words[1] : std::string(GENERATOR_KEYWORD);
    std::vector<int> values;
    if (!readFields(words, first, line, label, rules, values) || index < 0) {
        return;
    }
    dsl::GeneratorDescription& target = description->generators[static_cast<std::size_t>(index)];
    const int waveform = values[0];
    const int amplitudeLink = values[3];
    const int frequencyLink = values[4];
    target.waveform = static_cast<std::uint8_t>(waveform);
    target.amplitude = static_cast<std::uint8_t>(values[1]);
    target.frequency = static_cast<std::uint16_t>(values[2]);
    target.useAmplitudeEnvelope = amplitudeLink >= 0;
    target.amplitudeEnvelope = static_cast<std::uint8_t>(amplitudeLink >= 0 ? amplitudeLink : 0);
    target.useFrequencyEnvelope = frequencyLink >= 0;
    target.frequencyEnvelope = static_cast<std::uint8_t>(frequencyLink >= 0 ? frequencyLink : 0);

    if (!target.hasValidWaveform()) {
        diagnostics->warning(line, label + ", " + WAVE_FIELD, "waveform " + std::to_string(waveform)
            + " is none the renderer knows: it reports it and this generator stays silent");
    }
    if (amplitudeLink >= 0) {
        links.push_back(PendingLink{line, label + ", " + AMPLITUDE_ENVELOPE_FIELD, amplitudeLink, true});
    }
    if (frequencyLink >= 0) {
        links.push_back(PendingLink{line, label + ", " + FREQUENCY_ENVELOPE_FIELD, frequencyLink, false});
    }
}

void CTextReader::readEffect(const std::string& keyword, const std::vector<std::string>& words, int line)
{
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
    const bool repeated = *firstLine != 0;
    if (repeated) {
        diagnostics->error(line, keyword, "given twice (first on line " + std::to_string(*firstLine) + ")");
    } else {
        *firstLine = line;
    }
    std::vector<int> values;
    if (!readFields(words, 1, line, keyword, rules, values) || repeated) {
        return;
    }
    dsl::EffectsDescription& effects = description->effects;
    const std::uint8_t first = static_cast<std::uint8_t>(values[0] & 0xFF);
    const std::uint8_t second = static_cast<std::uint8_t>(values[1] & 0xFF);
    if (keyword == ECHO_KEYWORD) {
        effects.echoOn = true;
        effects.echoGain = first;
        effects.echoDelay = second;
    } else if (keyword == FILTER_KEYWORD) {
        effects.filterOn = true;
        effects.filterFrequency = static_cast<std::uint16_t>(values[0]);
        effects.filterResonance = second;
    } else {
        effects.shaperOn = true;
        effects.shaperThreshold = first;
        effects.shaperLevel = second;
    }
}

bool CTextReader::readFields(const std::vector<std::string>& words, std::size_t first, int line,
    const std::string& label, const std::vector<FieldRule>& rules, std::vector<int>& values)
{
    enum class State { MISSING, GIVEN, MISWRITTEN };
    bool good = true;
    values.assign(rules.size(), 0);
    std::vector<State> states(rules.size(), State::MISSING);
    auto ruleNamed = [&rules](const std::string& name) {
        const std::string lower = lowercase(name);
        std::size_t which = 0;
        while (which < rules.size() && lower != rules[which].name) {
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
            std::string hint;
            if (which < rules.size()) {
                states[which] = State::MISWRITTEN;
                if (w + 1 < words.size() && words[w + 1].find('=') == std::string::npos) {
                    hint = " (write " + std::string(rules[which].name) + "=" + words[w + 1] + ")";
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
            std::string known;
            for (const FieldRule& rule : rules) {
                known += (known.empty() ? "" : ", ") + std::string(rule.name);
            }
            diagnostics->error(line, label + ", " + name, "unknown field (the fields here are " + known + ")");
            good = false;
            continue;
        }
        const std::string field = label + ", " + rules[which].name;
        if (states[which] == State::GIVEN) {
            diagnostics->error(line, field, "given twice");
            good = false;
            continue;
        }
        states[which] = State::GIVEN;
        if (!readValue(word.substr(equals + 1), rules[which], line, field, values[which])) {
            good = false;
        }
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (states[i] == State::MISSING) {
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
    const std::string lower = lowercase(text);
    std::string number = text;
    if (rule.kind == ValueKind::WAVEFORM) {
        for (int i = 0; i <= dsl::GeneratorDescription::LAST_VALID_WAVEFORM; ++i) {
            if (lower == WAVEFORM_NAMES[i]) {
                value = i;
                return true;
            }
        }
    } else if (rule.kind == ValueKind::ENVELOPE_LINK) {
        if (lower == NO_ENVELOPE) {
            value = -1;
            return true;
        }
    } else if (rule.kind == ValueKind::FREQUENCY) {
        const std::string suffix = lowercase(HERTZ_SUFFIX);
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
