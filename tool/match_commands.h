#pragma once

// dsltool's commands around the sound matcher (match/): match (the description that
// sounds like a recording) and compare (the distance between two sounds).

#include "tool/command_support.h"

namespace dsltool {

// Each runs once the shared preamble (tool/tool_commands.cpp) has checked its line, and
// returns the exit status.
int runMatch(const Invocation& invocation);
int runCompare(const Invocation& invocation);

} // namespace dsltool
