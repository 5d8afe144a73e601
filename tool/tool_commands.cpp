#include "tool/tool_commands.h"

#include "text/diagnostics.h"
#include "tool/description_commands.h"
#include "tool/match_commands.h"
#include "tool/render_commands.h"

namespace dsltool {

namespace {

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
    "  match TARGET [-o OUT] [--seconds S | --evaluations N] [--seed N] [-j N]\n"
    "                                     find the description that sounds like a recording\n"
    "  compare A B                        the distance between two sounds or descriptions\n"
    "\n"
    "A FILE or OUT of '-' is standard input or output. An output that is a symbolic link is\n"
    "followed and the file behind it replaced once complete; a device or pipe is written\n"
    "directly. 'dsltool COMMAND --help' describes a command; docs/text-format.md the text.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or a text has\n"
    "errors, 2 on a usage error.\n";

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
    if (command == "match") {
        return runMatch(arguments, in, out, err);
    }
    if (command == "compare") {
        return runCompare(arguments, in, out, err);
    }
    err << "dsltool: unknown command '" << escapeInvisible(command) << "'\nTry 'dsltool --help'.\n";
    return EXIT_USAGE;
}

} // namespace dsltool
