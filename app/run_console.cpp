/*
 * Prints texts and flushes each at once, carrying lineOpen between calls so the missing line break
 * is added only when more output follows.
 */
#include "app/run_console.h"

#include <sys/stat.h>

namespace dsl {

void CRunConsole::fixedText(const std::string& text)
{
    // Returning early leaves an open line open, and back() below needs at least one character.
    if (text.empty()) {
        return;
    }
    closeOpenLine();
    std::fputs(text.c_str(), console);
    std::fflush(console);
    lineOpen = text.back() != '\n';
}

void CRunConsole::line(std::FILE* stream, const std::string& text)
{
    if (stream == nullptr) {
        return;
    }
    if (lineOpen && sharesTheConsole(stream)) {
        closeOpenLine();
    }
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
}

bool CRunConsole::sharesTheConsole(std::FILE* stream) const
{
    if (stream == console) {
        return true;
    }
    struct stat consoleFile {};
    struct stat streamFile {};
    // Device and inode together identify a file; if either fstat fails, the streams count as
    // separate and no break is added.
    return ::fstat(fileno(console), &consoleFile) == 0 && ::fstat(fileno(stream), &streamFile) == 0
        && consoleFile.st_dev == streamFile.st_dev && consoleFile.st_ino == streamFile.st_ino;
}

void CRunConsole::closeOpenLine()
{
    if (lineOpen) {
        std::fputc('\n', console);
        std::fflush(console);
        lineOpen = false;
    }
}

} // namespace dsl
