#pragma once

// Whether a file holds a description's text or its bytes, by one rule that dsltool and the
// C interface share: a name ending in .dsl (in any case) is always binary, as dslrender
// reads it; a name ending in .txt is always text; any other name, and standard input, is
// text when it is valid UTF-8 made of printable characters and white space, and binary
// otherwise (an empty one too: it renders as silence).

#include <string>

namespace dsltool {

// name: the file's name, or nullptr for standard input.
bool isTextInput(const char* name, const std::string& contents);

} // namespace dsltool
