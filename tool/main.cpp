#include "tool/standard_input.h"
#include "tool/tool_commands.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <istream>
#include <string>
#include <vector>

namespace {

// A standard descriptor the caller closed is taken by /dev/null opened the other way
// round, so that using it still fails (EBADF) and no file opened later lands on it and
// is read as standard input or written with the output.
void occupyClosedStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor, as the lower ones are open by now.
            (void)::open("/dev/null", (descriptor == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    occupyClosedStandardDescriptors();
    // A write past the file size limit then fails with EFBIG, reported like a full disk,
    // instead of ending the process with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    dsltool::CDescriptorInput standardInputBuffer(0);
    std::istream standardInput(&standardInputBuffer);
    return dsltool::runDsltool(arguments, standardInput, std::cout, std::cerr);
}
