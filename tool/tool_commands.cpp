/*
 * Drives the dsltool command line from one table that holds each command's name, help texts,
 * accepted options, input count, output rule and run function. runDsltool answers the tool-wide
 * requests itself and otherwise looks the first argument up in the table. The shared preamble then
 * parses the rest, answers --help and refuses lines that cannot be meant, so a run function starts
 * only on a checked Invocation. Help and usage errors are built from the same table entries, which
 * keeps them in step with what the parser accepts. The status a run function returns is passed
 * back unchanged.
 */
#include "tool/tool_commands.h"

#include "design/sound_designer.h"
#include "text/diagnostics.h"
#include "tool/command_support.h"
#include "tool/description_commands.h"
#include "tool/match_commands.h"
#include "tool/render_commands.h"

#include <cstddef>

namespace dsltool {

namespace {

// Where a command's result goes.
enum class Output {
    PRINTED,  // on standard output; -o is refused
    REQUIRED, // -o must name it
    OPTIONAL, // -o names it, or the command chooses a name
};

// Each entry does two jobs: runCommand hands option to the parser as one the command accepts, and
// commandHelp prints the two texts. An option added here is therefore documented and accepted
// together.
struct OptionHelp {
    Option option;
    const char* usage; // as the help shows it: "-o, --output FILE.dsl"
    const char* help;  // a line break starts a new line under the same column
};

// One dsltool command: everything its help, its usage errors and the shared preamble
// need. Adding a command is one entry in commands() and its run function.
struct Command {
    // Compared with the first argument. The synopsis repeats it as its first word, so a renamed
    // command needs both changed.
    const char* name;
    // Optional long settings must be written as " [--name ...]" with a closing bracket and no
    // nesting, because shortUsage cuts them out by that pattern.
    std::string synopsis; // after "dsltool ", as the help's first line gives it
    std::string summary;  // its line in dsltool --help
    std::string details;  // its --help after the synopsis; paragraphs split by a blank line
    std::vector<OptionHelp> options;
    Output output;
    // A singular noun: runCommand adds an "s" when inputCount is not 1, so "sound" becomes "which
    // sounds?" for compare.
    const char* inputName;                  // "description": "which description?"
    std::size_t inputCount;                 // how many the command reads
    // Its result becomes the return value of runDsltool, so it has to be one of the EXIT_ codes.
    int (*run)(const Invocation& invocation); // called once the preamble has checked the line
    bool takesMore = false;                 // whether more than inputCount may be given
};

// Column widths of the help texts.
constexpr std::size_t HELP_WIDTH = 86;
// With summaries starting at column 37, this leaves 53 characters for each of their lines.
constexpr std::size_t COMMAND_LIST_WIDTH = 90;
// A synopsis is indented by two and needs at least one space after it, so one of up to 34
// characters shares its line with the summary and a longer one pushes the summary to the next
// line.
constexpr std::size_t COMMAND_COLUMN = 37;
// Counts the two leading spaces too: "  -o, --output FILE.dsl" is 23 characters and gets 3 spaces
// of padding.
constexpr std::size_t OPTION_COLUMN = 26;

// "pickup, laser, ... or drum", from the recipes themselves.
std::string categoryList()
{
    const std::vector<std::string>& categories = CSoundDesigner::categories();
    std::string list;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        // The test for the first entry comes before the test for the last, so a single category
        // gets no " or ". Three categories read "a, b or c".
        list += (i == 0 ? "" : i + 1 == categories.size() ? " or " : ", ") + categories[i];
    }
    return list;
}

// The order of the entries is the order in which the tool's help lists the commands.
const std::vector<Command>& commands()
{
    // Built on the first call and kept for the life of the program, so references to its entries
    // stay valid. Building it at first use also matters because two entries call categoryList(): a
    // namespace-scope table would be filled before main, in no fixed order relative to objects of
    // other source files. The entries are initialised by position, so a new field in Command
    // belongs at the end with a default, as takesMore has.
    static const std::vector<Command> table = {
        {"dump", "dump FILE.dsl", "print a description as text",
            "Prints the description in FILE.dsl ('-': standard input; a text is read too) as text on standard "
            "output: one line per "
            "envelope, generator and effect, every field by name, with comments giving envelope times in "
            "milliseconds and which envelope drives what. 'dsltool build' reads the text back.",
            {}, Output::PRINTED, "description", 1, runDump},
        {"build", "build FILE.txt -o FILE.dsl", "write the description a text gives",
            "Reads a text description ('-': standard input) and writes it as FILE.dsl (replacing it only once it "
            "is complete; '-': standard output). Mistakes are reported as FILE.txt:LINE: error: FIELD: ... and "
            "nothing is written; values the renderer accepts but nobody means (a waveform number 4 to 15, an "
            "envelope the text does not give) are warnings.",
            {{Option::OUTPUT, "-o, --output FILE.dsl", "the description to write (required)"}}, Output::REQUIRED,
            "text", 1, runBuild},
        {"new", "new CATEGORY [--seed N] -o FILE.dsl", "invent a sound: " + categoryList(),
            "Invents a description of a category: " + categoryList()
                + ". The same seed gives the same bytes on every machine; without --seed a seed is drawn and "
                  "printed on standard error, so a sound you like can be made again. Warns when the rendering "
                  "clips.",
            {{Option::SEED, "--seed N", "a whole number from 0 to 18446744073709551615"},
                {Option::OUTPUT, "-o, --output FILE.dsl", "the description to write (required; '-': standard output)"}},
            Output::REQUIRED, "category", 1, runNew},
        {"mutate", "mutate FILE.dsl [--seed N] [--amount A] -o OUT.dsl", "nudge the parameters of a description",
            "Nudges the parameters of a description, binary or text: each parameter that is not 0 moves, with even odds, by up to "
            "A of its range (a frequency by up to A of its value). Waveforms, envelope links and which effects are "
            "on stay as they are. Without --seed a seed is drawn and printed on standard error. Warns when the "
            "rendering clips.",
            {{Option::SEED, "--seed N", "a whole number from 0 to 18446744073709551615"},
                {Option::AMOUNT, "--amount A", "how far to nudge, from 0 to 1 (default 0.1)"},
                {Option::OUTPUT, "-o, --output OUT.dsl", "the description to write (required; may be FILE.dsl)"}},
            Output::REQUIRED, "description", 1, runMutate},
        {"render", "render FILE [-o OUT.wav]", "render a description or its text as dslrender does",
            "Renders one description, binary or text (a name ending in .dsl is binary, .txt text, any other "
            "name text when it is printable UTF-8), to the WAV file dslrender would write for it: one second of "
            "mono 16-bit PCM at 44100 Hz. The problems the renderer finds in it are shown on standard error, and "
            "a warning when the rendering clips. Like dslrender it replaces only a rendering: an existing file that "
            "is no such WAV (a recording, say) is kept and the exit status is 1.",
            {{Option::OUTPUT, "-o, --output OUT.wav",
                "where to write it ('-': standard output); by default FILE's\nname before its first dot with .wav, "
                "as dslrender names it"}},
            Output::OPTIONAL, "description", 1, runRender},
        {"info", "info FILE", "length, peak, clipping and pitches of a description",
            "Renders a description, binary or text, and prints what to know before listening: the audible part "
            "(from the first to the last sample at -60 dBFS or above), the peak level in dBFS and as a sample "
            "value, the number of samples clipped at full scale (+-32767), and for each generator the pitch it is "
            "heard at over its audible part, measured on a rendering of that generator alone (a frequency "
            "envelope scales the whole phase, so the pitch heard is not the generator's frequency times the "
            "envelope).",
            {}, Output::PRINTED, "description", 1, runInfo},
        {"match",
            "match TARGET [-o OUT] [--seconds S | --evaluations N] [--seed N] [-j N] [--start T]",
            "find the description that sounds nearest a recording",
            "Searches for the description whose rendering sounds nearest the sound file TARGET (WAV, FLAC, Ogg, "
            "AIFF, ... at any rate and channel count; mixed to mono, resampled to 44100 Hz, cut to one second from "
            "--start with a warning or padded with silence) and writes it, by default as TARGET's name before its "
            "first dot with -match.dsl (chirp.wav: chirp-match.dsl, whose rendering chirp-match.wav leaves "
            "chirp.wav alone). Nothing is ever written over TARGET: an -o or --render that is TARGET by any name "
            "or link, or -o and --render naming one file, is refused before the search, as is an output whose "
            "folder cannot be written. Prints the distance reached (0 to 1, as 'dsltool compare' measures it), the "
            "renders it took, the file written and how to listen to it. A progress line is shown on a terminal; "
            "Ctrl-C, SIGTERM or SIGHUP stops the search and writes the best description found so far (a second "
            "one ends at once, before anything is written).\n\n"
            "What a distance means: below 0.12 a near match, heard as the same sound (a description and a 2% "
            "nudge of it are 0.12 apart; rendered sounds are matched to 0.03 in 30 s); 0.12 to 0.5 a fair one, "
            "the same kind of sound with its details different (recordings: 0.19 in 30 s, 0.09 to 0.35); 0.5 and "
            "above a failure, no nearer than random sounds (0.60 on recordings). docs/matching.md describes the "
            "search.\n\n"
            "dsltool match DIR -o OUTDIR (or TARGET... -o OUTDIR/) matches every sound file in the folder DIR, "
            "or each file given, in byte order of their names (hidden files, descriptions and match-report.csv "
            "aside), into OUTDIR/NAME.dsl, NAME being the file's name before its first dot, and with --render "
            "(no file) OUTDIR/NAME.wav too; each is the same as a match of that target alone. As each target "
            "ends a row is appended to OUTDIR/match-report.csv: target, output, distance, renders, seconds, "
            "ending, options (evaluations=N or seconds=S, seed=N, start=T), warnings, problem. A target whose "
            "last row has the same options and ended without a stop or failure, and whose output is there, is "
            "skipped (--force matches it again); one that fails is reported and the rest go on. Targets are "
            "matched several at once, on one thread each (--at-once N sets how many, sharing -j). A stopping "
            "signal keeps what is finished and writes each running target's best so far; a run again goes on "
            "with the rest. Exit status 1 when any failed or the run was stopped.",
            {{Option::OUTPUT, "-o, --output OUT",
                 "where to write it: its text when OUT ends in .txt, '-' for\nstandard output; by default "
                 "NAME-match.dsl beside TARGET"},
                {Option::SECONDS, "--seconds S", "search for S seconds (default 30)"},
                {Option::EVALUATIONS, "--evaluations N",
                    "search for N renders instead: the same TARGET, seed and N\ngive the same bytes on every run, "
                    "whatever -j is"},
                {Option::SEED, "--seed N", "a whole number from 0 to 18446744073709551615 (default 1)"},
                {Option::JOBS, "-j, --jobs N", "render on N threads (default: every core)"},
                {Option::START, "--start T", "the matched second begins T seconds into TARGET (default 0)"},
                {Option::FORCE, "--force", "with a folder: match again what was matched before"},
                {Option::AT_ONCE, "--at-once N", "with a folder: match N targets at once (default: as many as\nthe threads -j gives, one thread each)"},
                {Option::FROM, "--from FILE", "start from this description too (binary or text)"},
                {Option::RENDER, "--render OUT.wav", "also write the rendering of the result (with a folder:\nno file, each as OUTDIR/NAME.wav)"},
                {Option::METHOD, "--method M",
                    "search (default), or a baseline to measure it against:\nrandom-new (the best of invented "
                    "sounds) or hill-climb\n(random nudges of one, kept when nearer)"}},
            Output::OPTIONAL, "sound", 1, runMatch, true},
        {"compare", "compare A B", "the distance between two sounds or descriptions",
            "Prints the distance between two sounds, each a sound file or a description: from 0 (the same band "
            "levels everywhere) to 1 (one is silent wherever the other is heard). A name ending in .dsl is a binary "
            "description and one ending in .txt its text, as every command reads them; any other file is a sound "
            "when it reads as one, else a description's text, and a file that is neither (empty, or a cut-off "
            "sound file) is an error. It is the distance 'dsltool match' minimises; docs/matching.md gives its "
            "formula.",
            {}, Output::PRINTED, "sound", 2, runCompare},
    };
    return table;
}

const char* const TOOL_HEADER = "Usage: dsltool COMMAND [ARGUMENTS]\n"
                                "Reads, writes, invents and renders the sound descriptions (*.dsl) that dslrender "
                                "renders.\n"
                                "\n"
                                "Commands:\n";

// Printed as it stands, like the header, and not passed through wrap: the line breaks written here
// are the ones the user sees, so keep the lines short by hand.
const char* const TOOL_FOOTER =
    "\n"
    "A FILE or OUT of '-' is standard input or output. An output that is a symbolic link is\n"
    "followed and the file behind it replaced once complete; a device or pipe is written\n"
    "directly. A description FILE is binary when its name ends in .dsl, as dslrender reads\n"
    "it, and text when it ends in .txt; any other name, and standard input, is text when it\n"
    "is UTF-8 of printable characters and white space. 'dsltool COMMAND --help' describes a\n"
    "command, 'dsltool --version' gives the version; docs/text-format.md describes the text.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or a text has\n"
    "errors, 2 on a usage error.\n";

// Fills lines of at most width characters with the words of text; every line after the
// first (and the first too, when it starts on a fresh line) begins with indent spaces.
// A line break in text always starts a new line.
std::string wrap(const std::string& text, std::size_t firstColumn, std::size_t indent, std::size_t width)
{
    std::string wrapped;
    // The column counts bytes, which matches what is on screen as long as the help texts are
    // ASCII. It starts at firstColumn because the caller may already have put something on the
    // line.
    std::size_t column = firstColumn;
    std::size_t start = 0;
    bool lineEmpty = true;
    // The test is <= so that an empty text, or one ending in a separator, still takes a last pass
    // with an empty word. The loop ends because start moves to one past the end of the text after
    // the final word.
    while (start <= text.size()) {
        // find_first_of gives npos when no separator is left; the minimum turns that into the end
        // of the text, so the last word is taken like the others.
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word. At width 86 and column 80 a word of 5 characters
        // still fits and one of 6 moves to the next line. A word on an empty line is never moved,
        // so one longer than the width overflows its line instead of leaving a blank line above
        // it.
        if (!lineEmpty && column + 1 + word.size() > width) {
            wrapped += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        wrapped += (lineEmpty ? "" : " ") + word;
        column += (lineEmpty ? 0 : 1) + word.size();
        lineEmpty = false;
        // Checked after the word is placed, because the line break found by the search comes after
        // that word. Setting lineEmpty keeps the next word from getting a leading space on top of
        // the indent.
        if (end < text.size() && text[end] == '\n') {
            wrapped += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        // Steps over the one separator. Two spaces in a row therefore give an empty word between
        // them, and both spaces are kept.
        start = end + 1;
    }
    return wrapped + "\n";
}

std::string toolHelp()
{
    std::string help = TOOL_HEADER;
    for (const Command& command : commands()) {
        std::string line = "  " + command.synopsis;
        // The synopsis of new is 35 characters, 37 with the indent, so no room is left for a space
        // and its summary starts on the next line, in the same column as the others.
        if (line.size() + 1 > COMMAND_COLUMN) {
            line += "\n" + std::string(COMMAND_COLUMN, ' ');
        } else {
            line += std::string(COMMAND_COLUMN - line.size(), ' ');
        }
        // The line has been padded to COMMAND_COLUMN either way, so wrap is told to start counting
        // there. It also supplies the final line break.
        help += line + wrap(command.summary, COMMAND_COLUMN, COMMAND_COLUMN, COMMAND_LIST_WIDTH);
    }
    return help + TOOL_FOOTER;
}

// Puts the usage line first, then the paragraphs of the details, then one block per option. Every
// part ends in its own line break, so the separators added here only make blank lines.
std::string commandHelp(const Command& command)
{
    std::string help = "Usage: dsltool " + command.synopsis + "\n";
    std::size_t start = 0;
    while (start < command.details.size()) {
        // Paragraphs are cut apart before wrapping, so wrap never sees the double line break; a
        // single one inside a paragraph would still start a new line. Without a further "\n\n" the
        // rest of the details is the last paragraph.
        const std::size_t end = std::min(command.details.find("\n\n", start), command.details.size());
        help += (start == 0 ? "" : "\n") + wrap(command.details.substr(start, end - start), 0, 0, HELP_WIDTH);
        start = end + 2;
    }
    // Commands without options, such as dump, end after the details with no trailing blank line.
    if (!command.options.empty()) {
        help += "\n";
    }
    for (const OptionHelp& option : command.options) {
        const std::string usage = std::string("  ") + option.usage;
        // The sizes are unsigned, so the comparison must come before the subtraction: a usage
        // longer than the column would otherwise ask for an enormous number of spaces. Such a
        // usage gets a single space.
        help += usage + std::string(OPTION_COLUMN > usage.size() ? OPTION_COLUMN - usage.size() : 1, ' ')
            + wrap(option.help, OPTION_COLUMN, OPTION_COLUMN, HELP_WIDTH);
    }
    return help;
}

// The synopsis without its optional settings: "mutate FILE.dsl -o OUT.dsl".
std::string shortUsage(const Command& command)
{
    std::string usage = command.synopsis;
    // The search starts again from the front after each cut, until no group is left. Only groups
    // that open with a long option go: for match, "[-o OUT]" and "[-j N]" stay, while "[--seconds
    // S | --evaluations N]" is removed whole, which leaves "match TARGET [-o OUT] [-j N]".
    for (std::size_t open = usage.find(" [--"); open != std::string::npos; open = usage.find(" [--")) {
        usage.erase(open, usage.find(']', open) - open + 1);
    }
    return usage;
}

// The value an -o of the command names, as its help shows it: "FILE.dsl".
std::string outputName(const Command& command)
{
    for (const OptionHelp& option : command.options) {
        if (option.option == Option::OUTPUT) {
            const std::string usage = option.usage;
            // The name is whatever follows the last space, so the usage text of an output option
            // has to end in its placeholder: "-o, --output OUT.wav" gives "OUT.wav".
            return usage.substr(usage.rfind(' ') + 1);
        }
    }
    // Only a fallback: runCommand asks for this name when the output is REQUIRED or OPTIONAL, and
    // the commands with those rules all list an output option.
    return "FILE";
}

// What every command does first: read its line, answer --help, and refuse a line that
// cannot be meant (an unknown option, the wrong number of inputs, a missing output).
int runCommand(const Command& command, const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
    std::ostream& err)
{
    // The accepted options are taken from the help entries, so there is no second list to keep up
    // to date.
    std::vector<Option> options;
    for (const OptionHelp& option : command.options) {
        options.push_back(option.option);
    }
    // Filled by position, so the values must follow the order of Invocation's members; a member
    // added in the middle there shifts everything after it here.
    Invocation invocation{command.name, {}, {}, false, 0, false, 0, false, in, out, err};
    bool help = false;
    // The whole line is passed on, with the command's own name still in first place. An empty
    // string means the line could be read.
    const std::string problem = parseArguments(arguments, options, invocation, help);
    // Tested before help, so when parsing reports a problem the user sees that and not the help
    // text.
    if (!problem.empty()) {
        return invocation.fail(problem);
    }
    // Answered before the inputs and the output are checked, so "dsltool build --help" works
    // although it names neither.
    if (help) {
        out << commandHelp(command);
        return EXIT_OK;
    }
    if (command.output == Output::PRINTED && invocation.hasOutput) {
        return invocation.fail(std::string(command.name) + " prints on standard output and takes no -o");
    }
    const std::size_t given = invocation.inputs.size();
    // takesMore lifts only the upper limit: match accepts three targets but still refuses none.
    if (given != command.inputCount && !(command.takesMore && given > command.inputCount)) {
        const std::string name = command.inputName;
        const std::string example = " (dsltool " + shortUsage(command) + ")";
        // Too few and too many inputs get the same answer here: compare with one or three files
        // says "which sounds? (dsltool compare A B)".
        if (command.inputCount != 1) {
            return invocation.fail("which " + name + "s?" + example);
        }
        // With one input expected, none asks for it and shows the short usage, while two
        // descriptions given to dump are answered with "one description at a time".
        return invocation.fail(given == 0 ? "which " + name + "?" + example : "one " + name + " at a time");
    }
    // An empty name counts as missing, so this catches both a line without -o and one with -o "".
    if (command.output == Output::REQUIRED && invocation.output.empty()) {
        return invocation.fail("where to? (-o " + outputName(command) + ")");
    }
    // Leaving -o out is fine here, since the command then picks a name. hasOutput tells that case
    // from an -o given with an empty name, which is refused.
    if (command.output == Output::OPTIONAL && invocation.hasOutput && invocation.output.empty()) {
        return invocation.fail("where to? (-o " + outputName(command) + ", or -o - for standard output)");
    }
    return command.run(invocation);
}

} // namespace

int runDsltool(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
{
    // A bare "dsltool" is a usage error, so the help goes to err with status 2; the same text
    // asked for by name goes to out with status 0.
    if (arguments.empty()) {
        err << toolHelp();
        return EXIT_USAGE;
    }
    const std::string& name = arguments[0];
    if (name == "-h" || name == "--help" || name == "help") {
        out << toolHelp();
        return EXIT_OK;
    }
    if (name == "--version") {
        out << "dsltool " << DSL_VERSION << "\n";
        // Flushed before the stream is tested, because a failed write, to a full disk for example,
        // may only show once the buffer is written out.
        out.flush();
        return out ? EXIT_OK : EXIT_FILE_FAILED;
    }
    // The name must match in full; abbreviations are not accepted.
    for (const Command& command : commands()) {
        if (name == command.name) {
            return runCommand(command, arguments, in, out, err);
        }
    }
    err << "dsltool: unknown command '" << escapeInvisible(name) << "'\nTry 'dsltool --help'.\n";
    return EXIT_USAGE;
}

} // namespace dsltool
