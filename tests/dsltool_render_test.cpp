// dsltool render and info: a description, binary or text, renders to the WAV file
// dslrender writes; info measures the rendering; new and mutate warn when theirs clips.

#include "description/binary_codec.h"
#include "dsltool_run.h"
#include "sample/sample.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

namespace {

using dsltest::Bytes;
namespace fs = std::filesystem;

// Turns captured output into bytes that compare with a file's contents. It copies from begin to
// end, so zero bytes inside binary output are kept.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The extension is appended as given and must bring its own dot.
std::string referencePath(const std::string& name, const char* extension)
{
    return dsltest::referenceCasesDirectory() + "/" + name + extension;
}

// The texts a case must report, from the manifest ("messages": [...]).
std::vector<std::string> manifestMessages(const std::string& name)
{
    // The manifest is searched as text, not parsed as JSON. This relies on the entry being written
    // exactly as "name": { and on the messages being the first array after it, with no closing
    // bracket inside a message. The quotes around the name keep one case from matching a longer
    // name that starts the same way.
    const Bytes bytes = dsltest::readFile(dsltest::referenceCasesDirectory() + "/manifest.json");
    const std::string manifest(bytes.begin(), bytes.end());
    const std::size_t entry = manifest.find("\"" + name + "\": {");
    const std::size_t open = manifest.find('[', entry);
    const std::size_t close = manifest.find(']', open);
    std::vector<std::string> messages;
    const std::string list = manifest.substr(open + 1, close - open - 1);
    // Group 1 is the text between two quotes, so the list "a", "b" gives a and b, and an empty
    // array gives no messages. An escaped quote inside a message would split it. Both the list and
    // the expression must outlive the loop, because the iterator refers to them.
    const std::regex quoted("\"([^\"]*)\"");
    for (auto match = std::sregex_iterator(list.begin(), list.end(), quoted); match != std::sregex_iterator(); ++match) {
        messages.push_back((*match)[1]);
    }
    return messages;
}

TEST(DsltoolRender, everyReferenceCaseBinaryOrTextGivesTheReferenceWavToAFileAndToStandardOutput)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    // Pins the number of cases, so an empty or incomplete list can't pass by looping over too
    // little.
    ASSERT_EQ(names.size(), 20u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        dsltest::ScratchDirectory scratch;
        const Bytes reference = dsltest::readFile(referencePath(name, ".wav"));
        // One second of 16-bit mono sound: 44100 samples * 2 bytes = 88200, plus a 44-byte WAV
        // header.
        ASSERT_EQ(reference.size(), 88244u);
        // The binary as it is and the text (its dump), each named as the rule reads it and
        // without an extension, where what the file holds decides.
        const Bytes binary = dsltest::readFile(referencePath(name, ".dsl"));
        dsltest::writeFile(scratch / "binary.dsl", binary);
        dsltest::writeFile(scratch / "binary", binary);
        // The text form is made by the tool itself, so this also checks that dump loses nothing
        // that affects the rendering.
        const dsltest::ToolRun dump = dsltest::runTool({"dump", referencePath(name, ".dsl")});
        ASSERT_EQ(dump.exitStatus, 0) << dump.err;
        dsltest::writeFile(scratch / "text.txt", bytesOf(dump.out));
        dsltest::writeFile(scratch / "text", bytesOf(dump.out));
        for (const std::string input : {"binary.dsl", "binary", "text.txt", "text"}) {
            SCOPED_TRACE(input);
            const dsltest::ToolRun toFile = dsltest::runTool({"render", scratch / input, "-o", scratch / "out.wav"});
            EXPECT_EQ(toFile.exitStatus, 0) << toFile.err;
            // Comparing inside EXPECT_TRUE keeps a failure from printing the elements of both
            // vectors.
            EXPECT_TRUE(dsltest::readFile(scratch / "out.wav") == reference);
            const dsltest::ToolRun toStandardOutput = dsltest::runTool({"render", scratch / input, "-o", "-"});
            EXPECT_EQ(toStandardOutput.exitStatus, 0) << toStandardOutput.err;
            // Standard output must hold the WAV bytes and nothing else, so messages have to go to
            // standard error.
            EXPECT_TRUE(bytesOf(toStandardOutput.out) == reference);
            for (const std::string& message : manifestMessages(name)) {
                // Each message must carry the path of the input that was rendered and end its
                // line. The text forms must report the same messages as the binary.
                EXPECT_NE(toFile.err.find(scratch / input + ": " + message + "\n"), std::string::npos) << toFile.err;
            }
        }
    }
}

TEST(DsltoolRender, theDefaultOutputIsTheInputsNameWithWavAndStandardInputNeedsAnOutput)
{
    dsltest::ScratchDirectory scratch;
    const Bytes kick = dsltest::readFile(referencePath("kick", ".dsl"));
    fs::create_directory(scratch / "a.b");
    // dslrender's rule: the name before its first dot, the folder's dots aside.
    const struct {
        // The rule applies to the last part of the path only: a.b/bell.oga.dsl loses everything
        // from the first dot after the slash, and the dot in a.b stays.
        const char* input;
        const char* output;
    } cases[] = {{"laser.old.dsl", "laser.wav"}, {"kick", "kick.wav"}, {"a.b/bell.oga.dsl", "a.b/bell.wav"}};
    for (const auto& each : cases) {
        dsltest::writeFile(scratch / each.input, kick);
        ASSERT_EQ(dsltest::runTool({"render", scratch / each.input}).exitStatus, 0) << each.input;
        // Every input holds the kick description whatever its name, so one reference WAV serves
        // all three.
        EXPECT_TRUE(dsltest::readFile(scratch / each.output) == dsltest::readFile(referencePath("kick", ".wav")))
            << each.input;
    }

    const std::string description(kick.begin(), kick.end());
    const dsltest::ToolRun piped = dsltest::runTool({"render", "-", "-o", "-"}, description);
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_TRUE(bytesOf(piped.out) == dsltest::readFile(referencePath("kick", ".wav")));
    // Standard input has no name to derive an output from. The tool must refuse with status 2,
    // unlike the 1 for a faulty description, and must not fall back to writing the WAV to standard
    // output.
    const dsltest::ToolRun unnamed = dsltest::runTool({"render", "-"}, description);
    EXPECT_EQ(unnamed.exitStatus, 2);
    EXPECT_EQ(unnamed.out, "");
}

TEST(DsltoolRender, aTextWithErrorsRendersNothing)
{
    dsltest::ScratchDirectory scratch;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool reads it. An amplitude of 300 lies above the maximum of 255.
    std::ofstream(scratch / "bad.txt") << "generator 0 wave=sine amplitude=300 frequency=440 amp-env=none freq-env=none\n";
    const dsltest::ToolRun run = dsltest::runTool({"render", scratch / "bad.txt", "-o", scratch / "bad.wav"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find(scratch / "bad.txt:1: error: generator 0, amplitude: 300 is out of range"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 error, nothing rendered"), std::string::npos) << run.err;
    EXPECT_FALSE(dsltest::fileExists(scratch / "bad.wav"));
}

// The figures info prints, measured again here on the renderer's own samples.
struct Measured {
    // Sample indices of the audible part, both inclusive; -1 means that no audible sample was
    // found.
    int first = -1;
    int last = -1;
    int peak = 0;
    int clipped = 0;
};

// Loads and renders the description in this process, without the tool, so info is checked against
// an independent count. Errors reported on the way are captured until the function returns.
Measured measure(const Bytes& description)
{
    auto sample = std::make_unique<dsl::CSample>();
    dsltest::CapturedErrors quiet;
    sample->load(description.data(), description.size());
    sample->render();
    Measured measured;
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        const int magnitude = std::abs(static_cast<int>(sample->getOutput()[i]));
        measured.peak = std::max(measured.peak, magnitude);
        // Full scale in either direction counts as clipped.
        measured.clipped += magnitude == 32767 ? 1 : 0;
        // Audible means at least a thousandth of full scale, tested in integers: 33 * 1000 = 33000
        // reaches 32767, 32 * 1000 does not, so the smallest audible magnitude is 33.
        if (magnitude * 1000 >= 32767) {
            measured.last = i;
            // The first index is set once, while the last one moves on with every audible sample.
            measured.first = measured.first < 0 ? i : measured.first;
        }
    }
    return measured;
}

// Formats a sample count at 44100 Hz with one decimal, rounding half up in integers. A tenth of a
// millisecond is 4.41 samples, so tenths are samples * 100 / 441; doubling both sides lets 441
// stand for the half. For 100 samples, (20000 + 441) / 882 = 23, which prints as 2.3 ms.
std::string milliseconds(int samples)
{
    const long long tenths = (static_cast<long long>(samples) * 100 * 2 + 441) / (441 * 2);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ms";
}

TEST(DsltoolInfo, givesTheAudiblePartThePeakAndTheClippedSamplesOfTheRendering)
{
    // Two full-scale sines an octave apart clip; a quiet short beep does not.
    const std::vector<Bytes> descriptions = {
        dsltest::describe({}, {dsltest::fromHex("00ff01b800"), dsltest::fromHex("00ff037000")}, {0}),
        dsltest::describe({dsltest::fromHex("000100140000003000")}, {dsltest::fromHex("40400320" "00")}, {0}),
        dsltest::readFile(referencePath("full122", ".dsl")),
        dsltest::readFile(referencePath("kick", ".dsl")),
    };
    for (const Bytes& description : descriptions) {
        dsltest::ScratchDirectory scratch;
        dsltest::writeFile(scratch / "sound.dsl", description);
        const dsltest::ToolRun run = dsltest::runTool({"info", scratch / "sound.dsl"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const Measured measured = measure(description);
        SCOPED_TRACE(run.out);
        // Stops before the -1 of a silent rendering would be formatted as a time, and ensures that
        // the logarithm below gets a peak above 0.
        ASSERT_GE(measured.first, 0);
        // The length counts both end samples, hence the + 1. It is rounded on its own, so it can
        // differ by a tenth from the difference of the two printed times.
        EXPECT_NE(run.out.find("audible part: " + milliseconds(measured.first) + " to " + milliseconds(measured.last)
                      + " (" + milliseconds(measured.last - measured.first + 1) + ")\n"),
            std::string::npos);
        char peak[64];
        // Full scale is 0.0 dBFS, and half of it, 16384, gives -6.0.
        std::snprintf(peak, sizeof peak, "peak: %.1f dBFS, sample value %d\n", 20 * std::log10(measured.peak / 32767.0), measured.peak);
        EXPECT_NE(run.out.find(peak), std::string::npos);
        // The space after the number keeps a count of 12 from matching 120.
        EXPECT_NE(run.out.find("clipped samples: " + std::to_string(measured.clipped) + " "), std::string::npos);
    }
    // The first one does clip, so the count above was tested on a number that is not 0.
    EXPECT_GT(measure(descriptions[0]).clipped, 0);
}

// The pitch heard, pairs of "T ms: F Hz" (or "no tone") from a generator's line.
std::vector<std::pair<double, double>> heardPitches(const std::string& line)
{
    std::vector<std::pair<double, double>> pitches;
    // Group 1 is the time and group 3 the digits before Hz, which stay unmatched for "no tone" and
    // then give 0.0. "500.0 ms: 200 Hz" becomes the pair 500.0 and 200.0. The colon after ms is
    // needed to skip other figures on the line, such as the audible times and the nominal
    // frequency.
    const std::regex point("([0-9]+\\.[0-9]) ms: (([0-9]+) Hz|no tone)");
    for (auto match = std::sregex_iterator(line.begin(), line.end(), point); match != std::sregex_iterator(); ++match) {
        const double hertz = (*match)[3].matched ? std::stod((*match)[3]) : 0.0;
        pitches.emplace_back(std::stod((*match)[1]), hertz);
    }
    return pitches;
}

TEST(DsltoolInfo, givesThePitchHeardWhichAMovingFrequencyEnvelopeDoubles)
{
    // The frequency envelope rises linearly from 0 to 1 over the second, read at half
    // speed: f(i) = 400 Hz * i / 88200, so the phase 2 pi f(i) i / 44100 is heard at
    // f(i) + i f'(i) = 400 Hz * i / 44100, twice f(i): 200 Hz at 500 ms, not 100 Hz.
    dsltest::ScratchDirectory scratch;
    std::ofstream(scratch / "rise.txt")
        << "envelope 0 delay=0 attack=255 hold=0 decay=0 sustain=0 release=0 base-level=0 peak-level=255 sustain-level=0\n"
           "generator 0 wave=sine amplitude=200 frequency=400 amp-env=none freq-env=0\n"
           "generator 1 wave=square amplitude=50 frequency=300 amp-env=none freq-env=none\n";
    // Generator 1 has no envelope and serves as the control: its pitch must come out as written,
    // while that of generator 0 is doubled.
    const dsltest::ToolRun run = dsltest::runTool({"info", scratch / "rise.txt"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::size_t rising = run.out.find("generator 0 (sine, 400 Hz times envelope 0)");
    const std::size_t steady = run.out.find("generator 1 (square, 300 Hz)");
    ASSERT_NE(rising, std::string::npos) << run.out;
    ASSERT_NE(steady, std::string::npos) << run.out;
    // The search is cut at the end of this generator's line, so points of the next generator are
    // not counted.
    const auto rise = heardPitches(run.out.substr(rising, run.out.find('\n', rising) - rising));
    ASSERT_EQ(rise.size(), 5u) << run.out;
    for (const auto& [ms, hertz] : rise) {
        // The earliest points are left out, where the rising tone is still very low. Later ones
        // may be off by 2 Hz plus 1%, so about 4 Hz at the expected 200 Hz.
        if (ms > 100.0) {
            EXPECT_NEAR(hertz, 400.0 * ms / 1000.0, 2.0 + 0.01 * hertz) << run.out;
        }
    }
    const auto steadyPitches = heardPitches(run.out.substr(steady, run.out.find('\n', steady) - steady));
    ASSERT_EQ(steadyPitches.size(), 5u) << run.out;
    for (const auto& [ms, hertz] : steadyPitches) {
        // All five points are checked here. A "no tone" would read as 0 Hz and fail.
        EXPECT_NEAR(hertz, 300.0, 3.0) << ms;
    }
}

TEST(DsltoolInfo, saysWhatHasNoPitch)
{
    dsltest::ScratchDirectory scratch;
    // Three ways to have no pitch: noise, a waveform number the generator doesn't know, and an
    // amplitude of 0.
    std::ofstream(scratch / "odd.txt") << "generator 0 wave=noise amplitude=100 frequency=0 amp-env=none freq-env=none\n"
                                          "generator 1 wave=9 amplitude=100 frequency=440 amp-env=none freq-env=none\n"
                                          "generator 2 wave=sine amplitude=0 frequency=440 amp-env=none freq-env=none\n";
    const dsltest::ToolRun run = dsltest::runTool({"info", scratch / "odd.txt"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Noise is heard for the whole second although its frequency is 0, and its heading names no
    // frequency.
    EXPECT_NE(run.out.find("generator 0 (noise): audible 0.0 ms to 1000.0 ms; noise, no pitch\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("generator 1 (waveform 9): silent"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("generator 2 (sine, 440 Hz): silent\n"), std::string::npos) << run.out;
    // The unknown waveform is reported on standard error under the input's name, yet the run still
    // succeeds.
    EXPECT_NE(run.err.find("odd.txt: CSampleGenerator::generate - wrong base form (9)."), std::string::npos) << run.err;
}

TEST(DsltoolInfo, aSilentDescriptionSaysSo)
{
    // The count constructor is needed because a string literal would end at its first zero byte.
    const dsltest::ToolRun run = dsltest::runTool({"info", "-"}, std::string(17, '\0'));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Searching backwards from position 0 can match only at the start, so this checks the first
    // line. Standard input appears there as <stdin>.
    EXPECT_EQ(run.out.rfind("<stdin>\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("audible part: none, the rendering is silent\n"), std::string::npos) << run.out;
    // A peak of 0 has no finite decibel value, so a word takes its place.
    EXPECT_NE(run.out.find("peak: silent, sample value 0\n"), std::string::npos) << run.out;
}

TEST(DsltoolClipping, mutateAndRenderWarnWhenTheRenderingClips)
{
    dsltest::ScratchDirectory scratch;
    const Bytes loud = dsltest::describe({}, {dsltest::fromHex("00ff01b800"), dsltest::fromHex("00ff037000")}, {0});
    dsltest::writeFile(scratch / "loud.dsl", loud);
    // Amount 0 leaves the parameters alone, so the tool must count exactly the clipped samples
    // that measure finds in the original description.
    const dsltest::ToolRun clipped = dsltest::runTool({"mutate", scratch / "loud.dsl", "--seed", "1", "--amount", "0", "-o", scratch / "out.dsl"});
    EXPECT_EQ(clipped.exitStatus, 0);
    // Mutate names the file it wrote, whereas render below names the one it read.
    EXPECT_NE(clipped.err.find("dsltool mutate: " + scratch / "out.dsl" + ": warning: the rendering clips: "
                  + std::to_string(measure(loud).clipped) + " samples at full scale"),
        std::string::npos)
        << clipped.err;
    // render warns of the same clipping, naming the description it rendered.
    const dsltest::ToolRun rendered = dsltest::runTool({"render", scratch / "loud.dsl", "-o", scratch / "loud.wav"});
    EXPECT_EQ(rendered.exitStatus, 0);
    // The whole output is compared, so the warning must be the only message.
    EXPECT_EQ(rendered.err, "dsltool render: " + scratch / "loud.dsl" + ": warning: the rendering clips: "
            + std::to_string(measure(loud).clipped) + " samples at full scale (try a lower amplitude)\n");
    // A quiet one is written without a word.
    const Bytes quiet = dsltest::describe({}, {dsltest::fromHex("0040037000")}, {0});
    dsltest::writeFile(scratch / "quiet.dsl", quiet);
    // No amount is given, so the default applies. The amplitude of 0x40, 64 out of 255, leaves
    // room for a nudge without clipping.
    const dsltest::ToolRun fine = dsltest::runTool({"mutate", scratch / "quiet.dsl", "--seed", "1", "-o", scratch / "out.dsl"});
    EXPECT_EQ(fine.exitStatus, 0);
    EXPECT_EQ(fine.err, "");
    const dsltest::ToolRun quietRender = dsltest::runTool({"render", scratch / "quiet.dsl", "-o", scratch / "quiet.wav"});
    EXPECT_EQ(quietRender.exitStatus, 0);
    EXPECT_EQ(quietRender.err, "");
}

} // namespace
