#pragma once

// Writes one second of mono 16-bit PCM at 44100 samples per second as a WAV file: a
// constant 44-byte header and 88200 bytes of little-endian samples.
//
// The file is assembled in a buffer owned by the writer, so writing allocates nothing
// per file, written with one call, and it replaces the target only once it is complete,
// and only when the target is a rendering itself (files/rendering_file.h) or no regular
// file (a link or FIFO is replaced, never written through).

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/rendering_file.h"
#include "files/replacing_file.h"
#include "dsp/dsp.h"
#include "dsp/zeroed_buffer.h"

namespace dsl {

class CWavWriter {
public:
    static constexpr int HEADER_SIZE = 44;
    static constexpr int DATA_SIZE = SAMPLE_RATE * 2;
    static constexpr int FILE_SIZE = HEADER_SIZE + DATA_SIZE;

    CWavWriter();

    // The header every output starts with.
    static const std::array<std::uint8_t, HEADER_SIZE>& header();
    // Fills FILE_SIZE bytes at fileBytes with the file writeWav writes for the same
    // samples and size, for a caller that keeps the file in memory.
    static void assemble(const std::int16_t* samples, int size, std::uint8_t* fileBytes);

    // What writing one file came to: DONE, or the step that failed and its errno. KEPT:
    // the target is no rendering, or cannot be read to tell (existing says which), and
    // is left as it was.
    struct Outcome {
        enum class Step { DONE, CREATE, WRITE, CLOSE, REPLACE, KEPT };
        Step failed = Step::DONE;
        int error = 0;
        ExistingOutput existing = ExistingOutput::NONE;
    };

    // Writes size bytes of samples (at most DATA_SIZE; a shorter output is padded with
    // silence so the header stays true) to outputName.
    Outcome write(const std::string& outputName, const std::int16_t* samples, int size);
    // Like write, but returns false after printing the console message for the step that
    // failed.
    bool writeWav(const std::string& outputName, const std::int16_t* samples, int size, std::FILE* console);
    // The console message for an outcome: "Could not open file (error N)\n" when the file
    // could not be created or replaced, "Error during WAV writing!" when it could not be
    // written, "" when it was written or kept (a kept file has no console text of its own).
    static std::string consoleMessage(const Outcome& outcome);

private:
    ZeroedArray<std::uint8_t> fileBytes; // FILE_SIZE bytes
    CReplacingFile file;
};

} // namespace dsl
