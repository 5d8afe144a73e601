#pragma once

// dsltool's commands that render: render (to the WAV file dslrender writes) and info (what
// the rendering sounds like), both through the C interface of libdslsynth.so, and the
// clipping check of new and mutate.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

// Each takes the whole command line without the program's name (arguments[0] is the
// command) and returns the exit status.
int runRender(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);
int runInfo(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

// Renders a description a command made and warns on err when it clips, so that a
// designer hears of it before a game does.
void warnIfClipping(const char* command, const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& err);

} // namespace dsltool
