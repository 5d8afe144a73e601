// End-to-end runs of the built program in scratch directories: outputs that are in the
// way, inputs that cannot be read, odd names and odd contents. Each run checks the
// console, the exit status, which later inputs were still rendered, and that nothing was
// lost or left behind (the directory listing is compared whole, so a stray temporary
// file or a write through a link shows).

#include "app/batch.h"
#include "sample/sample.h"
#include "files/wav_writer.h"
#include "dsp/random.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dsltest::Bytes;
using dsltest::fromHex;
using dsltest::listDirectory;
using dsltest::readFile;
using dsltest::RunResult;
using dsltest::ScratchDirectory;
using dsltest::wavFor;
using dsltest::writeFile;
using Names = std::vector<std::string>;

const Bytes sine440 = dsltest::sine440();
const Bytes saw100 = dsltest::saw100();
const Bytes square220 = fromHex("010000000000000000000001c000dc00");

constexpr std::size_t WAV_FILE_SIZE = dsl::CWavWriter::HEADER_SIZE + dsl::CWavWriter::DATA_SIZE;

bool isSymbolicLink(const std::string& path)
{
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

// Runs the program in the scratch directory, optionally with a file size limit.
RunResult runIn(const ScratchDirectory& scratch, long maxFileBytes = -1)
{
    return dsltest::runProgram(DSLRENDER_PATH, scratch.path(), maxFileBytes);
}

// What standard error says of an m.wav that is no rendering and is kept.
const char* const KEPT
    = "m.wav: not written: it is not a rendering (a one-second 44100 Hz mono 16-bit WAV of 88244 bytes), so it is kept "
      "as it is\n";

// A rendering's bytes under the header of a two-channel WAV of the same length.
Bytes stereoHeader(Bytes wav)
{
    wav[22] = 2;
    return wav;
}

// A rendering's bytes and a second more.
Bytes longer(Bytes wav)
{
    wav.insert(wav.end(), dsl::CWavWriter::DATA_SIZE, 0x11);
    return wav;
}

// An output in the way of m.wav, between two inputs that render normally.
struct OutputCase {
    const char* what;
    std::function<void(const ScratchDirectory&)> make;
    const char* console;
    const char* messages; // on standard error
    int exitStatus;
    Names listing;
    // What must hold afterwards beyond the listing and a.wav and z.wav.
    std::function<void(const ScratchDirectory&)> check;
};

TEST(FileFaults, OutputsInTheWay)
{
    const OutputCase cases[] = {
        {"m.wav is a directory",
            [](const ScratchDirectory& s) {
                fs::create_directory(s / "m.wav");
                writeFile(s / "m.wav/keep", {42});
            },
            "Could not open file (error 21)\n", "m.wav: not written: it could not be replaced: Is a directory\n", 1,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_EQ(listDirectory(s / "m.wav"), Names{"keep"});
                EXPECT_EQ(readFile(s / "m.wav/keep"), Bytes{42});
            }},
        {"m.wav is an earlier rendering, replaced whole",
            [](const ScratchDirectory& s) { writeFile(s / "m.wav", wavFor(sine440)); }, "", "", 0,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) { EXPECT_EQ(readFile(s / "m.wav"), wavFor(saw100)); }},
        {"m.wav is a longer file, no rendering: kept",
            [](const ScratchDirectory& s) { writeFile(s / "m.wav", Bytes(3 * WAV_FILE_SIZE, 0xEE)); }, "", KEPT, 1,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) { EXPECT_EQ(readFile(s / "m.wav"), Bytes(3 * WAV_FILE_SIZE, 0xEE)); }},
        {"m.wav has a rendering's length and another header (a stereo WAV): kept",
            [](const ScratchDirectory& s) { writeFile(s / "m.wav", stereoHeader(wavFor(sine440))); }, "", KEPT, 1,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) { EXPECT_EQ(readFile(s / "m.wav"), stereoHeader(wavFor(sine440))); }},
        {"m.wav starts as a rendering and goes on (a longer recording of this layout): kept",
            [](const ScratchDirectory& s) { writeFile(s / "m.wav", longer(wavFor(sine440))); }, "", KEPT, 1,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) { EXPECT_EQ(readFile(s / "m.wav"), longer(wavFor(sine440))); }},
        {"m.wav is a read-only file, replaced whole and kept read-only",
            [](const ScratchDirectory& s) {
                writeFile(s / "m.wav", wavFor(sine440));
                fs::permissions(s / "m.wav", fs::perms::owner_read);
            },
            "", "", 0, {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_EQ(readFile(s / "m.wav"), wavFor(saw100));
                EXPECT_EQ(fs::status(s / "m.wav").permissions(), fs::perms::owner_read);
            }},
        {"m.wav is private to its owner, and stays so",
            [](const ScratchDirectory& s) {
                writeFile(s / "m.wav", wavFor(sine440));
                fs::permissions(s / "m.wav", fs::perms::owner_read | fs::perms::owner_write);
            },
            "", "", 0, {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_EQ(readFile(s / "m.wav"), wavFor(saw100));
                EXPECT_EQ(fs::status(s / "m.wav").permissions(), fs::perms::owner_read | fs::perms::owner_write);
            }},
        {"m.wav has another hard link: refused, both names keep the old bytes",
            [](const ScratchDirectory& s) {
                writeFile(s / "m.wav", wavFor(sine440));
                fs::create_hard_link(s / "m.wav", s / "other.bin");
            },
            "Could not open file (error 31)\n",
            "m.wav: not written: it could not be replaced: it has other hard links, which replacing it would cut off\n", 1,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "other.bin", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_EQ(readFile(s / "m.wav"), wavFor(sine440));
                EXPECT_EQ(readFile(s / "other.bin"), wavFor(sine440));
                EXPECT_EQ(fs::hard_link_count(s / "m.wav"), 2u);
            }},
        {"m.wav links to a file, which is not written through",
            [](const ScratchDirectory& s) {
                writeFile(s / "target.bin", {1, 2, 3});
                fs::create_symlink("target.bin", s / "m.wav");
            },
            "", "", 0, {"a.dsl", "a.wav", "m.dsl", "m.wav", "target.bin", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_FALSE(isSymbolicLink(s / "m.wav"));
                EXPECT_EQ(readFile(s / "m.wav"), wavFor(saw100));
                EXPECT_EQ(readFile(s / "target.bin"), (Bytes{1, 2, 3}));
            }},
        {"m.wav links to a directory, which stays untouched",
            [](const ScratchDirectory& s) {
                fs::create_directory(s / "elsewhere");
                writeFile(s / "elsewhere/keep", {7});
                fs::create_symlink("elsewhere", s / "m.wav");
            },
            "", "", 0, {"a.dsl", "a.wav", "elsewhere", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_FALSE(isSymbolicLink(s / "m.wav"));
                EXPECT_EQ(readFile(s / "m.wav"), wavFor(saw100));
                EXPECT_EQ(listDirectory(s / "elsewhere"), Names{"keep"});
            }},
        {"m.wav is a dangling link, which creates nothing where it points",
            [](const ScratchDirectory& s) { fs::create_symlink("nowhere/m.wav", s / "m.wav"); }, "", "", 0,
            {"a.dsl", "a.wav", "m.dsl", "m.wav", "z.dsl", "z.wav"},
            [](const ScratchDirectory& s) {
                EXPECT_FALSE(isSymbolicLink(s / "m.wav"));
                EXPECT_EQ(readFile(s / "m.wav"), wavFor(saw100));
            }},
    };
    for (const OutputCase& each : cases) {
        SCOPED_TRACE(each.what);
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        writeFile(scratch / "m.dsl", saw100);
        writeFile(scratch / "z.dsl", square220);
        each.make(scratch);
        const RunResult run = runIn(scratch);
        EXPECT_EQ(run.standardOutput, each.console);
        EXPECT_EQ(run.standardError, each.messages);
        EXPECT_EQ(run.exitStatus, each.exitStatus);
        EXPECT_EQ(listDirectory(scratch.path()), each.listing);
        EXPECT_EQ(readFile(scratch / "a.wav"), wavFor(sine440));
        EXPECT_EQ(readFile(scratch / "z.wav"), wavFor(square220));
        each.check(scratch);
    }
}

// Under a file size limit (ulimit -f) smaller than a WAV file, as on a full disk.
TEST(FileFaults, AFailedWriteLeavesTheOldOutputAndNoTemporaryFile)
{
    const std::string tooLarge = ": not written: it could not be written whole: File too large\n";
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        writeFile(scratch / "m.dsl", saw100);
        writeFile(scratch / "z.dsl", square220);
        const Bytes oldOutput = wavFor(sine440); // an earlier rendering, which may be replaced
        writeFile(scratch / "m.wav", oldOutput);
        const RunResult run = dsltest::runProgram(DSLRENDER_PATH, {"-j", threads}, scratch.path(), WAV_FILE_SIZE / 2);
        // One message per input: the batch goes on after each failure. The last keeps the
        // console's bytes as they always were, without a line break.
        EXPECT_EQ(run.standardOutput, "Error during WAV writing!\nError during WAV writing!\nError during WAV writing!");
        EXPECT_EQ(run.standardError, "a.wav" + tooLarge + "m.wav" + tooLarge + "z.wav" + tooLarge);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(scratch / "m.wav"), oldOutput);
        EXPECT_EQ(listDirectory(scratch.path()), (Names{"a.dsl", "m.dsl", "m.wav", "z.dsl"}));

        // On one terminal each message line follows the console's text on a line of its own.
        const RunResult together
            = dsltest::runProgram(DSLRENDER_PATH, {"-j", threads}, scratch.path(), WAV_FILE_SIZE / 2, true);
        EXPECT_EQ(together.standardOutput, "Error during WAV writing!\na.wav" + tooLarge + "Error during WAV writing!\nm.wav"
                + tooLarge + "Error during WAV writing!\nz.wav" + tooLarge);
    }
}

// An input in the middle of the batch that cannot be read: the run stops there.
struct InputCase {
    const char* what;
    std::function<void(const ScratchDirectory&)> make;
    const char* console;
    const char* messages;
};

TEST(FileFaults, AnInputThatCannotBeReadStopsTheRun)
{
    const InputCase cases[] = {
        {"a directory named m.dsl", [](const ScratchDirectory& s) { fs::create_directory(s / "m.dsl"); },
            "Error during reading (error 21)\n", "m.dsl: could not be read: Is a directory; the run stops here\n"},
        {"a link to nowhere named m.dsl", [](const ScratchDirectory& s) { fs::create_symlink("gone", s / "m.dsl"); },
            "Could not open file (error 2)\n",
            "m.dsl: could not be opened: No such file or directory; the run stops here\n"},
    };
    for (const InputCase& each : cases) {
        SCOPED_TRACE(each.what);
        ScratchDirectory scratch;
        writeFile(scratch / "a.dsl", sine440);
        writeFile(scratch / "z.dsl", square220);
        writeFile(scratch / "z.wav", {5, 5});
        each.make(scratch);
        const RunResult run = runIn(scratch);
        EXPECT_EQ(run.standardOutput, each.console);
        EXPECT_EQ(run.standardError, each.messages);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(listDirectory(scratch.path()), (Names{"a.dsl", "a.wav", "m.dsl", "z.dsl", "z.wav"}));
        EXPECT_EQ(readFile(scratch / "a.wav"), wavFor(sine440));
        EXPECT_EQ(readFile(scratch / "z.wav"), (Bytes{5, 5})); // never reached
    }
}

TEST(FileFaults, AFifoWithoutWriterReadsAsAnEmptyDescription)
{
    ScratchDirectory scratch;
    ASSERT_EQ(::mkfifo((scratch / "f.dsl").c_str(), 0600), 0);
    writeFile(scratch / "z.dsl", square220);
    const RunResult run = runIn(scratch);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readFile(scratch / "f.wav"), wavFor({}));
    EXPECT_EQ(readFile(scratch / "z.wav"), wavFor(square220));
}

TEST(FileFaults, OddNames)
{
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        {"my sound.dsl", "my sound.wav"},
        {"it's \"quoted\".dsl", "it's \"quoted\".wav"},
        {"-rf.dsl", "-rf.wav"},
        {"--help.dsl", "--help.wav"},
        {"caf\xc3\xa9 \xe2\x99\xaa.dsl", "caf\xc3\xa9 \xe2\x99\xaa.wav"},
        {"\xff\xfe\x80.dsl", "\xff\xfe\x80.wav"}, // not valid UTF-8: the bytes pass through
        {"LOUD.DSL", "LOUD.wav"},
        {"Mixed.DsL", "Mixed.wav"},
        {"back\\slash*?.dsl", "back\\slash*?.wav"},
        {"line\nbreak.dsl", "line\nbreak.wav"},
        {"x.dsl.dsl", "x.wav"},
        {".dsl", ".wav"}, // the base before the first '.' is empty
    };
    ScratchDirectory scratch;
    Names expected;
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each input gets its own sound, so a swapped or shared output shows.
        const Bytes description
            = dsltest::bytesOf(dsltest::sound({}, {dsltest::generator(0, 255, 100 + 10 * static_cast<int>(i))}));
        writeFile(scratch / cases[i].input, description);
        contents.push_back(description);
        expected.push_back(cases[i].input);
        expected.push_back(cases[i].output);
    }
    writeFile(scratch / "notes.dsl.txt", {1});
    writeFile(scratch / "dsl", {1});
    writeFile(scratch / "x.dsI", {1}); // a capital i, not an l
    expected.insert(expected.end(), {"notes.dsl.txt", "dsl", "x.dsI"});
    std::sort(expected.begin(), expected.end());

    const RunResult run = runIn(scratch);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(listDirectory(scratch.path()), expected);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(readFile(scratch / cases[i].output), wavFor(contents[i])) << cases[i].input;
    }
}

TEST(FileFaults, InputsSharingABaseNameWriteOneOutputAndTheLaterWins)
{
    // In byte order a.b.dsl comes before a.dsl and a.z.dsl after it, so a.z.dsl's sound
    // is the one kept; for b, b.a.dsl comes before b.dsl.
    ScratchDirectory scratch;
    writeFile(scratch / "a.dsl", sine440);
    writeFile(scratch / "a.b.dsl", saw100);
    writeFile(scratch / "a.z.dsl", square220);
    writeFile(scratch / "b.dsl", saw100);
    writeFile(scratch / "b.a.dsl", sine440);
    const RunResult run = runIn(scratch);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(listDirectory(scratch.path()), (Names{"a.b.dsl", "a.dsl", "a.wav", "a.z.dsl", "b.a.dsl", "b.dsl", "b.wav"}));
    EXPECT_EQ(readFile(scratch / "a.wav"), wavFor(square220));
    EXPECT_EQ(readFile(scratch / "b.wav"), wavFor(saw100));
}

// Deterministic bytes for the contents below, from the program's own generator.
Bytes noiseBytes(std::size_t count, std::uint32_t seed)
{
    dsl::CRandom random(seed);
    Bytes bytes(count);
    for (std::uint8_t& each : bytes) {
        each = static_cast<std::uint8_t>(random.next() & 0xFF);
    }
    return bytes;
}

// Eight overlong envelopes, eight generators of every waveform (and an invalid one) on
// envelope 15 at 65535 Hz, and every effect at its extreme: echo doubling, the filter at
// full resonance, the shaper at threshold 255 where it divides by zero.
Bytes edgeDescription()
{
    Bytes bytes{2, 0x77};
    for (int i = 0; i < 8; ++i) {
        const Bytes envelope{0, 255, 255, 255, 255, 255, static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 255), 255, 0};
        bytes.insert(bytes.end(), envelope.begin(), envelope.end());
    }
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t form = static_cast<std::uint8_t>(i == 7 ? 0x6F : 0x60 | (i % 4));
        const Bytes generator{form, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(i % 2 == 0 ? 0xFF : 0x10)};
        bytes.insert(bytes.end(), generator.begin(), generator.end());
    }
    const Bytes effects{0x07, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.end(), effects.begin(), effects.end());
    return bytes;
}

TEST(FileFaults, AnyContentOfAnyLengthRendersOneWholeWav)
{
    // Every layout extreme and random bytes of every length up to past the input buffer.
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", {}},
        {"one byte", {2}},
        {"version and counts only", {2, 0xFF}},
        {"all ones", Bytes(1000, 0xFF)},
        {"5000 bytes, sine then junk", [] {
             Bytes bytes = sine440;
             const Bytes junk = noiseBytes(5000 - sine440.size(), 5);
             bytes.insert(bytes.end(), junk.begin(), junk.end());
             return bytes;
         }()},
        {"5000 bytes of ones", Bytes(5000, 0xFF)},
        {"1001 bytes", noiseBytes(1001, 6)},
        // After a full buffer, a short file must read zeros past its end, not the bytes
        // the previous file left there.
        {"short after long", {2, 0x00}},
        {"every field at its edge", edgeDescription()},
    };
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        inputs.push_back({"random " + std::to_string(seed), noiseBytes(17 * seed * seed % 1000, seed)});
        Bytes loud = noiseBytes(122, seed + 100);
        loud[0] = 2;
        loud[1] = 0x77;
        inputs.push_back({"full layout " + std::to_string(seed), loud});
    }

    ScratchDirectory scratch;
    Names expected;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Zero-padded indices keep byte order equal to the order above.
        const std::string base = (i < 10 ? "0" : "") + std::to_string(i);
        writeFile(scratch / (base + ".dsl"), inputs[i].second);
        expected.insert(expected.end(), {base + ".dsl", base + ".wav"});
    }
    const RunResult run = runIn(scratch);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(listDirectory(scratch.path()), expected);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].first);
        const std::string base = (i < 10 ? "0" : "") + std::to_string(i);
        const Bytes wav = readFile(scratch / (base + ".wav"));
        ASSERT_EQ(wav.size(), WAV_FILE_SIZE);
        EXPECT_EQ(wav, wavFor(inputs[i].second));
        EXPECT_EQ(readFile(scratch / (base + ".dsl")), inputs[i].second); // inputs are never written
    }
    // The empty file is a silent sound, and junk after a complete layout is ignored.
    Bytes silence(dsl::CWavWriter::header().begin(), dsl::CWavWriter::header().end());
    silence.resize(WAV_FILE_SIZE, 0);
    EXPECT_EQ(readFile(scratch / "00.wav"), silence);
    EXPECT_EQ(readFile(scratch / "04.wav"), wavFor(sine440));
    // Only the two texts a description can raise reach standard error.
    std::size_t from = 0;
    while (from < run.standardError.size()) {
        const std::size_t end = run.standardError.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "unterminated message";
        const std::string line = run.standardError.substr(from, end - from);
        const std::string text = line.substr(line.find(".dsl: ") + 6);
        EXPECT_TRUE(text.rfind("Read it: CSampleGenerator::generate - wrong base form (", 0) == 0
            || text.rfind("Read it: CBufferMixer::addBuffer - wrong param (8, ", 0) == 0)
            << line;
        from = end + 1;
    }
}

} // namespace
