#pragma once

// dsltool's commands around the sound matcher (match/): match (the description that
// sounds like a recording) and compare (the distance between two sounds).

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

// Each takes the whole command line without the program's name (arguments[0] is the
// command) and returns the exit status.
int runMatch(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);
int runCompare(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace dsltool
