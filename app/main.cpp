// dslrender: renders every *.dsl description in the working directory to a WAV file.
// Without arguments it renders the working directory on every core; dslrender --help
// lists the options.

#include "app/batch.h"
#include "app/command_line.h"

#include <cerrno>
#include <csignal>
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
    // A write past the file size limit (ulimit -f) then fails with EFBIG, as one on a full
    // disk fails: that output is not written and the run goes on, instead of the signal
    // ending the process with a temporary file left behind.
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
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
        std::fprintf(stderr, "dslrender: cannot enter %s: %s\n", dsl::shownName(command.directory).c_str(), std::strerror(errno));
        return 1;
    }
    dsl::BatchOptions options;
    options.workers = command.workers != 0 ? command.workers : dsl::processorCount();
    options.log = command.verbose ? stderr : nullptr;
    options.memoryToExit = true;
    return dsl::renderDirectory(".", stdout, options);
}
