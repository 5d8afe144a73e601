#pragma once

// Helpers shared by the test suites: scratch directories, whole-file reads and writes,
// running the built program, capturing showError, and the reference cases.

#include <cstdint>
#include <string>
#include <vector>

#include "description/description.h"

namespace dsltest {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return directory; }
    // The path of a name inside the directory.
    std::string operator/(const std::string& name) const { return directory + "/" + name; }

private:
    std::string directory;
};

void writeFile(const std::string& path, const Bytes& bytes);
// The file's bytes; empty when it cannot be read.
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> listDirectory(const std::string& path);

Bytes fromHex(const std::string& hex);

struct RunResult {
    int exitStatus = -1; // -1 when the program did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Runs a program without arguments in the given working directory and waits for it. A run
// that has not ended after a minute is killed and reported as not exiting normally, so a
// hang fails the test instead of stalling the suite. With a file size limit (bytes) a
// write past it raises SIGXFSZ, which ends the program unless it ignores the signal.
RunResult runProgram(const std::string& program, const std::string& workingDirectory, long maxFileBytes = -1);
// The same with arguments after the program's name; with errorIntoOutput standard error
// goes to the same file as standard output, as on a terminal.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, long maxFileBytes = -1, bool errorIntoOutput = false);

// How runProgram starts a program beyond its arguments and directory.
struct ProgramSetup {
    long maxFileBytes = -1;
    bool errorIntoOutput = false;
    std::string standardInput; // a path opened as standard input; "" keeps the test's
    bool closeStandardInput = false;
};
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, const ProgramSetup& setup);

// The WAV file the program writes for a file's bytes: the renderer sees at most the first
// INPUT_BUFFER_SIZE of them. Description messages are swallowed.
Bytes wavFor(const Bytes& fileBytes);
// The same rendering's samples, full scale 1 (a 16-bit value over 32768).
std::vector<double> renderedSamples(const Bytes& fileBytes);

// Collects every showError text while it lives, instead of printing them.
class CapturedErrors {
public:
    CapturedErrors();
    ~CapturedErrors();
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    const std::vector<std::string>& texts() const;
};

// The folder of reference cases copied into the repository (tests/reference: NAME.dsl,
// NAME.wav, manifest.json), or "" when its manifest is missing, which the tests report
// as a failure.
std::string referenceCasesDirectory();
// The names of the reference cases that have a description and a rendering.
std::vector<std::string> referenceCaseNames();
// The texts the manifest says a reference case shows, in order; empty when it names none.
std::vector<std::string> referenceMessages(const std::string& name);

// Descriptions as values, for the tests whose bytes are an ordinary description: the
// codec writes them (encodeDescription), so the layout is spelled in one place.
constexpr int NO_ENVELOPE = -1;
dsl::GeneratorDescription generator(int waveform, int amplitude, int frequency, int amplitudeEnvelope = NO_ENVELOPE,
    int frequencyEnvelope = NO_ENVELOPE);
// The envelopes (none: one of zeros) and generators given, in order; at most eight each.
dsl::Description sound(const std::vector<dsl::EnvelopeDescription>& envelopes,
    const std::vector<dsl::GeneratorDescription>& generators, const dsl::EffectsDescription& effects = {});
Bytes bytesOf(const dsl::Description& description);

// Ordinary descriptions several suites render, written by the codec.
Bytes sine440();     // one full-scale 440 Hz sine
Bytes saw100();      // one full-scale 100 Hz sawtooth
Bytes loudPair();    // full-scale sines at 440 and 880 Hz: their sum clips
Bytes badWaveform(); // waveform 7 at 440 Hz (reported, silent), then a sine of 100 at 300 Hz

// Raw bytes as the loader reads them: version 2, one zeroed envelope (when none is
// given), the given envelope and generator records (9 and 5 bytes each) and a mixer
// section. For the tests that craft what the codec never writes on purpose (ignored bits
// set, more than eight records, a section cut short or overlong); the others build a
// dsl::Description.
Bytes describe(const std::vector<Bytes>& envelopes, const std::vector<Bytes>& generators, const Bytes& mixer);

} // namespace dsltest
