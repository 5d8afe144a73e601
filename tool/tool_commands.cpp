#include "tool/tool_commands.h"

#include "description/binary_codec.h"
#include "design/mutator.h"
#include "design/sound_designer.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "tool/output_file.h"
#include "tool/rendering.h"
#include "tool/sound_report.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>

namespace dsltool {

namespace {

// Far more than any description or its text; a larger input is surely the wrong file.
constexpr std::size_t INPUT_LIMIT = 1 << 20;
constexpr int DEFAULT_AMOUNT = 100; // thousandths
// How a message names standard input, as compilers do.
constexpr const char* STANDARD_INPUT_NAME = "<stdin>";
// The moments of a generator's audible part at which info gives the pitch heard.
constexpr int PITCH_POINTS = 5;

const char* const TOOL_HELP =
    "Usage: dsltool COMMAND [ARGUMENTS]\n"
    "Reads, writes, invents and renders the sound descriptions (*.dsl) that dslrender renders.\n"
    "\n"
    "Commands:\n"
    "  dump FILE.dsl                      print a description as text\n"
    "  build FILE.txt -o FILE.dsl         write the description a text gives\n"
    "  new CATEGORY [--seed N] -o FILE.dsl\n"
    "                                     invent a sound: pickup, laser, explosion, powerup,\n"
    "                                     hit, jump, blip or drum\n"
    "  mutate FILE.dsl [--seed N] [--amount A] -o OUT.dsl\n"
    "                                     nudge the parameters of a description\n"
    "  render FILE [-o OUT.wav]           render a description or its text as dslrender does\n"
    "  info FILE                          length, peak, clipping and pitches of a description\n"
    "\n"
    "A FILE or OUT of '-' is standard input or output. An output that is a symbolic link is\n"
    "followed and the file behind it replaced once complete; a device or pipe is written\n"
    "directly. 'dsltool COMMAND --help' describes a command; docs/text-format.md the text.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or a text has\n"
    "errors, 2 on a usage error.\n";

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

const char* const RENDER_HELP =
    "Usage: dsltool render FILE [-o OUT.wav]\n"
    "Renders one description, binary or text (told apart by what the file holds, not by its\n"
    "name), to the WAV file dslrender would write for it: one second of mono 16-bit PCM at\n"
    "44100 Hz. The problems the renderer finds in it are shown on standard error.\n"
    "\n"
    "  -o, --output OUT.wav    where to write it ('-': standard output); by default FILE's\n"
    "                          name with its extension replaced by .wav\n";

const char* const INFO_HELP =
    "Usage: dsltool info FILE\n"
    "Renders a description, binary or text, and prints what to know before listening: the\n"
    "audible part (from the first to the last sample at -60 dBFS or above), the peak level\n"
    "in dBFS and as a sample value, the number of samples clipped at full scale (+-32767),\n"
    "and for each generator the pitch it is heard at over its audible part, measured on a\n"
    "rendering of that generator alone (a frequency envelope scales the whole phase, so the\n"
    "pitch heard is not the generator's frequency times the envelope).\n";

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
        err << "dsltool " << command << ": " << escapeInvisible(message) << "\nTry 'dsltool " << command << " --help'.\n";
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

// How messages name an input: "-" is standard input.
std::string displayName(const std::string& path)
{
    return path == STANDARD_STREAM ? std::string(STANDARD_INPUT_NAME) : path;
}

// The whole input ("-": standard input), or false with the reason in problem.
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
            problem = "standard input cannot be read";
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

// A text description is made of printable characters and white space (UTF-8 allowed); a
// binary one starts with its version byte (1 or 2 in every file written on purpose) and
// holds zeros. An empty input is binary: it renders as silence either way.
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

// Reads a text into the bytes of its description, with the text's errors and warnings
// on err. False when it has errors; outcome says what was then not done.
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

// Renders a description dsltool made and warns when it clips, so that a designer hears of
// it before a game does.
void warnIfClipping(const char* command, const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& err)
{
    CRendering rendering;
    if (!rendering.renderSamples(bytes)) {
        return;
    }
    const Levels levels = measureLevels(rendering.getSamples());
    if (levels.clippedSamples > 0) {
        err << "dsltool " << command << ": " << escapeInvisible(path) << ": warning: the rendering clips: "
            << levels.clippedSamples << (levels.clippedSamples == 1 ? " sample" : " samples")
            << " at full scale (try a lower amplitude or --seed)\n";
    }
}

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
        name + ": version " + std::to_string(description.version) + ", " + std::to_string(bytes.size()) + " bytes"};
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

// FILE's name with its last extension (if any) replaced by .wav: kick.dsl and kick.txt
// give kick.wav, laser.old.dsl gives laser.old.wav.
std::string wavNameFor(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? path.substr(0, dot) : path) + ".wav";
}

// The bytes to render for an input: a binary description as it is (so the renderer
// sees exactly what dslrender would), a text as its description. False (reported) when
// it cannot be read or the text has errors.
bool renderableInput(const char* command, const std::string& path, std::istream& in, std::vector<std::uint8_t>& bytes,
    std::ostream& err)
{
    std::string contents;
    std::string problem;
    if (!readInput(path, in, contents, problem)) {
        err << "dsltool " << command << ": cannot read " << escapeInvisible(displayName(path)) << ": " << problem << "\n";
        return false;
    }
    if (!looksLikeText(contents)) {
        bytes = bytesOf(contents);
        return true;
    }
    return buildText(command, displayName(path), contents, bytes, "nothing rendered", err);
}

void showRendererMessages(const char* command, const std::string& path, const CRendering& rendering, std::ostream& err)
{
    for (const std::string& message : rendering.getMessages()) {
        err << "dsltool " << command << ": " << escapeInvisible(displayName(path)) << ": " << message << "\n";
    }
}

int runRender(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
{
    const Usage usage{"render", err};
    Arguments parsed;
    const std::string problem = parseArguments(arguments, false, false, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << RENDER_HELP;
        return EXIT_OK;
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which description? (dsltool render FILE [-o OUT.wav])" : "one description at a time");
    }
    const std::string& path = parsed.positionals[0];
    if (parsed.hasOutput && parsed.output.empty()) {
        return usage.fail("where to? (-o OUT.wav, or -o - for standard output)");
    }
    if (!parsed.hasOutput && path == STANDARD_STREAM) {
        return usage.fail("standard input has no name to take the output's from: give -o OUT.wav (or -o -)");
    }
    std::vector<std::uint8_t> bytes;
    if (!renderableInput("render", path, in, bytes, err)) {
        return EXIT_FILE_FAILED;
    }
    CRendering rendering;
    const bool rendered = rendering.renderWav(bytes);
    showRendererMessages("render", path, rendering, err);
    if (!rendered) {
        return EXIT_FILE_FAILED;
    }
    const std::string output = parsed.hasOutput ? parsed.output : wavNameFor(path);
    return writeResult("render", output, rendering.getWav().data(), rendering.getWav().size(), out, err);
}

// Sample positions in milliseconds with one decimal, the same digits on every machine.
std::string milliseconds(int samples)
{
    return CTextWriter::tenths(static_cast<long long>(samples) * 10, 441) + " ms";
}

std::string audibleSpan(const Levels& levels)
{
    return milliseconds(levels.firstAudible) + " to " + milliseconds(levels.lastAudible);
}

// What info says of one generator: its waveform and frequency, where it is audible on its
// own, and the pitch heard at a few moments of that span.
std::string describeGenerator(const dsl::Description& description, int index, CRendering& rendering)
{
    const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(index)];
    std::string line = "  generator " + std::to_string(index) + " (";
    if (!generator.hasValidWaveform()) {
        return line + "waveform " + std::to_string(generator.waveform) + "): silent, a waveform the renderer does not know\n";
    }
    static const char* const NAMES[] = {"sine", "square", "sawtooth", "noise"};
    line += NAMES[generator.waveform];
    if (generator.waveform != dsl::GeneratorDescription::NOISE) {
        line += ", " + std::to_string(generator.frequency) + " Hz";
        if (generator.useFrequencyEnvelope) {
            line += " times envelope " + std::to_string(generator.frequencyEnvelope);
        }
    }
    line += "): ";

    // The generator alone, as it sounds in the mix before the effects.
    dsl::Description alone = description;
    alone.lastGenerator = 0;
    alone.generators = {};
    alone.generators[0] = generator;
    alone.effects = dsl::EffectsDescription{};
    if (!rendering.renderSamples(dsl::encodeDescription(alone))) {
        return line + "cannot be rendered\n";
    }
    const Levels levels = measureLevels(rendering.getSamples());
    if (levels.firstAudible < 0) {
        return line + "silent\n";
    }
    line += "audible " + audibleSpan(levels);
    if (generator.waveform == dsl::GeneratorDescription::NOISE) {
        return line + "; noise, no pitch\n";
    }

    // Its pitch from a rendering at full amplitude without its amplitude envelope, which
    // leaves the phase alone and keeps every period measurable.
    alone.generators[0].amplitude = 255;
    alone.generators[0].useAmplitudeEnvelope = false;
    alone.generators[0].amplitudeEnvelope = 0;
    if (!rendering.renderSamples(dsl::encodeDescription(alone))) {
        return line + "\n";
    }
    const CPitchTrack pitch(rendering.getSamples());
    line += "; heard at";
    for (int point = 0; point < PITCH_POINTS; ++point) {
        const int position = levels.firstAudible
            + static_cast<int>(static_cast<long long>(levels.lastAudible - levels.firstAudible) * point / (PITCH_POINTS - 1));
        const double hertz = pitch.frequencyAt(position);
        line += std::string(point == 0 ? " " : ", ") + milliseconds(position) + ": "
            + (hertz > 0.0 ? std::to_string(std::lround(hertz)) + " Hz" : std::string("no tone"));
    }
    return line + "\n";
}

int runInfo(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
{
    const Usage usage{"info", err};
    Arguments parsed;
    const std::string problem = parseArguments(arguments, false, false, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << INFO_HELP;
        return EXIT_OK;
    }
    if (parsed.hasOutput) {
        return usage.fail("info prints on standard output and takes no -o");
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which description? (dsltool info FILE)" : "one description at a time");
    }
    const std::string& path = parsed.positionals[0];
    std::vector<std::uint8_t> bytes;
    if (!renderableInput("info", path, in, bytes, err)) {
        return EXIT_FILE_FAILED;
    }
    CRendering rendering;
    const bool rendered = rendering.renderSamples(bytes);
    showRendererMessages("info", path, rendering, err);
    if (!rendered) {
        return EXIT_FILE_FAILED;
    }
    const Levels levels = measureLevels(rendering.getSamples());
    std::string report = escapeInvisible(displayName(path)) + "\n";
    if (levels.firstAudible < 0) {
        report += "  audible part: none, the rendering is silent\n";
    } else {
        report += "  audible part: " + audibleSpan(levels) + " ("
            + milliseconds(levels.lastAudible - levels.firstAudible + 1) + ")\n";
    }
    char decibels[32] = "silent";
    if (levels.peak > 0) {
        std::snprintf(decibels, sizeof decibels, "%.1f dBFS", 20.0 * std::log10(levels.peak / static_cast<double>(FULL_SCALE)));
    }
    report += std::string("  peak: ") + decibels + ", sample value " + std::to_string(levels.peak) + "\n";
    report += "  clipped samples: " + std::to_string(levels.clippedSamples) + " (at full scale, -32767 or 32767)\n";

    const dsl::DecodedDescription decoded = dsl::decodeDescription(bytes.data(), bytes.size());
    for (int g = 0; g < decoded.description.generatorCount(); ++g) {
        report += describeGenerator(decoded.description, g, rendering);
    }
    out << report;
    out.flush();
    if (!out) {
        err << "dsltool info: cannot write to standard output\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int runDsltool(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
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
        return runDump(arguments, in, out, err);
    }
    if (command == "build") {
        return runBuild(arguments, in, out, err);
    }
    if (command == "new") {
        return runNew(arguments, out, err);
    }
    if (command == "mutate") {
        return runMutate(arguments, in, out, err);
    }
    if (command == "render") {
        return runRender(arguments, in, out, err);
    }
    if (command == "info") {
        return runInfo(arguments, in, out, err);
    }
    err << "dsltool: unknown command '" << escapeInvisible(command) << "'\nTry 'dsltool --help'.\n";
    return EXIT_USAGE;
}

} // namespace dsltool
