#pragma once

// Helpers shared by the test suites: scratch directories, whole-file reads and writes,
// running the built program, capturing showError, and the reference cases.

#include <cstdint>
#include <string>
#include <vector>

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
// hang fails the test instead of stalling the suite. With a file size limit (bytes) every
// write past it fails with EFBIG instead of ending the process.
RunResult runProgram(const std::string& program, const std::string& workingDirectory, long maxFileBytes = -1);
// The same with arguments after the program's name.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, long maxFileBytes = -1);

// The WAV file the program writes for a file's bytes: the renderer sees at most the first
// INPUT_BUFFER_SIZE of them. Description messages are swallowed.
Bytes wavFor(const Bytes& fileBytes);

// Collects every showError text while it lives, instead of printing them.
class CapturedErrors {
public:
    CapturedErrors();
    ~CapturedErrors();
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    const std::vector<std::string>& texts() const;
};

// The folder of reference cases (NAME.dsl, NAME.wav, manifest.json), or "" when it is
// not beside the project.
std::string referenceCasesDirectory();
// The names of the reference cases that have a description and a rendering.
std::vector<std::string> referenceCaseNames();

// A description as the loader reads it: version 2, one zeroed envelope, the given
// generator records (5 bytes each) and a mixer section.
Bytes describe(const std::vector<Bytes>& envelopes, const std::vector<Bytes>& generators, const Bytes& mixer);

} // namespace dsltest
