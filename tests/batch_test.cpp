/*
 * Checks how a directory of .dsl descriptions becomes .wav files, first by calling the library in
 * process and then by running the built program. The directory tests fill a scratch directory,
 * render it and compare the status, the messages and the files left behind. In-process runs go
 * through renderIn, which turns what reached the console stream into a string, while the program
 * tests capture real standard output and standard error. Expected audio comes from wavFor or from
 * stored reference files and is compared byte for byte. File names are picked for their byte
 * order, since that order decides which inputs precede a failure.
 */
#include "app/batch.h"
#include "sample/sample.h"
#include "files/wav_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using dsltest::Bytes;
using dsltest::fromHex;
using dsltest::readFile;
using dsltest::ScratchDirectory;
using dsltest::wavFor;
using dsltest::writeFile;

const Bytes sine440 = dsltest::sine440();
const Bytes saw100 = dsltest::saw100();

struct BatchRun {
    int status;
    std::string console;
};

// Hands the renderer a temporary stream as its console, then reads the stream back, so a test can
// compare the exact text, including whether it ends in a newline.
BatchRun renderIn(const std::string& directory)
{
    std::FILE* console = std::tmpfile();
    const int status = dsl::renderDirectory(directory, console);
    std::string text;
    // The stream stands at the end of what was written, and C requires a repositioning call
    // between writing and reading one stream, so the loop below depends on this.
    std::rewind(console);
    // An int holds every byte value and EOF apart; a char could mistake byte 0xFF for the end.
    for (int c = std::fgetc(console); c != EOF; c = std::fgetc(console)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(console);
    return {status, text};
}

TEST(WavHeader, IsTheConstantPcmMonoHeader)
{
    const auto& header = dsl::CWavWriter::header();
    // RIFF, 88236, WAVE, "fmt ", 16, PCM, 1 channel, 44100 Hz, 88200 bytes/s, 2, 16 bits, data, 88200.
    EXPECT_EQ(Bytes(header.begin(), header.end()),
        fromHex("52494646ac580100" "57415645" "666d7420" "10000000" "0100" "0100" "44ac0000" "88580100" "0200" "1000"
                "64617461" "88580100"));
}

TEST(Batch, NoSamplesFound)
{
    ScratchDirectory empty;
    writeFile(empty / "notes.txt", {1, 2, 3});
    // A bare "dsl" has no dot before it, so it must not count as an input.
    writeFile(empty / "dsl", {1, 2, 3});
    // A directory without inputs and one that does not exist give the same message and status 0.
    for (const std::string& directory : {empty.path(), empty / "missing"}) {
        const BatchRun run = renderIn(directory);
        EXPECT_EQ(run.console, "No samples found!");
        EXPECT_EQ(run.status, 0);
    }
    EXPECT_EQ(dsltest::listDirectory(empty.path()), (std::vector<std::string>{"dsl", "notes.txt"}));
}

// An output is named by the part of the input's name before its first dot, so "a.b.dsl" and
// "a.dsl" both lead to a.wav. They differ at their third character, where 'b' sorts before 'd'.
// The two inputs hold different sounds, which lets the content of a.wav show who won.
TEST(Batch, NamesInputsByTheirBaseAndTheLaterInputWins)
{
    ScratchDirectory scratch;
    writeFile(scratch / "a.b.dsl", saw100);
    writeFile(scratch / "a.dsl", sine440);      // after "a.b.dsl" in byte order: it wins a.wav
    writeFile(scratch / "LOUD.DSL", saw100);    // the suffix is matched in any case
    writeFile(scratch / "song.dsl.txt", saw100); // not an input
    const BatchRun run = renderIn(scratch.path());
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(scratch / "a.wav"), wavFor(sine440));
    EXPECT_EQ(readFile(scratch / "LOUD.wav"), wavFor(saw100));
    EXPECT_EQ(dsltest::listDirectory(scratch.path()),
        (std::vector<std::string>{"LOUD.DSL", "LOUD.wav", "a.b.dsl", "a.dsl", "a.wav", "song.dsl.txt"}));
}

// The bad input m.dsl sorts between a.dsl and z.dsl. The output of a.dsl must survive the stop,
// and z.dsl must not be rendered. The numbers in the messages are the system's errno values: 21
// for reading a directory, 2 for a link whose target is missing.
TEST(Batch, AnUnreadableInputStopsTheRun)
{
    const struct {
        const char* what;
        void (*make)(const ScratchDirectory&);
        const char* message;
    } cases[] = {
        {"a directory", [](const ScratchDirectory& s) { std::filesystem::create_directory(s / "m.dsl"); },
            "Error during reading (error 21)\n"},
        {"a dangling link", [](const ScratchDirectory& s) { std::filesystem::create_symlink(s / "gone", s / "m.dsl"); },
            "Could not open file (error 2)\n"},
    };
    for (const auto& each : cases) {
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        each.make(scratch);
        writeFile(scratch / "z.dsl", sine440);
        const BatchRun run = renderIn(scratch.path());
        EXPECT_EQ(run.console, each.message) << each.what;
        EXPECT_EQ(run.status, 1) << each.what;
        EXPECT_EQ(readFile(scratch / "a.wav"), wavFor(sine440)) << each.what;
        EXPECT_FALSE(dsltest::fileExists(scratch / "z.wav")) << each.what;
    }
}

// Zero padding makes byte order agree with numeric order for 0 to 999: "n009.dsl" sorts before
// "n010.dsl", while "n9.dsl" would sort after "n10.dsl".
std::string inputName(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "n%03d.dsl", number);
    return name;
}

TEST(ListDescriptions, TakesEveryInputInByteOrder)
{
    ScratchDirectory scratch;
    // Created out of order, among names that are not inputs; a directory named like an
    // input is one (it cannot be read, which the run reports).
    std::vector<std::string> expected{"N004.DSL"}; // sorts before every lower-case name
    // The scrambled creation order keeps a listing that merely follows creation from passing.
    for (const int number : {7, 3, 12, 0, 9, 1, 11, 5, 2, 10, 8, 4, 6}) {
        writeFile(scratch / inputName(number), {});
    }
    for (int number = 0; number <= 12; ++number) {
        expected.push_back(inputName(number));
    }
    // Shares its base with the input n005.dsl but lacks the suffix, so it must stay out of the
    // list.
    writeFile(scratch / "n005.wav", {});
    writeFile(scratch / "N004.DSL", {});
    std::filesystem::create_directory(scratch / "z.dsl");
    expected.push_back("z.dsl");
    EXPECT_EQ(dsl::listDescriptions(scratch.path()), expected);
    EXPECT_TRUE(dsl::listDescriptions(scratch / "missing").empty());
}

TEST(Batch, RunsOverManyInputsInByteOrder)
{
    // An unreadable input part way stops the run there: every input before it, and none
    // after it, has its output.
    ScratchDirectory scratch;
    const int count = 296;
    const int unreadable = 276;
    // Created from the last name down, so that order of creation and byte order are opposites.
    for (int number = count - 1; number >= 0; --number) {
        if (number == unreadable) {
            std::filesystem::create_directory(scratch / inputName(number));
        } else {
            // Odd numbers get an empty file, which is readable and renders as wavFor({}); it must
            // not stop the run as the directory does.
            writeFile(scratch / inputName(number), number % 2 == 0 ? sine440 : Bytes{});
        }
    }
    const BatchRun run = renderIn(scratch.path());
    EXPECT_EQ(run.console, "Error during reading (error 21)\n");
    EXPECT_EQ(run.status, 1);
    const Bytes sineWav = wavFor(sine440);
    const Bytes silentWav = wavFor({});
    for (int number = 0; number < count; ++number) {
        // The first four characters are the base: "n007.dsl" gives "n007.wav". Numbers 0 to 275
        // must have an output, 276 to 295 must not.
        const std::string output = scratch / (inputName(number).substr(0, 4) + ".wav");
        if (number < unreadable) {
            EXPECT_EQ(readFile(output), number % 2 == 0 ? sineWav : silentWav) << output;
        } else {
            EXPECT_FALSE(dsltest::fileExists(output)) << output;
        }
    }
}

// Unlike an unreadable input, a failed output does not end the run: d.dsl comes after c.dsl and is
// still rendered, though the status is 1.
TEST(Batch, AnOutputThatCannotBeReplacedIsReportedAndTheRunGoesOn)
{
    ScratchDirectory scratch;
    writeFile(scratch / "c.dsl", sine440);
    writeFile(scratch / "d.dsl", saw100);
    std::filesystem::create_directory(scratch / "c.wav");
    // Keeps the directory from being empty and gives the test something whose survival it can
    // check.
    writeFile(scratch / "c.wav/keep", {42});
    const BatchRun run = renderIn(scratch.path());
    EXPECT_EQ(run.console, "Could not open file (error 21)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(scratch / "c.wav/keep"), Bytes{42});
    EXPECT_EQ(readFile(scratch / "d.wav"), wavFor(saw100));
    // The exact listing also proves that no temporary file is left after the failed replacement.
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), (std::vector<std::string>{"c.dsl", "c.wav", "d.dsl", "d.wav"}));
}

TEST(Batch, ReplacesAnExistingOutputWhole)
{
    ScratchDirectory scratch;
    writeFile(scratch / "s.dsl", saw100);
    // The old file has to be a real rendering, because a file that is not one is kept, as the
    // verbose command-line test shows with three bytes.
    writeFile(scratch / "s.wav", wavFor(dsltest::sine440())); // an earlier rendering
    EXPECT_EQ(renderIn(scratch.path()).status, 0);
    EXPECT_EQ(readFile(scratch / "s.wav"), wavFor(saw100));
}

TEST(Program, RendersADirectoryAndReportsDescriptionProblemsOnStandardError)
{
    // Each hex string is a whole description. In "kick", 0210 declares two envelopes and one
    // generator; after 18 envelope bytes, 60 switches both envelopes on, ff is the amplitude, 00a0
    // is 160 Hz, and 01 links amplitude to envelope 0 and frequency to envelope 1. The last 00
    // switches all effects off.
    const struct {
        const char* name;
        const char* hex;
    } descriptions[] = {
        {"kick", "021000010050000000ff0000000028000000ff1460ff00a00100"},     // falling frequency envelope
        {"noise", "02100000000000000000000005003c000000ff0043c800001000"},   // noise on envelope 1
        {"echo", "020000020a00001e00ff0041b400dc0005a02804b0e6"},             // echo and filter
        {"sine", "010000000000000000000000ff01b800"},                        // version 1
    };
    ScratchDirectory scratch;
    for (const auto& each : descriptions) {
        writeFile(scratch / (std::string(each.name) + ".dsl"), fromHex(each.hex));
    }
    const Bytes badWaveform = dsltest::badWaveform();
    writeFile(scratch / "bad.dsl", badWaveform);

    const dsltest::RunResult run = dsltest::runProgram(DSLRENDER_PATH, scratch.path());
    // An unknown waveform is a problem of the description, not of the run: it is reported, bad.wav
    // is still written and the status stays 0.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "bad.dsl: Read it: CSampleGenerator::generate - wrong base form (7).\n");
    EXPECT_EQ(readFile(scratch / "bad.wav"), wavFor(badWaveform));
    for (const auto& each : descriptions) {
        const Bytes wav = readFile(scratch / (std::string(each.name) + ".wav"));
        EXPECT_EQ(wav, wavFor(fromHex(each.hex))) << each.name;
        // Equality alone would also hold if both sides came out silent, so each result is compared
        // with a description of amplitude 0 as well.
        EXPECT_NE(wav, wavFor(fromHex("0200000000000000000000000000000000"))) << each.name << " is silent";
    }
}

TEST(Program, MatchesTheReferenceRenderings)
{
    const std::string cases = dsltest::referenceCasesDirectory();
    ASSERT_FALSE(cases.empty()) << "tests/reference/manifest.json is missing";
    ScratchDirectory scratch;
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    for (const std::string& name : names) {
        // Just the descriptions are copied, so each .wav compared below must come from this run.
        std::filesystem::copy_file(cases + "/" + name + ".dsl", scratch / (name + ".dsl"));
    }
    const dsltest::RunResult run = dsltest::runProgram(DSLRENDER_PATH, scratch.path());
    EXPECT_EQ(run.exitStatus, 0);
    // With no names the loop below would compare nothing and pass.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        EXPECT_EQ(readFile(scratch / (name + ".wav")), readFile(cases + "/" + name + ".wav")) << name;
    }
}

} // namespace
