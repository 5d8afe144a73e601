#pragma once

// dsltool's commands that read and write descriptions: dump, build, new and mutate. They
// work on the description value and its codecs alone; new and mutate render their result
// (through the C interface) only to warn when it clips.

#include "tool/command_support.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

// Each runs once the shared preamble (tool/tool_commands.cpp) has checked its line, and
// returns the exit status.
int runDump(const Invocation& invocation);
int runBuild(const Invocation& invocation);
int runNew(const Invocation& invocation);
int runMutate(const Invocation& invocation);

// What dump prints for a description read by readDescription (its name is only a name
// here: "-" is no standard input), with its warnings on err; returns the exit status.
int dumpDescription(const InputDescription& input, std::ostream& out, std::ostream& err);

} // namespace dsltool
