/*
 * Turns a command line into a checked Invocation and moves descriptions between files, streams and
 * bytes for the commands that share it. Inputs go through readInput, then formOf picks binary or
 * text, and only text passes through the reader and encoder in buildText; readDescription chains
 * these steps. Failures come back as a returned string, or as false or an exit status once the
 * message is on err. The functions share no state beyond the structures the caller passes in.
 */
#include "tool/command_support.h"

#include "description/binary_codec.h"
#include "design/mutator.h"
#include "text/diagnostics.h"
#include "text/input_form.h"
#include "text/text_reader.h"
#include "tool/output_file.h"
#include "tool/standard_input.h"
#include "tool/tool_commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dsltool {

// Returns the status as well as printing, so that a command can end with "return
// invocation.fail(...)".
int Invocation::fail(const std::string& message) const
{
    // The message often quotes arguments as typed, so it is escaped before it reaches the
    // terminal.
    err << "dsltool " << command << ": " << escapeInvisible(message) << "\nTry 'dsltool " << command << " --help'.\n";
    return EXIT_USAGE;
}

namespace {

// Accepts digits only, so a sign or a space is refused, and leaves seed unchanged on failure.
bool parseSeed(const std::string& text, std::uint64_t& seed)
{
    // The largest 64-bit value has 20 digits, so longer texts are refused, even ones padded with
    // leading zeros.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, a last digit 5 gives the bound 1844674407370955161 and passes; a 6
        // lowers the bound to 1844674407370955160 and is refused.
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
    // Refuses an empty text, a lone ".", a point with nothing after it ("1.") and more than one
    // digit before the point ("00.5").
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
    // The weight of the next decimal. In thousandths it runs 100, 10, 1 and then 0, so ".25" gives
    // 2 * 100 + 5 * 10 = 250. At 0 only the digit 0 is still accepted: "0.2500" passes and
    // "0.2501" does not.
    int scale = CMutator::AMOUNT_SCALE / 10;
    for (const char c : fraction) {
        if (c < '0' || c > '9' || (scale == 0 && c != '0')) {
            return false;
        }
        value += (c - '0') * scale;
        scale /= 10;
    }
    // The loops let "1.5" and "2" through as 1500 and 2000 thousandths; the upper bound is
    // enforced here.
    if (value > CMutator::AMOUNT_SCALE) {
        return false;
    }
    amount = value;
    return true;
}

// Asked before an option's name is matched, so that a setting the command does not list ends as an
// unknown option.
bool takes(const std::vector<Option>& options, Option option)
{
    return std::find(options.begin(), options.end(), option) != options.end();
}

// The settings a command reads itself, by their long names.
const struct {
    // Also the key in Invocation::settings and the index into otherSeen.
    Option option;
    const char* name;
} OTHER_SETTINGS[] = {{Option::SECONDS, "--seconds"}, {Option::EVALUATIONS, "--evaluations"}, {Option::JOBS, "--jobs"},
    {Option::FROM, "--from"}, {Option::RENDER, "--render"}, {Option::METHOD, "--method"}, {Option::START, "--start"}, {Option::AT_ONCE, "--at-once"},
    {Option::FORCE, "--force"}};

} // namespace

// Walks the arguments once, pointing target and seen at the place each option fills, so that the
// checks for duplicates and missing values are written once. Seed and amount are kept as text and
// converted after the loop. On a problem, parsed may be partly filled.
std::string parseArguments(const std::vector<std::string>& arguments, const std::vector<Option>& options,
    Invocation& parsed, bool& help)
{
    bool optionsEnded = false;
    std::string seed;
    std::string amount;
    // Indexed by Option, so FORCE must stay the last enumerator or the array becomes too short.
    bool otherSeen[static_cast<std::size_t>(Option::FORCE) + 1] = {};
    bool isSwitch = false;
    bool mayGoAlone = false;
    // Element 0 is skipped, so the caller's list must have its first real argument at index 1.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is an input (standard input), as is an empty argument, and so is everything
        // after "--".
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            parsed.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            help = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        const std::size_t equals = argument.find('=');
        // Only long options are split at "=". With "--output=" hasValue is set although the value
        // is empty, so the next argument is not taken in its place.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        std::string* target = nullptr;
        bool* seen = nullptr;
        // -o is read by every command, so that one that prints says so rather than
        // calling it unknown.
        if (name == "-o" || name == "--output") {
            target = &parsed.output;
            seen = &parsed.hasOutput;
        } else if (takes(options, Option::SEED) && name == "--seed") {
            target = &seed;
            seen = &parsed.hasSeed;
        } else if (takes(options, Option::AMOUNT) && name == "--amount") {
            target = &amount;
            seen = &parsed.hasAmount;
        } else {
            if (name == "-j") {
                name = "--jobs";
            }
            for (const auto& setting : OTHER_SETTINGS) {
                if (takes(options, setting.option) && name == setting.name) {
                    seen = &otherSeen[static_cast<std::size_t>(setting.option)];
                    // Looking the setting up creates its entry, with an empty text. For a switch
                    // that is all that is stored: a command tells that FORCE was given by finding
                    // the entry.
                    target = &parsed.settings[setting.option];
                    isSwitch = setting.option == Option::FORCE;
                    mayGoAlone = setting.option == Option::RENDER;
                }
            }
            if (target == nullptr) {
                return "unknown option '" + argument + "'";
            }
        }
        // Both spellings of an option share one flag, so "-o a --output b" is caught as well.
        if (*seen) {
            return "'" + name + "' is given twice";
        }
        if (isSwitch) {
            if (hasValue) {
                return "'" + name + "' takes no value";
            }
            *seen = true;
            isSwitch = false;
            continue;
        }
        // The value may be left out at the end of the line or before another option. A lone "-"
        // does not count as an option, so "--render -" takes it as the value, while "--render
        // --force" leaves the value empty.
        const bool alone = mayGoAlone
            && (i + 1 == arguments.size() || (arguments[i + 1].size() > 1 && arguments[i + 1][0] == '-'));
        mayGoAlone = false;
        if (!hasValue && !alone) {
            if (i + 1 == arguments.size()) {
                return "'" + name + "' needs a value";
            }
            // Advances i past the value, so that it is not read again as an input. The value is
            // taken even when it begins with "-".
            value = arguments[++i];
        }
        *target = value;
        *seen = true;
    }
    // A request for help skips the checks of seed and amount, but a problem found in the loop has
    // already been returned.
    if (help) {
        return "";
    }
    if (parsed.hasSeed && !parseSeed(seed, parsed.seed)) {
        return "the seed '" + seed + "' is not a whole number from 0 to 18446744073709551615";
    }
    if (parsed.hasAmount && !parseAmount(amount, parsed.amount)) {
        return "the amount '" + amount + "' is not a number from 0 to 1 (at most three decimals)";
    }
    return "";
}

std::string displayName(const std::string& path)
{
    return path == STANDARD_STREAM ? std::string(STANDARD_INPUT_NAME) : path;
}

std::string displayOutputName(const std::string& path)
{
    return path == STANDARD_STREAM ? std::string(STANDARD_OUTPUT_NAME) : path;
}

// On failure contents may hold the part read so far, so callers must not use it.
bool readInput(const std::string& path, std::istream& standardInput, std::string& contents, std::string& problem)
{
    const std::string tooLarge = "larger than " + std::to_string(INPUT_LIMIT) + " bytes, far too large for a description";
    contents.clear();
    char chunk[4096];
    if (path == STANDARD_STREAM) {
        // The last, short read sets the stream's fail state but still delivers bytes, which
        // gcount() shows; testing the stream alone would drop the end of the input.
        while (standardInput.read(chunk, sizeof chunk) || standardInput.gcount() > 0) {
            contents.append(chunk, static_cast<std::size_t>(standardInput.gcount()));
            // Checked after each chunk, so an endless input stops at most one chunk past the
            // limit. An input of exactly INPUT_LIMIT bytes is accepted.
            if (contents.size() > INPUT_LIMIT) {
                problem = tooLarge;
                return false;
            }
        }
        if (standardInput.bad()) {
            // The stream itself keeps no reason for a failure. The buffer main installs does; with
            // any other buffer a general message has to do.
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
        // A short count means the end of the file or an error, and only ferror() tells them apart.
        // errno is read before fclose(), which may change it.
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

// Conversion to an unsigned byte is modulo 256, so a char of -1 becomes 255 and the bits are kept.
std::vector<std::uint8_t> bytesOf(const std::string& contents)
{
    return std::vector<std::uint8_t>(contents.begin(), contents.end());
}

DescriptionForm formOf(const std::string& path, const std::string& contents)
{
    return isTextInput(path == STANDARD_STREAM ? nullptr : path.c_str(), contents) ? DescriptionForm::TEXT
                                                                                   : DescriptionForm::BINARY;
}

bool namesDescription(const std::string& path)
{
    if (path == STANDARD_STREAM) {
        return true;
    }
    // Four characters are enough, so a file named just ".dsl" counts too.
    if (path.size() < 4 || path[path.size() - 4] != '.') {
        return false;
    }
    std::string ending = path.substr(path.size() - 3);
    for (char& c : ending) {
        // The cast matters for bytes above 127: where char is signed they would be negative, which
        // std::tolower does not allow.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ending == "dsl" || ending == "txt";
}

bool readDescription(const char* command, const std::string& path, std::istream& standardInput, const char* outcome,
    std::ostream& err, InputDescription& input)
{
    // Set before reading, since both the message below and takeDescription use it.
    input.name = displayName(path);
    std::string problem;
    if (!readInput(path, standardInput, input.contents, problem)) {
        err << "dsltool " << command << ": cannot read " << escapeInvisible(input.name) << ": " << problem << "\n";
        return false;
    }
    return takeDescription(command, path, outcome, err, input);
}

// The caller must have set input.name and input.contents. Binary contents are accepted whatever
// they hold; only a text can fail here.
bool takeDescription(const char* command, const std::string& path, const char* outcome, std::ostream& err,
    InputDescription& input)
{
    input.form = formOf(path, input.contents);
    if (input.form == DescriptionForm::BINARY) {
        input.bytes = bytesOf(input.contents);
        return true;
    }
    return buildText(command, input.name, input.contents, input.bytes, outcome, err);
}

bool buildText(const char* command, const std::string& name, const std::string& text, std::vector<std::uint8_t>& bytes,
    const char* outcome, std::ostream& err)
{
    dsl::Description description;
    CDiagnostics diagnostics(name);
    const bool good = CTextReader().read(text, description, diagnostics);
    // Printed on success too, so that warnings are shown for a text that is accepted.
    err << diagnostics.format();
    if (good) {
        // Reached only without errors; otherwise bytes keeps what the caller had in it.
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
    // An empty string means the write succeeded; anything else is the reason it failed.
    const std::string problem = writeOutput(path, data, size, out);
    if (!problem.empty()) {
        err << "dsltool " << command << ": cannot write " << escapeInvisible(path) << ": " << problem << "\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

int writeRenderingResult(const char* command, const std::string& path, const std::vector<std::uint8_t>& wav,
    std::ostream& out, std::ostream& err)
{
    const std::string problem = writeRendering(path, wav.data(), wav.size(), out);
    if (!problem.empty()) {
        err << "dsltool " << command << ": cannot write " << escapeInvisible(path) << ": " << problem << "\n";
        return EXIT_FILE_FAILED;
    }
    return EXIT_OK;
}

} // namespace dsltool
