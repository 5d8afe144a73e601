#pragma once

// dslrender's command line: which directory, how many threads, how much to say.
//
// Options may come in any order; "-C DIR" and "-j N" also take their value joined
// ("-CDIR", "-j8"), and "--" ends the options. dslrender takes no other arguments.

#include <string>
#include <vector>

namespace dsl {

struct CommandLine {
    enum class Action { RENDER, HELP, VERSION, USAGE_ERROR };

    Action action = Action::RENDER;
    std::string directory;  // empty: the working directory
    unsigned workers = 0;   // 0: one per core
    bool verbose = false;
    std::string problem;    // for a usage error: what is wrong, in a few words
};

// Reads the arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
const char* usageText();

} // namespace dsl
