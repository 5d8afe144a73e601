#pragma once

// One input's trip through the renderer: its bytes in, and what came of them out, kept
// until the batch prints it in input order, whichever thread rendered it.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/batch.h"
#include "files/wav_writer.h"
#include "sample/sample.h"

namespace dsl {

struct RenderJob {
    std::string name;       // the input's name in the directory
    std::string outputName; // the output's name there
    std::array<unsigned char, INPUT_BUFFER_SIZE> input{};
    std::size_t size = 0;   // bytes of input read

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

// The path of a name inside a directory ("" and "." are the working directory).
std::string pathIn(const std::string& directory, const std::string& name);

} // namespace dsl
