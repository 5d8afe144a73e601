#include "tool/tool_commands.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return dsltool::runDsltool(arguments, std::cin, std::cout, std::cerr);
}
