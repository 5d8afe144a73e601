#include "tool/tool_commands.h"

#include "sample/sample.h"
#include "dsp/show_error.h"
#include "tool/diagnostics.h"
#include "tool/mutator.h"
#include "tool/sound_designer.h"
#include "tool/text_reader.h"
#include "tool/text_writer.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>

namespace dsltool {

namespace {

// Far more than any description or its text; a larger input is surely the wrong file.
constexpr std::size_t INPUT_LIMIT = 1 << 20;
constexpr int DEFAULT_AMOUNT = 100; // thousandths

const char* const TOOL_HELP =
    "Usage: dsltool COMMAND [ARGUMENTS]\n"
    "Reads, writes and invents the sound descriptions (*.dsl) that dslrender renders.\n"
    "\n"
    "Commands:\n"
    "  dump FILE.dsl                      print a description as text\n"
    "  build FILE.txt -o FILE.dsl         write the description a text gives\n"
    "  new CATEGORY [--seed N] -o FILE.dsl\n"
    "                                     invent a sound: pickup, laser, explosion, powerup,\n"
    "                                     hit, jump, blip or drum\n"
    "  mutate FILE.dsl [--seed N] [--amount A] -o OUT.dsl\n"
    "                                     nudge the parameters of a description\n"
    "\n"
    "'dsltool COMMAND --help' describes a command; README.md describes the text format.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or a text has\n"
    "errors, 2 on a usage error.\n";

const char* const DUMP_HELP =
    "Usage: dsltool dump FILE.dsl\n"
    "Prints the description in FILE.dsl as text on standard output: one line per envelope,\n"
    "generator and effect, every field by name, with comments giving envelope times in\n"
    "milliseconds and which envelope drives what. 'dsltool build' reads the text back.\n";

const char* const BUILD_HELP =
    "Usage: dsltool build FILE.txt -o FILE.dsl\n"
    "Reads a text description and writes it as FILE.dsl (replacing it only once it is\n"
    "complete). Mistakes are reported as FILE.txt:LINE: error: FIELD: ... and nothing is\n"
    "written; values the renderer accepts but nobody means (a waveform number 4 to 15, an\n"
    "envelope the text does not give) are warnings.\n"
    "\n"
    "  -o, --output FILE.dsl   the description to write (required)\n";

const char* const NEW_HELP =
    "Usage: dsltool new CATEGORY [--seed N] -o FILE.dsl\n"
    "Invents a description of a category: pickup, laser, explosion, powerup, hit, jump,\n"
    "blip or drum. The same seed gives the same bytes on every machine; without --seed a\n"
    "seed is drawn and printed on standard error, so a sound you like can be made again.\n"
    "\n"
    "  --seed N                a whole number from 0 to 18446744073709551615\n"
    "  -o, --output FILE.dsl   the description to write (required)\n";

const char* const MUTATE_HELP =
    "Usage: dsltool mutate FILE.dsl [--seed N] [--amount A] -o OUT.dsl\n"
    "Nudges the parameters of a description: each parameter that is not 0 moves, with even\n"
    "odds, by up to A of its range (a frequency by up to A of its value). Waveforms,\n"
    "envelope links and which effects are on stay as they are. Without --seed a seed is\n"
    "drawn and printed on standard error.\n"
    "\n"
    "  --seed N                a whole number from 0 to 18446744073709551615\n"
    "  --amount A              how far to nudge, from 0 to 1 (default 0.1)\n"
    "  -o, --output OUT.dsl    the description to write (required; may be FILE.dsl)\n";

struct Arguments {
    std::vector<std::string> positionals;
    std::string output;
    std::string seed;
    std::string amount;
    bool hasOutput = false;
    bool hasSeed = false;
    bool hasAmount = false;
    bool help = false;
};

struct Usage {
    const char* command;
    std::ostream& err;

    int fail(const std::string& message) const
    {
        err << "dsltool " << command << ": " << message << "\nTry 'dsltool " << command << " --help'.\n";
        return EXIT_USAGE;
    }
};

// Accepts "-o FILE", "--output FILE", "--output=FILE" and the same for --seed and
// --amount when the command takes them; "--" ends the options. Returns "" or the problem.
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

bool parseSeed(const std::string& text, std::uint64_t& seed)
{
    if (text.empty() || text.size() > 20) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    seed = value;
    return true;
}

// "0.25", ".5", "1" and the like, to thousandths; more digits must be zeros so that no
// rounding is hidden.
bool parseAmount(const std::string& text, int& amount)
{
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || whole.size() > 1 || (point != std::string::npos && fraction.empty())) {
        return false;
    }
    int value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = (c - '0') * CMutator::AMOUNT_SCALE;
    }
    int scale = CMutator::AMOUNT_SCALE / 10;
    for (const char c : fraction) {
        if (c < '0' || c > '9' || (scale == 0 && c != '0')) {
            return false;
        }
        value += (c - '0') * scale;
        scale /= 10;
    }
    if (value > CMutator::AMOUNT_SCALE) {
        return false;
    }
    amount = value;
    return true;
}

// Any seed will do, as long as it differs from run to run; the system's entropy source
// may be missing, and then the clock serves.
std::uint64_t drawSeed()
{
    try {
        std::random_device device;
        const std::uint64_t high = device();
        const std::uint64_t low = device();
        return (high << 32) ^ low;
    } catch (const std::exception&) {
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
            ^ static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
}

// The whole file, or false with the reason in problem.
bool readWholeFile(const std::string& path, std::string& contents, std::string& problem)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        problem = std::strerror(errno);
        return false;
    }
    contents.clear();
    char chunk[4096];
    bool good = true;
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        contents.append(chunk, got);
        if (contents.size() > INPUT_LIMIT) {
            problem = "larger than " + std::to_string(INPUT_LIMIT) + " bytes, far too large for a description";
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

void ignoreRendererMessage(const char*)
{
}

// Loads a description without letting the renderer's messages about it reach the
// console; the dump says the same in its comments.
void loadQuietly(dsl::CSample& sample, const std::string& bytes)
{
    const dsl::ErrorHandler previous = dsl::setErrorHandler(ignoreRendererMessage);
    sample.load(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    dsl::setErrorHandler(previous);
}

// The number of bytes the layout of a description declares, read the way the loader
// reads it (bytes past the end count as zero).
std::size_t declaredLength(const std::string& bytes)
{
    auto byteAt = [&bytes](std::size_t position) {
        return position < bytes.size() ? static_cast<unsigned char>(bytes[position]) : 0u;
    };
    const unsigned counts = byteAt(1);
    std::size_t length = 2 + 9 * ((counts >> 4) + 1) + 5 * ((counts & 0x0F) + 1);
    if (byteAt(0) == 2) {
        const unsigned flags = byteAt(length);
        length += 1 + ((flags & 4) != 0 ? 2 : 0) + ((flags & 2) != 0 ? 2 : 0) + ((flags & 1) != 0 ? 3 : 0);
    }
    return length;
}

int save(dsl::CSample& sample, const char* command, const std::string& path, std::ostream& err)
{
    errno = 0;
    if (sample.save(path.c_str()) != 1) {
        err << "dsltool " << command << ": cannot write " << path << ": "
            << (errno != 0 ? std::strerror(errno) : "write failed") << "\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

int runDump(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const Usage usage{"dump", err};
    Arguments parsed;
    const std::string problem = parseArguments(arguments, false, false, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << DUMP_HELP;
        return EXIT_OK;
    }
    if (parsed.hasOutput) {
        return usage.fail("dump prints on standard output and takes no -o");
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which description? (dsltool dump FILE.dsl)" : "one description at a time");
    }
    const std::string& path = parsed.positionals[0];
    std::string bytes;
    std::string readProblem;
    if (!readWholeFile(path, bytes, readProblem)) {
        err << "dsltool dump: cannot read " << path << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }

    auto sample = std::make_unique<dsl::CSample>();
    loadQuietly(*sample, bytes);
    std::vector<std::string> heading = {
        path + ": version " + std::to_string(sample->getVersion()) + ", " + std::to_string(bytes.size()) + " bytes"};
    if (sample->getVersion() != 2) {
        heading.push_back("version " + std::to_string(sample->getVersion())
            + " has no effects section; build writes version 2 with the effects off");
    }
    const std::size_t declared = declaredLength(bytes);
    if (bytes.size() < declared) {
        heading.push_back("the file ends " + std::to_string(declared - bytes.size())
            + " bytes before its layout does; the renderer reads the missing bytes as 0");
    } else if (bytes.size() > declared) {
        heading.push_back("the " + std::to_string(bytes.size() - declared)
            + " bytes after the description are ignored, and build does not write them");
    }
    const unsigned counts = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0u;
    if ((counts >> 4) >= dsl::MAX_ENVELOPES || (counts & 0x0F) >= dsl::MAX_GENERATORS) {
        heading.push_back("it declares more than 8 envelopes or generators; the renderer uses the first 8 of each");
    }
    heading.push_back("dsltool build FILE.txt -o FILE.dsl writes it back");

    std::vector<std::string> problems;
    out << CTextWriter().write(*sample, heading, problems);
    for (const std::string& each : problems) {
        err << "dsltool dump: " << path << ": warning: " << each << "\n";
    }
    out.flush();
    if (!out) {
        err << "dsltool dump: cannot write the text to standard output\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

int runBuild(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const Usage usage{"build", err};
    Arguments parsed;
    const std::string problem = parseArguments(arguments, false, false, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << BUILD_HELP;
        return EXIT_OK;
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which text? (dsltool build FILE.txt -o FILE.dsl)" : "one text at a time");
    }
    if (!parsed.hasOutput || parsed.output.empty()) {
        return usage.fail("where to? (-o FILE.dsl)");
    }
    const std::string& path = parsed.positionals[0];
    std::string text;
    std::string readProblem;
    if (!readWholeFile(path, text, readProblem)) {
        err << "dsltool build: cannot read " << path << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    auto sample = std::make_unique<dsl::CSample>();
    CDiagnostics diagnostics(path);
    const bool good = CTextReader().read(text, *sample, diagnostics);
    err << diagnostics.format();
    if (!good) {
        err << "dsltool build: " << path << ": " << diagnostics.errorCount()
            << (diagnostics.errorCount() == 1 ? " error" : " errors") << ", nothing written\n";
        return EXIT_FILE_FAILED;
    }
    return save(*sample, "build", parsed.output, err);
}

int runNew(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const Usage usage{"new", err};
    Arguments parsed;
    const std::string problem = parseArguments(arguments, true, false, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << NEW_HELP;
        return EXIT_OK;
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which category? (dsltool new CATEGORY -o FILE.dsl)" : "one category at a time");
    }
    const std::string& category = parsed.positionals[0];
    bool known = false;
    std::string names;
    for (const std::string& each : CSoundDesigner::categories()) {
        known = known || each == category;
        names += (names.empty() ? "" : ", ") + each;
    }
    if (!known) {
        return usage.fail("unknown category '" + category + "' (" + names + ")");
    }
    std::uint64_t seed = 0;
    if (parsed.hasSeed && !parseSeed(parsed.seed, seed)) {
        return usage.fail("the seed '" + parsed.seed + "' is not a whole number from 0 to 18446744073709551615");
    }
    if (!parsed.hasOutput || parsed.output.empty()) {
        return usage.fail("where to? (-o FILE.dsl)");
    }
    if (!parsed.hasSeed) {
        seed = drawSeed();
        err << "dsltool new: " << category << " --seed " << seed << "\n";
    }
    auto sample = std::make_unique<dsl::CSample>();
    CSoundDesigner().design(category, seed, *sample);
    return save(*sample, "new", parsed.output, err);
}

int runMutate(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const Usage usage{"mutate", err};
    Arguments parsed;
    const std::string problem = parseArguments(arguments, true, true, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << MUTATE_HELP;
        return EXIT_OK;
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which description? (dsltool mutate FILE.dsl -o OUT.dsl)" : "one description at a time");
    }
    std::uint64_t seed = 0;
    if (parsed.hasSeed && !parseSeed(parsed.seed, seed)) {
        return usage.fail("the seed '" + parsed.seed + "' is not a whole number from 0 to 18446744073709551615");
    }
    int amount = DEFAULT_AMOUNT;
    if (parsed.hasAmount && !parseAmount(parsed.amount, amount)) {
        return usage.fail("the amount '" + parsed.amount + "' is not a number from 0 to 1 (at most three decimals)");
    }
    if (!parsed.hasOutput || parsed.output.empty()) {
        return usage.fail("where to? (-o OUT.dsl)");
    }
    const std::string& path = parsed.positionals[0];
    std::string bytes;
    std::string readProblem;
    if (!readWholeFile(path, bytes, readProblem)) {
        err << "dsltool mutate: cannot read " << path << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    if (!parsed.hasSeed) {
        seed = drawSeed();
        err << "dsltool mutate: --seed " << seed << "\n";
    }
    auto sample = std::make_unique<dsl::CSample>();
    loadQuietly(*sample, bytes);
    CMutator().mutate(*sample, seed, amount);
    return save(*sample, "mutate", parsed.output, err);
}

} // namespace

int runDsltool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.empty()) {
        err << TOOL_HELP;
        return EXIT_USAGE;
    }
    const std::string& command = arguments[0];
    if (command == "-h" || command == "--help" || command == "help") {
        out << TOOL_HELP;
        return EXIT_OK;
    }
    if (command == "dump") {
        return runDump(arguments, out, err);
    }
    if (command == "build") {
        return runBuild(arguments, out, err);
    }
    if (command == "new") {
        return runNew(arguments, out, err);
    }
    if (command == "mutate") {
        return runMutate(arguments, out, err);
    }
    err << "dsltool: unknown command '" << command << "'\nTry 'dsltool --help'.\n";
    return EXIT_USAGE;
}

} // namespace dsltool
