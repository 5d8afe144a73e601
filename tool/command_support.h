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
// How a message names standard input, as compilers do.
constexpr const char* STANDARD_INPUT_NAME = "<stdin>";

// The settings a command may take; each command's entry in the command table lists its own.
enum class Option { OUTPUT, SEED, AMOUNT, SECONDS, EVALUATIONS, JOBS, FROM, RENDER, METHOD };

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
// The whole input ("-": standard input), or false with the reason in problem.
bool readInput(const std::string& path, std::istream& standardInput, std::string& contents, std::string& problem);
std::vector<std::uint8_t> bytesOf(const std::string& contents);
// A text description is made of printable characters and white space (UTF-8 allowed); a
// binary one starts with its version byte (1 or 2 in every file written on purpose) and
// holds zeros. An empty input is binary: it renders as silence either way.
bool looksLikeText(const std::string& contents);
// Reads a text into the bytes of its description, with the text's errors and warnings on
// err. False when it has errors; outcome says what was then not done ("nothing written").
bool buildText(const char* command, const std::string& name, const std::string& text, std::vector<std::uint8_t>& bytes,
    const char* outcome, std::ostream& err);
// Writes an output ("-": out) by dsltool's file rules; EXIT_OK, or EXIT_FILE_FAILED after
// saying why.
int writeResult(const char* command, const std::string& path, const void* data, std::size_t size, std::ostream& out,
    std::ostream& err);

} // namespace dsltool
