#include "tool/description_commands.h"

#include "description/binary_codec.h"
#include "design/mutator.h"
#include "design/sound_designer.h"
#include "text/diagnostics.h"
#include "text/text_writer.h"
#include "tool/command_support.h"
#include "tool/render_commands.h"
#include "tool/tool_commands.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <random>

namespace dsltool {

namespace {

constexpr int DEFAULT_AMOUNT = 100; // thousandths

const char* const DUMP_HELP =
    "Usage: dsltool dump FILE.dsl\n"
    "Prints the description in FILE.dsl ('-': standard input) as text on standard output:\n"
    "one line per envelope, generator and effect, every field by name, with comments giving\n"
    "envelope times in milliseconds and which envelope drives what. 'dsltool build' reads\n"
    "the text back.\n";

const char* const BUILD_HELP =
    "Usage: dsltool build FILE.txt -o FILE.dsl\n"
    "Reads a text description ('-': standard input) and writes it as FILE.dsl (replacing it\n"
    "only once it is complete; '-': standard output). Mistakes are reported as\n"
    "FILE.txt:LINE: error: FIELD: ... and nothing is written; values the renderer accepts\n"
    "but nobody means (a waveform number 4 to 15, an envelope the text does not give) are\n"
    "warnings.\n"
    "\n"
    "  -o, --output FILE.dsl   the description to write (required)\n";

const char* const NEW_HELP =
    "Usage: dsltool new CATEGORY [--seed N] -o FILE.dsl\n"
    "Invents a description of a category: pickup, laser, explosion, powerup, hit, jump,\n"
    "blip or drum. The same seed gives the same bytes on every machine; without --seed a\n"
    "seed is drawn and printed on standard error, so a sound you like can be made again.\n"
    "Warns when the rendering clips.\n"
    "\n"
    "  --seed N                a whole number from 0 to 18446744073709551615\n"
    "  -o, --output FILE.dsl   the description to write (required; '-': standard output)\n";

const char* const MUTATE_HELP =
    "Usage: dsltool mutate FILE.dsl [--seed N] [--amount A] -o OUT.dsl\n"
    "Nudges the parameters of a description: each parameter that is not 0 moves, with even\n"
    "odds, by up to A of its range (a frequency by up to A of its value). Waveforms,\n"
    "envelope links and which effects are on stay as they are. Without --seed a seed is\n"
    "drawn and printed on standard error. Warns when the rendering clips.\n"
    "\n"
    "  --seed N                a whole number from 0 to 18446744073709551615\n"
    "  --amount A              how far to nudge, from 0 to 1 (default 0.1)\n"
    "  -o, --output OUT.dsl    the description to write (required; may be FILE.dsl)\n";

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

} // namespace

int runDump(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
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
    const std::string name = displayName(path);
    std::string bytes;
    std::string readProblem;
    if (!readInput(path, in, bytes, readProblem)) {
        err << "dsltool dump: cannot read " << escapeInvisible(name) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }

    const dsl::DecodedDescription decoded
        = dsl::decodeDescription(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const dsl::Description& description = decoded.description;
    std::vector<std::string> heading = {
        escapeName(name) + ": version " + std::to_string(description.version) + ", " + std::to_string(bytes.size()) + " bytes"};
    if (description.version != dsl::EFFECTS_VERSION) {
        heading.push_back("version " + std::to_string(description.version)
            + " has no effects section; build writes version 2 with the effects off");
    }
    const std::size_t declared = decoded.declaredLength;
    if (bytes.size() < declared) {
        heading.push_back("the file ends " + std::to_string(declared - bytes.size())
            + " bytes before its layout does; the renderer reads the missing bytes as 0");
    } else if (bytes.size() > declared) {
        heading.push_back("the " + std::to_string(bytes.size() - declared)
            + " bytes after the description are ignored, and build does not write them");
    }
    if (decoded.findings.contains(dsl::Finding::Kind::EXTRA_ENVELOPE)
        || decoded.findings.contains(dsl::Finding::Kind::EXTRA_GENERATOR)) {
        heading.push_back("it declares more than 8 envelopes or generators; the renderer uses the first 8 of each");
    }
    heading.push_back("dsltool build FILE.txt -o FILE.dsl writes it back");

    std::vector<std::string> problems;
    out << CTextWriter().write(description, heading, problems);
    for (const std::string& each : problems) {
        err << "dsltool dump: " << escapeInvisible(name) << ": warning: " << each << "\n";
    }
    out.flush();
    if (!out) {
        err << "dsltool dump: cannot write the text to standard output\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

int runBuild(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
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
    if (!readInput(path, in, text, readProblem)) {
        err << "dsltool build: cannot read " << escapeInvisible(displayName(path)) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    std::vector<std::uint8_t> bytes;
    if (!buildText("build", displayName(path), text, bytes, "nothing written", err)) {
        return EXIT_FILE_FAILED;
    }
    return writeResult("build", parsed.output, bytes.data(), bytes.size(), out, err);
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
    dsl::Description description;
    CSoundDesigner().design(category, seed, description);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    const int status = writeResult("new", parsed.output, bytes.data(), bytes.size(), out, err);
    if (status == EXIT_OK) {
        warnIfClipping("new", parsed.output, bytes, err);
    }
    return status;
}

int runMutate(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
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
    std::string contents;
    std::string readProblem;
    if (!readInput(path, in, contents, readProblem)) {
        err << "dsltool mutate: cannot read " << escapeInvisible(displayName(path)) << ": " << readProblem << "\n";
        return EXIT_FILE_FAILED;
    }
    if (!parsed.hasSeed) {
        seed = drawSeed();
        err << "dsltool mutate: --seed " << seed << "\n";
    }
    dsl::Description description
        = dsl::decodeDescription(reinterpret_cast<const unsigned char*>(contents.data()), contents.size()).description;
    CMutator().mutate(description, seed, amount);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(description);
    const int status = writeResult("mutate", parsed.output, bytes.data(), bytes.size(), out, err);
    if (status == EXIT_OK) {
        warnIfClipping("mutate", parsed.output, bytes, err);
    }
    return status;
}

} // namespace dsltool
