// dslrender's options, run as a user runs them: what each prints, where, with which exit
// status, and what it renders.

#include "app/batch.h"
#include "sample/sample.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dsltest::Bytes;
using dsltest::readFile;
using dsltest::RunResult;
using dsltest::ScratchDirectory;
using dsltest::wavFor;
using dsltest::writeFile;
using Arguments = std::vector<std::string>;

const Bytes sine440 = dsltest::sine440();
const Bytes saw100 = dsltest::saw100();
// Two full-scale sines an octave apart: their sum leaves -1..1.
const Bytes loudPair = dsltest::loudPair();
// Waveform 7, which renders silence and is reported.
const Bytes badWaveform = dsltest::badWaveform();

// Starts the program in the given directory, which is what it renders when no -C is passed.
RunResult run(const Arguments& arguments, const std::string& directory)
{
    return dsltest::runProgram(DSLRENDER_PATH, arguments, directory);
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(CommandLine, HelpAndVersionPrintAndRenderNothing)
{
    const struct {
        Arguments arguments;
        std::string standardOutputStart;
    } cases[] = {
        {{"--help"}, "Usage: dslrender "},
        {{"-h"}, "Usage: dslrender "},
        {{"-v", "-j", "4", "--help"}, "Usage: dslrender "},
        {{"--version"}, "dslrender " DSL_VERSION "\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.arguments.front());
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        const RunResult result = run(each.arguments, scratch.path());
        EXPECT_EQ(result.exitStatus, 0);
        // Searching backwards from position 0 can match there alone, which makes this a test of
        // the beginning.
        EXPECT_EQ(result.standardOutput.rfind(each.standardOutputStart, 0), 0u) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
        EXPECT_FALSE(dsltest::fileExists(scratch / "a.wav"));
    }
    // The version line is the whole output.
    ScratchDirectory scratch;
    EXPECT_EQ(run({"--version"}, scratch.path()).standardOutput, "dslrender " DSL_VERSION "\n");
}

TEST(CommandLine, AUsageErrorSaysWhatIsWrongAndRendersNothing)
{
    // Unknown options, a value for a flag that takes none, operands, missing values, and thread
    // counts that are zero, not a number or too large. After "--" a name is an operand and refused
    // like any other.
    const Arguments cases[] = {
        {"-x"}, {"--verbose=yes"}, {"a.dsl"}, {"-"}, {"-j"}, {"-j", "0"}, {"-j", "two"}, {"-j", "99999"}, {"-C"},
        {"--", "a.dsl"}, {"-v", "--frobnicate"},
    };
    for (const Arguments& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        const RunResult result = run(arguments, scratch.path());
        // Status 2 marks a wrong command line; a run that fails gives 1.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError.rfind("dslrender: ", 0), 0u) << result.standardError;
        EXPECT_TRUE(endsWith(result.standardError, "\nTry 'dslrender --help'.\n")) << result.standardError;
        EXPECT_FALSE(dsltest::fileExists(scratch / "a.wav"));
    }
}

TEST(CommandLine, AnArgumentOrDirectoryReachesTheTerminalEscaped)
{
    ScratchDirectory scratch;
    // Each text holds an escape byte, which a terminal would obey if it were printed raw: as an
    // operand, as an unknown option and as a directory that does not exist. The first two are
    // usage errors and the third a failed run, so the status is just checked to be nonzero.
    const Arguments cases[] = {{"a\nb\x1b[31m.dsl"}, {"--\x1b]0;title\x07"}, {"-C", "no\x1b[2Jsuch\ndirectory"}};
    for (const Arguments& arguments : cases) {
        const RunResult result = run(arguments, scratch.path());
        SCOPED_TRACE(result.standardError);
        EXPECT_NE(result.exitStatus, 0);
        const std::string firstLine = result.standardError.substr(0, result.standardError.find('\n'));
        EXPECT_TRUE(std::none_of(firstLine.begin(), firstLine.end(), [](char c) { return c == '\x1b' || c == '\x07'; }));
        // The byte 0x1B must come out as the four visible characters \x1B.
        EXPECT_NE(result.standardError.find("\\x1B"), std::string::npos);
    }
}

TEST(CommandLine, DirectoryOptionRendersThereAsIfStartedThere)
{
    ScratchDirectory scratch;
    writeFile(scratch / "a.dsl", sine440);
    writeFile(scratch / "b.dsl", badWaveform);
    ScratchDirectory elsewhere;
    writeFile(elsewhere / "x.dsl", saw100);
    // Covers the option's value both as a separate argument and attached. The second pass finds
    // the outputs of the first in place and replaces them.
    for (const Arguments& arguments : {Arguments{"-C", scratch.path()}, Arguments{"-C" + scratch.path(), "-j1"}}) {
        const RunResult result = run(arguments, elsewhere.path());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "b.dsl: Read it: CSampleGenerator::generate - wrong base form (7).\n");
        EXPECT_EQ(readFile(scratch / "a.wav"), wavFor(sine440));
        EXPECT_EQ(readFile(scratch / "b.wav"), wavFor(badWaveform));
        // The directory the program started in has an input of its own, which must be left alone.
        EXPECT_EQ(dsltest::listDirectory(elsewhere.path()), std::vector<std::string>{"x.dsl"});
    }
    const RunResult missing = run({"-C", scratch / "missing"}, elsewhere.path());
    // A directory that cannot be entered is a failed run, not a usage error; without -C, a
    // directory lacking inputs counts as success.
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.standardOutput, "");
    EXPECT_EQ(missing.standardError, "dslrender: cannot enter " + (scratch / "missing") + ": No such file or directory\n");
}

// The samples of a rendering at full scale, -32767 or 32767.
int clippedSamples(const Bytes& description)
{
    const Bytes wav = wavFor(description);
    int clipped = 0;
    // Samples begin after the 44-byte header, two bytes each with the low byte first: 0xFF 0x7F is
    // 32767, and 0x01 0x80 is 0x8001, or -32767.
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(wav[at] | (wav[at + 1] << 8)));
        clipped += value == 32767 || value == -32767 ? 1 : 0;
    }
    return clipped;
}

TEST(CommandLine, VerboseSaysWhatEachInputCameTo)
{
    const int clipped = clippedSamples(loudPair);
    // The expected line below says "samples", so the count has to be more than one.
    ASSERT_GT(clipped, 1);
    // A full-scale sawtooth starts each period at -32767, which counts too.
    const int sawtoothAtFullScale = clippedSamples(saw100);
    ASSERT_GT(sawtoothAtFullScale, 1);
    // One thread and eight must give the same lines in the same order.
    for (const std::string threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        writeFile(scratch / "b.dsl", badWaveform);
        writeFile(scratch / "c.dsl", loudPair);
        writeFile(scratch / "d.dsl", saw100);
        // A directory with something in it cannot be replaced by a file, so writing d.wav fails
        // while the run goes on.
        fs::create_directory(scratch / "d.wav");
        writeFile(scratch / "d.wav/keep", {1});
        // Sorts after d.dsl because '.' comes before '2', which puts its line between those of
        // d.dsl and e.dsl.
        writeFile(scratch / "d2.dsl", sine440);
        writeFile(scratch / "d2.wav", {1, 2, 3}); // no rendering: kept
        // Reading a directory fails and ends the run, so f.dsl behind it gets neither a line nor
        // an output.
        fs::create_directory(scratch / "e.dsl");
        writeFile(scratch / "f.dsl", sine440);
        const RunResult result = run({"-j", threads, "--verbose"}, scratch.path());
        EXPECT_EQ(result.exitStatus, 1);
        // The console says what it always said; the problems are in their input's line.
        EXPECT_EQ(result.standardOutput, "Could not open file (error 21)\nError during reading (error 21)\n");
        // Clipping is counted for d.dsl although its file was not written, since the rendering
        // itself succeeded. A verbose problem follows its input's result, without the "Read it:"
        // of a plain run. The 88244 bytes are the 44-byte header plus 44100 samples of two bytes.
        EXPECT_EQ(result.standardError,
            "a.dsl: wrote a.wav\n"
            "b.dsl: wrote b.wav; problem: CSampleGenerator::generate - wrong base form (7).\n"
            "c.dsl: wrote c.wav, " + std::to_string(clipped) + " samples clipped\n"
            "d.dsl: d.wav not written: it could not be replaced: Is a directory, " + std::to_string(sawtoothAtFullScale)
            + " samples clipped\n"
            "d2.dsl: d2.wav not written: it is not a rendering (a one-second 44100 Hz mono 16-bit WAV of 88244 bytes), "
            "so it is kept as it is\n"
            "e.dsl: could not be read: Is a directory; the run stops here\n");
        EXPECT_EQ(readFile(scratch / "c.wav"), wavFor(loudPair));
        EXPECT_EQ(readFile(scratch / "d2.wav"), (Bytes{1, 2, 3}));
        EXPECT_FALSE(dsltest::fileExists(scratch / "f.wav"));
    }
}

// The wording depends on how many inputs share an output: two are joined by "both", three are all
// listed, and of six the first two are named and 4 more counted. The notices appear without
// --verbose and do not change the status. lone.dsl has an output to itself and is not mentioned.
TEST(CommandLine, InputsWritingOneOutputAreNamedOnceAndTheLastWins)
{
    ScratchDirectory scratch;
    writeFile(scratch / "laser.dsl", saw100);
    writeFile(scratch / "laser.old.dsl", sine440); // after laser.dsl in byte order: it wins
    writeFile(scratch / "lone.dsl", saw100);
    writeFile(scratch / "t.a.dsl", saw100);
    writeFile(scratch / "t.b.dsl", saw100);
    writeFile(scratch / "t.c.dsl", sine440);
    for (const char* name : {"w.1.dsl", "w.2.dsl", "w.3.dsl", "w.4.dsl", "w.5.dsl"}) {
        writeFile(scratch / name, sine440);
    }
    // Differs from the five before it, so the content of w.wav tells the winner from the rest.
    writeFile(scratch / "w.6.dsl", saw100);
    // All three runs use one directory, so the later ones replace outputs already there, and the
    // number of threads must not change who wins.
    for (const Arguments& arguments : {Arguments{}, Arguments{"-j", "1"}, Arguments{"-j", "8"}}) {
        const RunResult result = run(arguments, scratch.path());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError,
            "dslrender: laser.dsl and laser.old.dsl both write laser.wav; laser.old.dsl, the later in byte order, wins\n"
            "dslrender: t.a.dsl, t.b.dsl and t.c.dsl all write t.wav; t.c.dsl, the last in byte order, wins\n"
            "dslrender: w.1.dsl, w.2.dsl and 4 more inputs all write w.wav; w.6.dsl, the last in byte order, wins\n");
        EXPECT_EQ(readFile(scratch / "laser.wav"), wavFor(sine440));
        EXPECT_EQ(readFile(scratch / "t.wav"), wavFor(sine440));
        EXPECT_EQ(readFile(scratch / "w.wav"), wavFor(saw100));
    }
}

} // namespace
