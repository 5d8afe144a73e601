#pragma once

// The batch run: renders every description in a directory to a WAV file beside it.
//
// Inputs are the entries whose names end in ".dsl" in any case, taken in byte order of
// their names so that every run is reproducible; "NAME.rest.dsl" writes "NAME.wav".
// Problems with files are printed on the console as its fixed texts, each with a line
// naming the file and the system's words for the error on the message stream; problems
// inside a description go there as "NAME.dsl: Read it: TEXT". A NAME.wav that is a
// regular file but no rendering is kept, with a line of its own and exit status 1. On
// several threads the run gives exactly what it gives on one: the same files, the same
// messages in the same order, the same exit status.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace dsl {

constexpr int INPUT_BUFFER_SIZE = 1000;

struct BatchOptions {
    // Threads that render; 1 renders on the calling thread alone.
    unsigned workers = 1;
    // One line per input, or null for none: the output it wrote or why not, its problems
    // (which then are not printed on their own) and how many samples clipped.
    std::FILE* log = nullptr;
    // True when the process ends soon after the run: the threads' memory is then left to
    // its exit, which gives it back at once, instead of being freed piece by piece.
    bool memoryToExit = false;
    // Where the lines that name a file go (its description's problems, why it could not
    // be read or written, inputs that write the same output), or null for nowhere.
    std::FILE* warnings = stderr;
};

// The names of the directory's inputs in byte order, from one reading of it; none when
// it cannot be read.
std::vector<std::string> listDescriptions(const std::string& directory);

// The output name for an input name: the part before the first '.', then ".wav", by the
// rule dsltool render follows too (files/rendering_file.h).
std::string outputNameFor(const std::string& inputName);

// A name on one line, as every message shows it: control characters as C escapes.
std::string shownName(const std::string& name);

// Renders the directory and returns the exit status: 0 when every input was rendered
// and written (or there was none), 1 when an input could not be read, which ends the
// run, or an output could not be written or was kept (a file there that is no rendering
// is never replaced), after which the run goes on.
int renderDirectory(const std::string& directory, std::FILE* console, const BatchOptions& options);
// On the calling thread, with the lines naming files on standard error.
int renderDirectory(const std::string& directory, std::FILE* console);

// One thread per processor the program may run on; at least 1.
unsigned processorCount();

} // namespace dsl
