#pragma once

// Writes one of dsltool's outputs as Unix tools do:
// - "-" is standard output;
// - a symbolic link is followed, and the file it ends at is replaced: the bytes go to a
//   temporary file in that file's directory, renamed over it only once complete, so it is
//   replaced completely or not at all (a dangling link gets its file created); the file
//   keeps its permissions, and one with other hard links is refused, never replaced;
// - an existing file that is no regular file (a character device such as /dev/null or a
//   terminal, a pipe or FIFO such as /dev/stdout in a pipeline) is written directly.
// dslrender keeps a rule of its own for its outputs: a link named NAME.wav is replaced,
// never written through, since the directory it renders may come from someone else.
// A rendering replaces only a rendering: a regular file that is none is kept
// (files/rendering_file.h).

#include <cstddef>
#include <ostream>
#include <string>

namespace dsltool {

// The path standing for standard input or output.
constexpr const char* STANDARD_STREAM = "-";

// Writes size bytes to path (or to standardOutput for "-"). Returns "" or why it failed.
std::string writeOutput(const std::string& path, const void* data, std::size_t size, std::ostream& standardOutput);

// Writes a rendering as writeOutput does, unless the regular file the path ends at (links
// followed) is no rendering: then it is kept. Returns "" or why nothing was written.
std::string writeRendering(const std::string& path, const void* data, std::size_t size, std::ostream& standardOutput);
// Why a rendering written to path now would be refused as writeRendering refuses it, or "".
std::string renderingInTheWay(const std::string& path);

// Whether writing output would replace the regular file input names, by any name or
// link to it (the same device and inode). "-" names no file.
bool replacesInput(const std::string& input, const std::string& output);
// Whether two outputs are one file: the same device and inode, or, where the file is
// not there yet, the same name in the same folder once links are followed.
bool sameOutput(const std::string& first, const std::string& second);
// Why the output could not be written now (its folder missing or not writable, or it
// is a directory), or "": checked before work that takes long.
std::string cannotWrite(const std::string& path);

} // namespace dsltool
