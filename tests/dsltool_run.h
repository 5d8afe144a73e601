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

inline ToolRun runTool(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.exitStatus = dsltool::runDsltool(arguments, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace dsltest
