#pragma once

// The two streams a batch run speaks on: the fixed texts on the console (standard output),
// which stay byte for byte what they have always been, and lines that name the file they
// are about on a stream of messages (standard error).
//
// "Error during WAV writing!" ends without a line break. It gets one only when something
// follows it on the same line: another fixed text, or a message line on a stream that is
// the console's own file (standard output and standard error on one terminal, say). A
// run whose last text it is keeps exactly the console bytes it always had.

#include <cstdio>
#include <string>

namespace dsl {

class CRunConsole {
public:
    explicit CRunConsole(std::FILE* console) : console(console) {}

    // Prints one of the fixed texts on the console.
    void fixedText(const std::string& text);
    // Prints text and a line break on stream; nothing when stream is null.
    void line(std::FILE* stream, const std::string& text);

private:
    // True when stream writes to the file the console writes to.
    bool sharesTheConsole(std::FILE* stream) const;
    void closeOpenLine();

    std::FILE* console;
    bool lineOpen = false; // the console's last text ended without a line break
};

} // namespace dsl
