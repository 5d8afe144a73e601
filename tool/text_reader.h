#pragma once

// Reads the text form of a description (see README.md, "dsltool") into a CSample.
//
// One line per envelope, generator and effect; every field is NAME=VALUE and must be
// given; '#' starts a comment. Envelopes and generators are numbered 0..7 in order, and
// the sample holds as many as the text gives (at least one of each, silent when absent).
// Mistakes are errors; values the renderer accepts but a careful author would not write
// (a waveform number 4..15, a link to an envelope the text does not give) are warnings.

#include <string>
#include <vector>

#include "sample/sample.h"
#include "tool/diagnostics.h"

namespace dsltool {

class CTextReader {
public:
    // Resets the sample and reads the text into it. Returns true when there was no error;
    // after false the sample holds a partial description that must not be saved.
    bool read(const std::string& text, dsl::CSample& sample, CDiagnostics& diagnostics);

private:
    enum class ValueKind { NUMBER, FREQUENCY, WAVEFORM, ENVELOPE_LINK };

    struct FieldRule {
        const char* name;
        ValueKind kind;
        int maximum; // for NUMBER and FREQUENCY; the minimum is always 0
    };

    // An envelope link checked once every envelope is known.
    struct PendingLink {
        int line;
        std::string field;
        int envelope;
        bool drivesAmplitude;
    };

    // Dispatches on the first word; the tokens are the line's words without its comment.
    void readLine(const std::vector<std::string>& tokens, int line);
    // Each stores its line's values in the sample only when the whole line is right.
    void readEnvelope(const std::vector<std::string>& tokens, int line);
    void readGenerator(const std::vector<std::string>& tokens, int line);
    void readEffect(const std::vector<std::string>& tokens, int line);
    // The index after the keyword, or -1 (reported) when it is missing, out of order or
    // past the limit.
    int readIndex(const std::vector<std::string>& tokens, int line, const char* keyword, int limit, std::vector<int>& lines);
    // Fills values (one per rule, -1 for a switched-off envelope link) from the tokens
    // after 'first'; returns false when any field is wrong or missing (each reported).
    bool readFields(const std::vector<std::string>& tokens, std::size_t first, int line, const std::string& label,
        const std::vector<FieldRule>& rules, std::vector<int>& values);
    // Parses one value; returns false after reporting why it does not fit.
    bool readValue(const std::string& text, const FieldRule& rule, int line, const std::string& field, int& value);
    // Warns about links to envelopes the text does not give, once all are known.
    void checkLinks();

    dsl::CSample* sample = nullptr;
    CDiagnostics* diagnostics = nullptr;
    std::vector<int> envelopeLines;  // line of each envelope given so far
    std::vector<int> generatorLines; // line of each generator given so far
    int echoLine = 0;
    int filterLine = 0;
    int shaperLine = 0;
    std::vector<PendingLink> links;
};

} // namespace dsltool
