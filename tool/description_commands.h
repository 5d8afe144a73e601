#pragma once

// dsltool's commands that read and write descriptions: dump, build, new and mutate. They
// work on the description value and its codecs alone; new and mutate render their result
// (through the C interface) only to warn when it clips.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

// Each takes the whole command line without the program's name (arguments[0] is the
// command) and returns the exit status.
int runDump(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);
int runBuild(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);
int runNew(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int runMutate(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace dsltool
