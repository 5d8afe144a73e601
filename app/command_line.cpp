/*
 * Turns the argument list into a CommandLine in one pass from left to right, and holds the help
 * text. The first argument that cannot be accepted ends the pass with a fresh result carrying only
 * the error and its text, so options read before it are dropped. Requests for help or the version
 * are only noted on the way and settled after the last argument, so a usage error anywhere
 * outranks them. Nothing is printed here: the caller acts on the result.
 */
#include "app/command_line.h"

#include "app/batch.h"

namespace dsl {

namespace {

// More threads than this would only wait for the directory.
constexpr unsigned MOST_WORKERS = 1024;

const char* const USAGE =
    "Usage: dslrender [-C DIR] [-j N] [-v]\n"
    "Renders every sound description (*.dsl) in the working directory to a WAV file beside\n"
    "it: NAME.dsl, or NAME.anything.dsl, becomes NAME.wav, one second of mono 16-bit PCM at\n"
    "44100 Hz. Inputs are taken in byte order of their names; when two write the same\n"
    "output the later one wins, and a line on standard error says so.\n"
    "\n"
    "  -C DIR         render the descriptions in DIR, as if started there\n"
    "  -j N           render on N threads (default: one per core); the files, messages and\n"
    "                 exit status are those of -j 1, which renders on one thread alone\n"
    "  -v, --verbose  one line per input on standard error: the output it wrote or why\n"
    "                 not, each problem inside it, and how many samples clipped\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every input was rendered and written (or there was none), 1 when\n"
    "an input could not be read (the run stops there) or an output could not be written,\n"
    "2 on a usage error.\n";

// A whole number from 1 to MOST_WORKERS, or 0 when text is anything else.
unsigned parseWorkers(const std::string& text)
{
    // Four digits are enough for MOST_WORKERS and keep value at 9999 or less, so the sum below
    // cannot overflow. Leading zeros count: "0008" gives 8, but "00008" gives 0.
    if (text.empty() || text.size() > 4) {
        return 0;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= MOST_WORKERS ? value : 0;
}

CommandLine usageError(const std::string& problem)
{
    CommandLine wrong;
    wrong.action = CommandLine::Action::USAGE_ERROR;
    wrong.problem = problem;
    return wrong;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine parsed;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" end here too, as does anything after "--", even "-v".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            return usageError("unexpected argument '" + shownName(argument) + "' (dslrender renders a whole directory)");
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "-v" || argument == "--verbose") {
            parsed.verbose = true;
        } else if (argument.compare(0, 2, "-C") == 0 || argument.compare(0, 2, "-j") == 0) {
            const bool directory = argument[1] == 'C';
            // "-j8" leaves "8"; a bare "-j" leaves nothing, and the value is then the next
            // argument.
            std::string value = argument.substr(2);
            if (value.empty()) {
                if (i + 1 == arguments.size()) {
                    return usageError(std::string(directory ? "-C needs a directory" : "-j needs a number of threads"));
                }
                // Moving i on keeps the loop from reading the value as an option. It is taken
                // whatever it looks like: "-C -v" names the directory "-v".
                value = arguments[++i];
            }
            if (directory) {
                // Reached when the separate value is an empty string, which in CommandLine would
                // mean the working directory.
                if (value.empty()) {
                    return usageError("-C needs a directory");
                }
                parsed.directory = value;
            } else {
                parsed.workers = parseWorkers(value);
                // A 0 let through would mean one thread per core to the caller.
                if (parsed.workers == 0) {
                    return usageError("-j takes a whole number of threads from 1 to " + std::to_string(MOST_WORKERS)
                        + ", not '" + value + "'");
                }
            }
        } else {
            return usageError("unknown option '" + shownName(argument) + "'");
        }
    }
    // Help wins over the version, whichever came first.
    if (help) {
        parsed.action = CommandLine::Action::HELP;
    } else if (version) {
        parsed.action = CommandLine::Action::VERSION;
    }
    return parsed;
}

const char* usageText()
{
    return USAGE;
}

} // namespace dsl
