/*
 * Gives tests scratch directories, whole-file reads and writes, a way to run a program and capture
 * what it prints, and ready-made sound descriptions as encoded bytes. Bytes of a description go
 * through dsl::CSample to become a WAV image or samples as doubles, and the same bytes can be
 * written to a scratch file for a program to read. Error texts raised meanwhile land in one list
 * shared by the whole process, which a CapturedErrors object empties and hooks up while it lives.
 * Reference cases are found through their directory and a manifest, and come back empty when these
 * are absent.
 */
#include "test_support.h"

#include "app/batch.h"
#include "description/binary_codec.h"
#include "sample/sample.h"
#include "files/wav_writer.h"
#include "dsp/show_error.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace dsltest {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory()
{
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and it
    // holds the real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "dsltest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    directory = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    // A destructor must not throw, so failures go into an error code that no one reads.
    std::error_code ignored;
    // Restore permissions a test may have taken away, so everything can be removed.
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(directory, ignored);
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A file that cannot be opened reads as no bytes, so a caller that must tell a missing file from
// an empty one asks fileExists first.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    // symlink_status does not follow a link, so a dangling symbolic link still counts as existing.
    // A failed query gives the type none and so counts as absent.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found
        && fs::symlink_status(path, ignored).type() != fs::file_type::none;
}

std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code given, a directory that cannot be opened yields no entries rather than
    // an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    // The iteration order is unspecified; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    // Two digits make a byte: "0aff" gives 0x0A, 0xFF. The bound i + 1 drops an odd last digit, so
    // "0af" gives only 0x0A.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

RunResult runProgram(const std::string& program, const std::string& workingDirectory, long maxFileBytes)
{
    return runProgram(program, {}, workingDirectory, maxFileBytes);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, long maxFileBytes, bool errorIntoOutput)
{
    ProgramSetup setup;
    setup.maxFileBytes = maxFileBytes;
    setup.errorIntoOutput = errorIntoOutput;
    return runProgram(program, arguments, workingDirectory, setup);
}

// Forks, redirects the child's output into two files and runs the program there. Files rather than
// pipes mean that the program cannot block on a full pipe while this process only waits. A child
// that fails in its setup or in execv exits with 127, as a shell reports a command it cannot find.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, const ProgramSetup& setup)
{
    // execv wants pointers to non-const char and a null at the end. The pointers lead into program
    // and arguments, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& each : arguments) {
        argv.push_back(const_cast<char*>(each.c_str()));
    }
    argv.push_back(nullptr);
    ScratchDirectory captures;
    const std::string outPath = captures / "stdout";
    const std::string errPath = captures / "stderr";
    RunResult result;
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(127);
        }
        // A negative limit means none, while 0 forbids writing even one byte. The limit also
        // covers the two capture files, as they are regular files.
        if (setup.maxFileBytes >= 0) {
            const rlim_t bytes = static_cast<rlim_t>(setup.maxFileBytes);
            const rlimit limit{bytes, bytes};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(127);
            }
        }
        // Closing wins over a file given as standard input; with neither, the child keeps the one
        // it inherits.
        if (setup.closeStandardInput) {
            ::close(0);
        } else if (!setup.standardInput.empty()) {
            const int in = ::open(setup.standardInput.c_str(), O_RDONLY);
            if (in < 0 || ::dup2(in, 0) < 0) {
                ::_exit(127);
            }
        }
        // As a shell leaves it: a write past the limit ends the program unless it ignores
        // the signal itself.
        std::signal(SIGXFSZ, SIG_DFL);
        ::alarm(60); // a pending alarm survives exec
        ::dup2(out, 1);
        ::dup2(setup.errorIntoOutput ? out : err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Only a normal exit sets exitStatus. A program ended by a signal, such as the alarm after 60
    // seconds, or a failed fork leaves the value that RunResult starts with.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    // Read only after the wait, when the program has written its output, and before captures goes
    // out of scope and deletes the files.
    const Bytes out = readFile(outPath);
    const Bytes err = readFile(errPath);
    result.standardOutput.assign(out.begin(), out.end());
    result.standardError.assign(err.begin(), err.end());
    return result;
}

Bytes wavFor(const Bytes& fileBytes)
{
    // Input beyond the buffer size is cut off here, so load never gets more than INPUT_BUFFER_SIZE
    // bytes.
    const std::size_t size = std::min(fileBytes.size(), static_cast<std::size_t>(dsl::INPUT_BUFFER_SIZE));
    auto sample = std::make_unique<dsl::CSample>();
    CapturedErrors quiet;
    sample->load(fileBytes.data(), size);
    sample->render();
    const auto& header = dsl::CWavWriter::header();
    Bytes wav(header.begin(), header.end());
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        // The unsigned 16-bit pattern splits into low byte, then high byte, whatever the sign: -2
        // becomes 0xFFFE and is stored as FE FF.
        const auto bits = static_cast<std::uint16_t>(sample->getOutput()[i]);
        wav.push_back(static_cast<std::uint8_t>(bits & 0xFFu));
        wav.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return wav;
}

// Loads and renders as wavFor does, but scales by 32768: 16384 becomes 0.5 and -32768 becomes
// -1.0.
std::vector<double> renderedSamples(const Bytes& fileBytes)
{
    const std::size_t size = std::min(fileBytes.size(), static_cast<std::size_t>(dsl::INPUT_BUFFER_SIZE));
    auto sample = std::make_unique<dsl::CSample>();
    CapturedErrors quiet;
    sample->load(fileBytes.data(), size);
    sample->render();
    std::vector<double> samples(static_cast<std::size_t>(dsl::SAMPLE_RATE));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = sample->getOutput()[i] / 32768.0;
    }
    return samples;
}

namespace {

// The handler receives nothing but the text, so the list it appends to has to live outside any
// CapturedErrors object.
std::vector<std::string> capturedTexts;

void collect(const char* text)
{
    capturedTexts.emplace_back(text);
}

} // namespace

// Use one at a time: a second one empties the shared list, and its end sets the handler to null,
// not back to the first. wavFor and renderedSamples each create one, so a test should not hold its
// own across them.
CapturedErrors::CapturedErrors()
{
    capturedTexts.clear();
    dsl::setErrorHandler(collect);
}

CapturedErrors::~CapturedErrors()
{
    dsl::setErrorHandler(nullptr);
}

// Refers to the shared list, so the next CapturedErrors empties what the caller sees; copy the
// texts to keep them.
const std::vector<std::string>& CapturedErrors::texts() const
{
    return capturedTexts;
}

std::string referenceCasesDirectory()
{
    const std::string directory = REFERENCE_CASES_DIR;
    std::error_code ignored;
    return fs::is_regular_file(directory + "/manifest.json", ignored) ? directory : std::string();
}

std::vector<std::string> referenceCaseNames()
{
    std::vector<std::string> names;
    const std::string directory = referenceCasesDirectory();
    if (directory.empty()) {
        return names;
    }
    for (const std::string& file : listDirectory(directory)) {
        // The size check skips a file named just ".dsl", whose case name would be empty. A
        // description without its .wav is left out too.
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dsl") == 0) {
            const std::string name = file.substr(0, file.size() - 4);
            if (fileExists(directory + "/" + name + ".wav")) {
                names.push_back(name);
            }
        }
    }
    return names;
}

std::vector<std::string> referenceMessages(const std::string& name)
{
    // The manifest is one JSON object of case objects, each with a "messages" array of
    // strings that hold no quote or backslash.
    const Bytes bytes = readFile(referenceCasesDirectory() + "/manifest.json");
    const std::string manifest(bytes.begin(), bytes.end());
    std::vector<std::string> texts;
    // Each search starts where the last one ended, and a miss is passed on as npos, so an unknown
    // name gives an empty list. The name must be followed directly by its colon.
    const std::string::size_type key = manifest.find("\"" + name + "\":");
    const std::string::size_type field = key == std::string::npos ? key : manifest.find("\"messages\":", key);
    const std::string::size_type open = field == std::string::npos ? field : manifest.find('[', field);
    if (open == std::string::npos) {
        return texts;
    }
    const std::string::size_type close = manifest.find(']', open);
    // Takes quotes in pairs: in ["ab", "c"] the first pair gives "ab", and the search resumes
    // after its closing quote, which would otherwise open a text of its own. The first ] ends the
    // list, so no text may contain one.
    for (std::string::size_type at = manifest.find('"', open); at < close; at = manifest.find('"', at)) {
        const std::string::size_type end = manifest.find('"', at + 1);
        texts.push_back(manifest.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return texts;
}

// NO_ENVELOPE clears the use flag and stores index 0. Values are narrowed without a check, so an
// amplitude of 256 would become 0.
dsl::GeneratorDescription generator(int waveform, int amplitude, int frequency, int amplitudeEnvelope,
    int frequencyEnvelope)
{
    dsl::GeneratorDescription result;
    result.waveform = static_cast<std::uint8_t>(waveform);
    result.amplitude = static_cast<std::uint8_t>(amplitude);
    result.frequency = static_cast<std::uint16_t>(frequency);
    result.useAmplitudeEnvelope = amplitudeEnvelope != NO_ENVELOPE;
    result.useFrequencyEnvelope = frequencyEnvelope != NO_ENVELOPE;
    result.amplitudeEnvelope = static_cast<std::uint8_t>(result.useAmplitudeEnvelope ? amplitudeEnvelope : 0);
    result.frequencyEnvelope = static_cast<std::uint8_t>(result.useFrequencyEnvelope ? frequencyEnvelope : 0);
    return result;
}

dsl::Description sound(const std::vector<dsl::EnvelopeDescription>& envelopes,
    const std::vector<dsl::GeneratorDescription>& generators, const dsl::EffectsDescription& effects)
{
    // Checked before the copies below, which write into containers of fixed capacity.
    if (envelopes.size() > dsl::MAX_ENVELOPES || generators.empty() || generators.size() > dsl::MAX_GENERATORS) {
        throw std::invalid_argument("a description holds one to eight generators and at most eight envelopes");
    }
    dsl::Description description;
    // Holds the index of the last envelope, not the count: three give 2. None gives 0 as well,
    // which leaves the first envelope at its default.
    description.lastEnvelope = std::max(static_cast<int>(envelopes.size()), 1) - 1;
    description.lastGenerator = static_cast<int>(generators.size()) - 1;
    std::copy(envelopes.begin(), envelopes.end(), description.envelopes.begin());
    std::copy(generators.begin(), generators.end(), description.generators.begin());
    description.effects = effects;
    return description;
}

Bytes bytesOf(const dsl::Description& description)
{
    return dsl::encodeDescription(description);
}

Bytes sine440()
{
    return bytesOf(sound({}, {generator(dsl::GeneratorDescription::SINE, 255, 440)}));
}

Bytes saw100()
{
    return bytesOf(sound({}, {generator(dsl::GeneratorDescription::SAWTOOTH, 255, 100)}));
}

Bytes loudPair()
{
    return bytesOf(sound({}, {generator(dsl::GeneratorDescription::SINE, 255, 440),
        generator(dsl::GeneratorDescription::SINE, 255, 880)}));
}

// generator() does not check the waveform, so 7 goes to the encoder as it is, beside an ordinary
// sine.
Bytes badWaveform()
{
    return bytesOf(sound({}, {generator(7, 255, 440), generator(dsl::GeneratorDescription::SINE, 100, 300)}));
}

// Joins raw blocks without the encoder, and neither checks nor pads them, so the caller supplies
// each block at its full length. At least one generator is needed, as the count is stored less
// one.
Bytes describe(const std::vector<Bytes>& envelopes, const std::vector<Bytes>& generators, const Bytes& mixer)
{
    const std::vector<Bytes> usedEnvelopes = envelopes.empty() ? std::vector<Bytes>{Bytes(9, 0)} : envelopes;
    // The second byte packs both counts less one, envelopes in the high four bits: three envelopes
    // and two generators give 0x21. Without envelopes, one block of nine zeros stands in, so the
    // count is never below one.
    Bytes bytes{2, static_cast<std::uint8_t>(((usedEnvelopes.size() - 1) << 4) | (generators.size() - 1))};
    for (const Bytes& each : usedEnvelopes) {
        bytes.insert(bytes.end(), each.begin(), each.end());
    }
    for (const Bytes& each : generators) {
        bytes.insert(bytes.end(), each.begin(), each.end());
    }
    bytes.insert(bytes.end(), mixer.begin(), mixer.end());
    return bytes;
}

} // namespace dsltest
