#pragma once

// dsltool's commands that render: render (to the WAV file dslrender writes) and info (what
// the rendering sounds like), both through the C interface of libdslsynth.so, and the
// clipping check of new and mutate.

#include <cstdint>
#include "tool/command_support.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

// Each runs once the shared preamble (tool/tool_commands.cpp) has checked its line, and
// returns the exit status.
int runRender(const Invocation& invocation);
int runInfo(const Invocation& invocation);

// Renders a description a command made or rendered and warns on err when it clips, so
// that a designer hears of it before a game does; name is the file the warning names,
// advice what to try ("try a lower amplitude").
void warnIfClipping(const char* command, const std::string& name, const std::vector<std::uint8_t>& bytes,
    const char* advice, std::ostream& err);

} // namespace dsltool
