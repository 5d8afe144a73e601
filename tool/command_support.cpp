#include "tool/command_support.h"

#include "description/binary_codec.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "tool/output_file.h"
#include "tool/standard_input.h"
#include "tool/tool_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dsltool {

int Usage::fail(const std::string& message) const
{
    err << "dsltool " << command << ": " << escapeInvisible(message) << "\nTry 'dsltool " << command << " --help'.\n";
    return EXIT_USAGE;
}

std::string parseArguments(const std::vector<std::string>& arguments, bool takesSeed, bool takesAmount, Arguments& parsed)
{
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            parsed.positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        const std::size_t equals = argument.find('=');
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        std::string* target = nullptr;
        bool* seen = nullptr;
        if (name == "-o" || name == "--output") {
            target = &parsed.output;
            seen = &parsed.hasOutput;
        } else if (takesSeed && name == "--seed") {
            target = &parsed.seed;
            seen = &parsed.hasSeed;
        } else if (takesAmount && name == "--amount") {
            target = &parsed.amount;
            seen = &parsed.hasAmount;
        } else {
            return "unknown option '" + argument + "'";
        }
        if (*seen) {
            return "'" + name + "' is given twice";
        }
        if (!hasValue) {
            if (i + 1 == arguments.size()) {
                return "'" + name + "' needs a value";
            }
            value = arguments[++i];
        }
        *target = value;
        *seen = true;
    }
    return "";
}

std::string displayName(const std::string& path)
{
    return path == STANDARD_STREAM ? std::string(STANDARD_INPUT_NAME) : path;
}

bool readInput(const std::string& path, std::istream& standardInput, std::string& contents, std::string& problem)
{
    const std::string tooLarge = "larger than " + std::to_string(INPUT_LIMIT) + " bytes, far too large for a description";
    contents.clear();
    char chunk[4096];
    if (path == STANDARD_STREAM) {
        while (standardInput.read(chunk, sizeof chunk) || standardInput.gcount() > 0) {
            contents.append(chunk, static_cast<std::size_t>(standardInput.gcount()));
            if (contents.size() > INPUT_LIMIT) {
                problem = tooLarge;
                return false;
            }
        }
        if (standardInput.bad()) {
            const auto* descriptor = dynamic_cast<const CDescriptorInput*>(standardInput.rdbuf());
            problem = descriptor != nullptr ? std::strerror(descriptor->getError()) : "standard input cannot be read";
            return false;
        }
        return true;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        problem = std::strerror(errno);
        return false;
    }
    bool good = true;
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        contents.append(chunk, got);
        if (contents.size() > INPUT_LIMIT) {
            problem = tooLarge;
            good = false;
            break;
        }
        if (got < sizeof chunk) {
            if (std::ferror(file) != 0) {
                problem = std::strerror(errno);
                good = false;
            }
            break;
        }
    }
    std::fclose(file);
    return good;
}

std::vector<std::uint8_t> bytesOf(const std::string& contents)
{
    return std::vector<std::uint8_t>(contents.begin(), contents.end());
}

bool looksLikeText(const std::string& contents)
{
    if (contents.empty()) {
        return false;
    }
    for (const char c : contents) {
        const auto byte = static_cast<unsigned char>(c);
        const bool space = byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v';
        if ((byte < 0x20 && !space) || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool buildText(const char* command, const std::string& name, const std::string& text, std::vector<std::uint8_t>& bytes,
    const char* outcome, std::ostream& err)
{
    dsl::Description description;
    CDiagnostics diagnostics(name);
    const bool good = CTextReader().read(text, description, diagnostics);
    err << diagnostics.format();
    if (good) {
        bytes = dsl::encodeDescription(description);
    } else {
        err << "dsltool " << command << ": " << escapeInvisible(name) << ": " << diagnostics.errorCount()
            << (diagnostics.errorCount() == 1 ? " error" : " errors") << ", " << outcome << "\n";
    }
    return good;
}

int writeResult(const char* command, const std::string& path, const void* data, std::size_t size, std::ostream& out,
    std::ostream& err)
{
    const std::string problem = writeOutput(path, data, size, out);
    if (!problem.empty()) {
        err << "dsltool " << command << ": cannot write " << escapeInvisible(path) << ": " << problem << "\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

} // namespace dsltool
