#pragma once

// What dsltool's commands share: their arguments and usage errors, reading an input ("-":
// standard input), reading a text into a description's bytes, and writing an output by
// dsltool's file rules (tool/output_file.h). Every message names the command it comes
// from, as "dsltool COMMAND: ...".

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

// Far more than any description or its text; a larger input is surely the wrong file.
constexpr std::size_t INPUT_LIMIT = 1 << 20;
// How a message names standard input and output, as compilers do.
constexpr const char* STANDARD_INPUT_NAME = "<stdin>";
constexpr const char* STANDARD_OUTPUT_NAME = "<stdout>";

// The settings a command may take; each command's entry in the command table lists its own.
// FORCE is a switch, given without a value; RENDER may be given without one (its value is
// then empty) when nothing or another option follows it.
enum class Option { OUTPUT, SEED, AMOUNT, SECONDS, EVALUATIONS, JOBS, FROM, RENDER, METHOD, START, AT_ONCE, FORCE };

// What a command's line held once the shared preamble has read and checked it: the
// inputs (files, "-" or a category) and each setting it was given.
struct Invocation {
    const char* command;
    std::vector<std::string> inputs;
    std::string output;
    bool hasOutput = false;
    std::uint64_t seed = 0;
    bool hasSeed = false;
    int amount = 0; // thousandths
    bool hasAmount = false;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // The settings past those three as given ("--seconds 5": SECONDS, "5"); the command
    // reads them itself.
    std::map<Option, std::string> settings{};

    // Shows a usage problem and where help is; returns EXIT_USAGE.
    int fail(const std::string& message) const;
};

// Accepts "-o FILE", "--output FILE", "--output=FILE" and the same for --seed, --amount
// and the other settings when the command takes them (-j is --jobs); "--" ends the options and "-h"/"--help" sets
// help. Returns "" or the problem.
std::string parseArguments(const std::vector<std::string>& arguments, const std::vector<Option>& options,
    Invocation& parsed, bool& help);

// How messages name an input: "-" is standard input.
std::string displayName(const std::string& path);
// How messages name an output: "-" is standard output.
std::string displayOutputName(const std::string& path);
// The whole input ("-": standard input), or false with the reason in problem.
bool readInput(const std::string& path, std::istream& standardInput, std::string& contents, std::string& problem);
std::vector<std::uint8_t> bytesOf(const std::string& contents);

// Whether an input is a binary description or its text, by one rule for every command: a
// name ending in .dsl (in any case) is binary, as dslrender reads it; one ending in .txt
// is text; any other name, and standard input, is text when it is valid UTF-8 made of
// printable characters and white space, and binary otherwise (an empty one too: it
// renders as silence).
enum class DescriptionForm { BINARY, TEXT };
DescriptionForm formOf(const std::string& path, const std::string& contents);
// Whether an input is a description by its name alone: standard input, or a name ending
// in .dsl or .txt (in any case). Where a command takes sounds too (compare), any other
// name is a sound when it reads as one.
bool namesDescription(const std::string& path);

// One input read as a description: its name as messages give it, its form, what the file
// holds, and the bytes of its description (a binary one exactly as read, so that the
// renderer sees what dslrender would).
struct InputDescription {
    std::string name;
    DescriptionForm form = DescriptionForm::BINARY;
    std::string contents;
    std::vector<std::uint8_t> bytes;
};
// Reads an input ("-": standard input) as a description by formOf. False, after saying
// why, when it cannot be read or it is a text with errors (outcome: "nothing rendered").
bool readDescription(const char* command, const std::string& path, std::istream& standardInput, const char* outcome,
    std::ostream& err, InputDescription& input);
// The second half of readDescription: input.bytes from input.contents, read from path.
bool takeDescription(const char* command, const std::string& path, const char* outcome, std::ostream& err,
    InputDescription& input);
// Reads a text into the bytes of its description, with the text's errors and warnings on
// err. False when it has errors; outcome says what was then not done ("nothing written").
bool buildText(const char* command, const std::string& name, const std::string& text, std::vector<std::uint8_t>& bytes,
    const char* outcome, std::ostream& err);
// Writes an output ("-": out) by dsltool's file rules; EXIT_OK, or EXIT_FILE_FAILED after
// saying why.
int writeResult(const char* command, const std::string& path, const void* data, std::size_t size, std::ostream& out,
    std::ostream& err);
// The same for a WAV file, which replaces only a rendering (writeRendering).
int writeRenderingResult(const char* command, const std::string& path, const std::vector<std::uint8_t>& wav,
    std::ostream& out, std::ostream& err);

} // namespace dsltool
