#pragma once

// Runs dsltool in-process for the dsltool test suites and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "tool/tool_commands.h"

namespace dsltest {

struct ToolRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Standard input holds the given text.
inline ToolRun runTool(const std::vector<std::string>& arguments, const std::string& standardInput = "")
{
    std::istringstream in(standardInput);
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.exitStatus = dsltool::runDsltool(arguments, in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace dsltest
