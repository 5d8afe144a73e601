#pragma once

// The dsltool command line: dump, build, new, mutate, render and info, with --help for the
// tool and for each command. Kept apart from main so that tests can run every command
// in-process.
//
// Exit status: 0 success, 1 a file could not be read or written (a text with errors
// counts as a file that could not be read), 2 a usage error.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace dsltool {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FILE_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Runs one command; arguments exclude the program name. An input named "-" is read from
// in, text and an output named "-" go to out, errors and warnings to err.
int runDsltool(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace dsltool
