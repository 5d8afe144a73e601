#pragma once

// Reads the text form of a description (docs/text-format.md) into a dsl::Description.
//
// One line per envelope, generator and effect; every field is NAME=VALUE and must be
// given; '#' starts a comment. Line kinds, field names, waveform names, "none" and the
// "Hz" unit may be written in any case, spaces may stand around '=', and a UTF-8
// byte-order mark at the start is skipped. Envelopes and generators are numbered 0..7 in
// order, and the description holds as many as the text gives (at least one of each, silent
// when absent). Mistakes are errors, one message each; values the renderer accepts but a
// careful author would not write (a waveform number 4..15, a link to an envelope the text
// does not give) are warnings.

#include <array>
#include <string>
#include <vector>

#include "description/description.h"
#include "text/diagnostics.h"

namespace dsltool {

class CTextReader {
public:
    // Resets the description and reads the text into it. Returns true when there was no
    // error; after false the description is partial and must not be written.
    bool read(const std::string& text, dsl::Description& description, CDiagnostics& diagnostics);

private:
    enum class ValueKind { NUMBER, FREQUENCY, WAVEFORM, ENVELOPE_LINK };

    struct FieldRule {
        const dsl::FieldInfo* field;
        ValueKind kind;
        int maximum; // for NUMBER, FREQUENCY and WAVEFORM; the minimum is always 0
    };
    enum class State { MISSING, GIVEN, MISWRITTEN };

    // An envelope link checked once every envelope is known.
    struct PendingLink {
        int line;
        std::string field;
        int envelope;
        bool drivesAmplitude;
    };

    // Dispatches on the first word; the words are the line's fields without its comment.
    void readLine(const std::vector<std::string>& words, int line);
    // Reads the line of an envelope, a generator or an effect with the fields the field
    // table gives it; stores its values only when the whole line is right.
    void readGroup(const dsl::GroupInfo& group, const std::vector<std::string>& words, int line);
    // The index after the keyword, or -1 (reported) when it is missing, out of order or
    // past the limit. An index past the next one is reported once: the ones it skips
    // count as given, so the lines after it are not reported too.
    int readIndex(const std::vector<std::string>& words, int line, const char* keyword, int limit, std::vector<int>& lines);
    // Fills values (one per rule, -1 for a switched-off envelope link) from the words
    // after 'first'; returns false when any field is wrong or missing (each reported).
    bool readFields(const std::vector<std::string>& words, std::size_t first, int line, const std::string& label,
        const std::vector<FieldRule>& rules, std::vector<int>& values);
    // The field still missing whose name is nearest a misspelt one (at most two edits, and
    // fewer than half its letters), or rules.size().
    static std::size_t nearestMissing(const std::string& name, const std::vector<FieldRule>& rules,
        const std::vector<State>& states);
    // Parses one value; returns false after reporting why it does not fit.
    bool readValue(const std::string& text, const FieldRule& rule, int line, const std::string& field, int& value);
    // Warns about links to envelopes the text does not give, once all are known.
    void checkLinks();

    dsl::Description* description = nullptr;
    CDiagnostics* diagnostics = nullptr;
    // The line of each envelope and generator given so far; the negated line of the one
    // that skipped past an index that was never given.
    std::vector<int> envelopeLines;
    std::vector<int> generatorLines;
    // The line of each effect given so far, indexed by its dsl::FieldGroup.
    std::array<int, dsl::FIELD_GROUP_COUNT> effectLines{};
    std::vector<PendingLink> links;
};

} // namespace dsltool
