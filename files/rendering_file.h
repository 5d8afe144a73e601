#pragma once

// The outputs dslrender and dsltool render write: how a rendering is named for its input,
// and whether a file already at that name is a rendering of theirs. They replace only
// their own renderings, so that a recording beside the descriptions is never lost.

#include <string>

namespace dsl {

// The part of a path's last name before its first '.', with the folder in front:
// "sounds/bell.oga.dsl" gives "sounds/bell".
std::string stemOf(const std::string& path);

// The rendering's path for an input's path: its stem and ".wav" ("bell.oga.dsl" gives
// "bell.wav", as dslrender has always named its outputs).
std::string renderingNameFor(const std::string& inputPath);

// What stands at an output's path, a symbolic link at its end not followed.
enum class ExistingOutput {
    NONE,        // nothing: the output is created
    RENDERING,   // a regular file of exactly the bytes' layout a rendering has
    NOT_REGULAR, // a link, FIFO, directory or device: handled as before
    FOREIGN,     // a regular file that is no rendering: never replaced
    UNREADABLE,  // a regular file that cannot be read to tell (errno set)
};
ExistingOutput examineOutput(const std::string& path);

// Why an output is kept rather than replaced, for FOREIGN and UNREADABLE ("" otherwise):
// one sentence, without the file's name.
std::string whyKept(ExistingOutput existing, int error);

} // namespace dsl
