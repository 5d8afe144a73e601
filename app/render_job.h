#pragma once

// One input's trip through the renderer: its bytes in, and what came of them out, kept
// until the batch prints it in input order, whichever thread read and rendered it.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/batch.h"
#include "files/wav_writer.h"
#include "sample/sample.h"

namespace dsl {

// What reading an input came to. LINK: a symbolic link, left unopened when asked to.
enum class ReadResult { READ, OPEN_FAILED, READ_FAILED, LINK };

struct RenderJob {
    std::string name;       // the input's name in the directory
    std::string outputName; // the output's name there
    std::array<unsigned char, INPUT_BUFFER_SIZE> input{};
    std::size_t size = 0;   // bytes of input read
    ReadResult read = ReadResult::READ;
    int readError = 0;      // errno when the input could not be read

    // What rendering it came to.
    std::vector<std::string> problems; // the texts of the description's problems, in order
    CWavWriter::Outcome written;
    int clipped = 0;
};

// Renders jobs and writes their outputs into one directory, with a sample and a WAV writer
// of its own (about 3 MB, of which a sound touches only the buffers it uses).
class CRenderWorker {
public:
    explicit CRenderWorker(const std::string& directory);

    // Reads at most the job's buffer of the job's input and sets its read and readError;
    // with refuseLinks a symbolic link is not opened (LINK).
    ReadResult read(RenderJob& job, bool refuseLinks);
    // Renders the job's input, collecting its problems instead of reporting them.
    void render(RenderJob& job);
    // Writes the rendering of the job render() was last given to its output.
    void write(RenderJob& job);

private:
    static void collectProblem(void* job, const char* text);

    std::string directory;
    std::unique_ptr<CSample> sample;
    std::unique_ptr<CWavWriter> writer;
};

// Keeps a worker, and so its memory, until the process exits. It stays reachable, so a
// leak checker does not count it.
void keepUntilExit(std::unique_ptr<CRenderWorker> worker);

// The path of a name inside a directory ("" and "." are the working directory).
std::string pathIn(const std::string& directory, const std::string& name);

} // namespace dsl
