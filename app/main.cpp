// dslrender: renders every *.dsl description in the working directory to a WAV file.
// Without arguments it renders the working directory on every core; dslrender --help
// lists the options.

#include "app/batch.h"
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef DSL_VERSION
#define DSL_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_USAGE = 2;

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const dsl::CommandLine command = dsl::parseCommandLine(arguments);
    switch (command.action) {
    case dsl::CommandLine::Action::HELP:
        std::fputs(dsl::usageText(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case dsl::CommandLine::Action::VERSION:
        std::fputs("dslrender " DSL_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case dsl::CommandLine::Action::USAGE_ERROR:
        std::fprintf(stderr, "dslrender: %s\nTry 'dslrender --help'.\n", command.problem.c_str());
        return EXIT_USAGE;
    case dsl::CommandLine::Action::RENDER:
        break;
    }
    if (!command.directory.empty() && ::chdir(command.directory.c_str()) != 0) {
        std::fprintf(stderr, "dslrender: cannot enter %s: %s\n", command.directory.c_str(), std::strerror(errno));
        return 1;
    }
    dsl::BatchOptions options;
    options.workers = command.workers != 0 ? command.workers : dsl::processorCount();
    options.log = command.verbose ? stderr : nullptr;
    return dsl::renderDirectory(".", stdout, options);
}
