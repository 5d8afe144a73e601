// libFuzzer target for the text form: any bytes, read as a text (what `dsltool build`
// reads), as a binary description (what `dsltool dump` writes out) and as a file name.
//
// - A text that reads without errors is written, read and written again: the second
//   reading gives the bytes the first gave, and the two writings are the same text.
// - Any bytes decoded as a description and written as text read back into the bytes the
//   codec writes for that description, with the bytes themselves as the file name in
//   the heading, so no name can add a line of its own.
// - Every message is one line of visible characters; a read fails exactly when it
//   reports an error; an escaped name holds no control character and reads back.

#include "description/binary_codec.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "text_fuzzer: %s\n", what);
    std::abort();
}

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Reads text; checks what its messages must be whatever the text.
bool readText(const std::string& text, dsl::Description& description)
{
    dsltool::CDiagnostics diagnostics("fuzz.txt");
    const bool good = dsltool::CTextReader().read(text, description, diagnostics);
    if (good != (diagnostics.errorCount() == 0)) {
        fail("the outcome of a read disagrees with its error count");
    }
    const std::string messages = diagnostics.format();
    std::size_t lines = 0;
    for (std::size_t start = 0; start < messages.size(); ++lines) {
        const std::size_t end = messages.find('\n', start);
        if (end == std::string::npos) {
            fail("a message does not end its line");
        }
        for (std::size_t i = start; i < end; ++i) {
            if (isControl(messages[i])) {
                fail("a message holds a control character");
            }
        }
        start = end + 1;
    }
    if (lines != diagnostics.getMessages().size()) {
        fail("a message is not one line");
    }
    return good;
}

// The text for a description; the writer must be able to carry every value back.
std::string writeText(const dsl::Description& description, const std::vector<std::string>& heading, bool mustCarryAll)
{
    std::vector<std::string> problems;
    const std::string text = dsltool::CTextWriter().write(description, heading, problems);
    if (mustCarryAll && !problems.empty()) {
        fail("the writer cannot carry back a description the reader gave");
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // As a text.
    dsl::Description description;
    if (readText(input, description)) {
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
        const std::string written = writeText(description, {}, true);
        dsl::Description again;
        if (!readText(written, again)) {
            fail("a written text does not read back");
        }
        if (dsl::encodeDescription(again) != bytes) {
            fail("read-write-read changed the description");
        }
        if (writeText(again, {}, true) != written) {
            fail("writing the description read back gives another text");
        }
    }

    // As a file name.
    const std::string escaped = dsltool::escapeName(input);
    for (const char c : escaped) {
        if (isControl(c)) {
            fail("an escaped name holds a control character");
        }
    }
    if (dsltool::readEscapedName(escaped) != input) {
        fail("an escaped name does not read back");
    }

    // As a binary description, dumped under that name and built back.
    const dsl::DecodedDescription decoded = dsl::decodeDescription(data, size);
    std::vector<std::string> problems;
    const std::string dumped = dsltool::CTextWriter().write(decoded.description, {escaped + ": version 2"}, problems);
    dsl::Description built;
    const bool builds = readText(dumped, built);
    if (problems.empty()) {
        if (!builds) {
            fail("a dumped description does not build back");
        }
        if (dsl::encodeDescription(built) != dsl::encodeDescription(decoded.description)) {
            fail("a dumped description builds back into another");
        }
    } else if (builds) {
        fail("a description the writer cannot carry builds back");
    }
    return 0;
}
