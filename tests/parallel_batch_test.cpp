// The batch on eight threads against the batch on one, run as the program, over the same
// directory: faulty descriptions, inputs writing one output, outputs that cannot be
// written, a link to an earlier input's output, more inputs than jobs under way at a time, and
// an input that cannot be read part way through. Every byte of the outcome must match:
// standard output, standard error, exit status, the files and what they hold.

#include "app/batch.h"
#include "dsp/random.h"
#include "files/wav_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dsltest::Bytes;
using dsltest::fromHex;
using dsltest::readFile;
using dsltest::RunResult;
using dsltest::ScratchDirectory;
using dsltest::writeFile;

const std::vector<Bytes> sounds = {
    fromHex("021000010050000000ff0000000028000000ff1460ff00a00100"), // falling frequency envelope
    fromHex("02100000000000000000000005003c000000ff0043c800001000"), // noise on envelope 1
    fromHex("020000020a00001e00ff0041b400dc0005a02804b0e6"),         // echo and filter
    dsltest::badWaveform(),                                           // waveform 7: reported
    fromHex("020800000000000000000000ff01b8000001ff00dc0000"),       // a ninth generator: reported
    dsltest::loudPair(),                                              // clips
    {},                                                              // empty: silence
};

Bytes randomBytes(std::uint32_t seed)
{
    dsl::CRandom random(seed);
    Bytes bytes(static_cast<std::size_t>(random.next() % 300));
    for (std::uint8_t& each : bytes) {
        each = static_cast<std::uint8_t>(random.next() & 0xFF);
    }
    if (!bytes.empty()) {
        bytes[0] = 2;
    }
    return bytes;
}

// Fills a directory; with stopAt, the input of that number cannot be read.
void fill(const ScratchDirectory& scratch, int inputs, int stopAt, bool withLink)
{
    for (int number = 0; number < inputs; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "n%03d.dsl", number);
        if (number == stopAt) {
            fs::create_directory(scratch / name);
        } else {
            writeFile(scratch / name, number % 3 == 0 ? randomBytes(static_cast<std::uint32_t>(number))
                                                        : sounds[static_cast<std::size_t>(number) % sounds.size()]);
        }
    }
    // Three inputs write k.wav; the last in byte order must win however they are shared out.
    writeFile(scratch / "k.a.dsl", sounds[0]);
    writeFile(scratch / "k.dsl", sounds[1]);
    writeFile(scratch / "k.z.dsl", sounds[2]);
    // A link read after k.wav is written reads what k.z.dsl rendered.
    if (withLink) {
        fs::create_symlink("k.wav", scratch / "l-link.dsl");
    }
    // Outputs that cannot be replaced: the run reports each and goes on.
    fs::create_directory(scratch / "n010.wav");
    writeFile(scratch / "n010.wav/keep", {1});
    fs::create_directory(scratch / "n100.wav");
}

// The run's text with the addresses the ninth-generator message shows left out: they
// are where the program's silent buffer lies, which can change from one start to the next.
std::string withoutAddresses(std::string text)
{
    const std::string before = "wrong param (8, ";
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const std::size_t digits = at + before.size();
        const std::size_t end = text.find(')', digits);
        if (end != std::string::npos) {
            text.replace(digits, end - digits, "ADDRESS");
        }
    }
    return text;
}

void expectSameOutcome(int inputs, int stopAt, long maxFileBytes)
{
    ScratchDirectory one;
    ScratchDirectory eight;
    // Where no output can be written the link would point nowhere and stop the run.
    const bool withLink = maxFileBytes < 0;
    fill(one, inputs, stopAt, withLink);
    fill(eight, inputs, stopAt, withLink);
    const RunResult single = dsltest::runProgram(DSLRENDER_PATH, {"-j", "1"}, one.path(), maxFileBytes);
    const RunResult parallel = dsltest::runProgram(DSLRENDER_PATH, {"-j", "8"}, eight.path(), maxFileBytes);
    ASSERT_NE(single.exitStatus, -1);
    EXPECT_EQ(parallel.exitStatus, single.exitStatus);
    EXPECT_EQ(parallel.standardOutput, single.standardOutput);
    EXPECT_EQ(withoutAddresses(parallel.standardError), withoutAddresses(single.standardError));
    const std::vector<std::string> names = dsltest::listDirectory(one.path());
    ASSERT_EQ(dsltest::listDirectory(eight.path()), names);
    for (const std::string& name : names) {
        if (fs::is_regular_file(one / name)) {
            EXPECT_EQ(readFile(eight / name), readFile(one / name)) << name;
        }
    }
    // The run was worth comparing: it reported problems and failed outputs.
    EXPECT_NE(single.standardError.find("wrong base form"), std::string::npos);
    EXPECT_NE(single.standardError.find("k.a.dsl, k.dsl and k.z.dsl all write k.wav"), std::string::npos);
    EXPECT_NE(single.standardOutput.find(maxFileBytes < 0 ? "Could not open file (error 21)" : "Error during WAV writing!"),
        std::string::npos);
}

TEST(ParallelBatch, EightThreadsStopWhereOneStops)
{
    // Many more inputs than the jobs under way at a time (16 a thread).
    const int inputs = 356;
    expectSameOutcome(inputs, inputs - 30, -1);
    ScratchDirectory stopped;
    fill(stopped, inputs, inputs - 30, true);
    dsltest::runProgram(DSLRENDER_PATH, {"-j", "8"}, stopped.path());
    EXPECT_TRUE(dsltest::fileExists(stopped / "n000.wav"));
    EXPECT_FALSE(dsltest::fileExists(stopped / "n331.wav")); // after the input that stops the run
}

TEST(ParallelBatch, EightThreadsWithoutAStopAndWithEveryWriteFailing)
{
    expectSameOutcome(120, -1, -1);
    // Every output is cut short by the file size limit; the messages are far shorter.
    expectSameOutcome(120, 60, (dsl::CWavWriter::FILE_SIZE) / 2);
}

} // namespace
