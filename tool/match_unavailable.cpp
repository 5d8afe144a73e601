// match and compare where dsltool is built without the sound matcher (the WebAssembly
// build, which has no libsndfile): they say so.

#include "tool/match_commands.h"

#include "tool/tool_commands.h"

namespace dsltool {

namespace {

int unavailable(const Invocation& invocation)
{
    invocation.err << "dsltool " << invocation.command << ": this dsltool is built without the sound matcher\n";
    return EXIT_FILE_FAILED;
}

} // namespace

int runMatch(const Invocation& invocation) { return unavailable(invocation); }
int runCompare(const Invocation& invocation) { return unavailable(invocation); }

} // namespace dsltool
