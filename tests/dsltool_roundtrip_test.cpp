// dump then build gives back exactly the bytes CSample::save writes, for every reference
// case, every example and descriptions that need warnings.

#include "sample/sample.h"
#include "dsltool_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using dsltest::Bytes;

// What save writes for a description after loading it.
Bytes resaved(const Bytes& description, const dsltest::ScratchDirectory& scratch)
{
    auto sample = std::make_unique<dsl::CSample>();
    dsltest::CapturedErrors quiet;
    sample->load(description.data(), description.size());
    const std::string path = scratch / "resaved.dsl";
    EXPECT_EQ(sample->save(path.c_str()), 1);
    return dsltest::readFile(path);
}

// Dumps the description, builds the text and returns the built bytes.
Bytes dumpThenBuild(const Bytes& description, const dsltest::ScratchDirectory& scratch, std::string* buildWarnings = nullptr)
{
    dsltest::writeFile(scratch / "original.dsl", description);
    const dsltest::ToolRun dump = dsltest::runTool({"dump", scratch / "original.dsl"});
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    std::ofstream(scratch / "dumped.txt") << dump.out;
    const dsltest::ToolRun build = dsltest::runTool({"build", scratch / "dumped.txt", "-o", scratch / "built.dsl"});
    EXPECT_EQ(build.exitStatus, 0) << build.err << dump.out;
    if (buildWarnings != nullptr) {
        *buildWarnings = build.err;
    }
    return dsltest::readFile(scratch / "built.dsl");
}

TEST(DsltoolRoundTrip, everyReferenceCaseComesBackAsSaveWritesIt)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty()) << "no reference cases in tests/reference";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        dsltest::ScratchDirectory scratch;
        const Bytes original = dsltest::readFile(dsltest::referenceCasesDirectory() + "/" + name + ".dsl");
        const Bytes expected = resaved(original, scratch);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(dumpThenBuild(original, scratch), expected);
    }
}

TEST(DsltoolRoundTrip, everyExampleTextBuildsACanonicalDescriptionThatComesBack)
{
    std::vector<std::string> texts;
    for (const std::string& file : dsltest::listDirectory(EXAMPLES_DIR)) {
        if (std::filesystem::path(file).extension() == ".txt") {
            texts.push_back(file);
        }
    }
    ASSERT_GE(texts.size(), 5u);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        dsltest::ScratchDirectory scratch;
        const dsltest::ToolRun build = dsltest::runTool({"build", std::string(EXAMPLES_DIR) + "/" + text, "-o", scratch / "example.dsl"});
        ASSERT_EQ(build.exitStatus, 0) << build.err;
        EXPECT_EQ(build.err, "") << "an example should build without warnings";
        const Bytes built = dsltest::readFile(scratch / "example.dsl");
        EXPECT_EQ(resaved(built, scratch), built);
        EXPECT_EQ(dumpThenBuild(built, scratch), built);
    }
}

// Descriptions the renderer reads although nobody would write them on purpose: each has
// a text form, which builds with a warning and gives back save's bytes.
TEST(DsltoolRoundTrip, oddDescriptionsComeBackWithAWarning)
{
    struct Case {
        const char* what;
        Bytes description;
        const char* warning; // "" when building the dump needs none
    };
    const std::vector<Case> cases = {
        {"waveform 9", dsltest::describe({}, {dsltest::fromHex("0980000100")}, {0}), "generator 0, wave: waveform 9"},
        {"amplitude envelope past the last one", dsltest::describe({}, {dsltest::fromHex("40ff01b850")}, {0}),
            "generator 0, amp-env: envelope 5 is not given"},
        {"frequency envelope past the last one", dsltest::describe({}, {dsltest::fromHex("20ff01b803")}, {0}),
            "generator 0, freq-env: envelope 3 is not given"},
        // Version 1, the ignored bits 4 and 7 set, an index nibble of an envelope that is off,
        // and bytes past the layout: none of them survive save, so none appear in the text.
        {"version 1 with ignored bits and trailing bytes", dsltest::fromHex("010000000000000000000091ff01b8f3deadbeef"), ""},
        {"sixteen envelopes and generators declared", [] {
             Bytes bytes{2, 0xFF};
             for (int i = 0; i < 16; ++i) {
                 bytes.insert(bytes.end(), {0, 1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)});
             }
             for (int i = 0; i < 16; ++i) {
                 bytes.insert(bytes.end(), {0x60, static_cast<std::uint8_t>(i * 10), 1, static_cast<std::uint8_t>(i), 0x77});
             }
             bytes.insert(bytes.end(), {7, 1, 2, 3, 4, 5, 6, 7});
             return bytes;
         }(), ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        dsltest::ScratchDirectory scratch;
        std::string warnings;
        EXPECT_EQ(dumpThenBuild(each.description, scratch, &warnings), resaved(each.description, scratch));
        if (std::string(each.warning).empty()) {
            EXPECT_EQ(warnings, "");
        } else {
            EXPECT_NE(warnings.find(": warning: " + std::string(each.warning)), std::string::npos) << warnings;
        }
    }
}

// The text writes durations in milliseconds as the envelope rounds them, with the same
// digits everywhere.
TEST(DsltoolRoundTrip, dumpGivesDurationsInMillisecondsAndWhatEachEnvelopeDrives)
{
    dsltest::ScratchDirectory scratch;
    // Envelope 0 (attack 1 = 172 samples, decay 255 = 44100 samples) drives the amplitude
    // of generator 0, envelope 1 its frequency.
    dsltest::writeFile(scratch / "two.dsl",
        dsltest::fromHex("0210" "000100ff000000ff00" "000000000000ff0000" "61ff01b801" "0408ff"));
    const dsltest::ToolRun dump = dsltest::runTool({"dump", scratch / "two.dsl"});
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    EXPECT_NE(dump.out.find("# envelope 0: amplitude of generator 0\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("attack 3.9 ms"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("decay 1000.0 ms"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("# envelope 1: frequency of generator 0"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("wave=square amplitude=255 frequency=440Hz amp-env=0 freq-env=1"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("echo  gain=8 delay=255"), std::string::npos) << dump.out;
}

} // namespace

namespace {

// The builder sets the counts through setCounts, which must never let a sample claim an
// envelope or generator it does not hold.
TEST(DsltoolSampleCounts, setCountsTakesIndicesTheSampleHoldsAndRefusesOthers)
{
    auto sample = std::make_unique<dsl::CSample>();
    ASSERT_EQ(sample->setCounts(7, 3), 1);
    EXPECT_EQ(sample->getLastEnvelope(), 7);
    EXPECT_EQ(sample->getLastGenerator(), 3);
    const std::vector<std::pair<int, int>> refused = {{-1, 0}, {8, 0}, {0, -1}, {0, 8}};
    for (const auto& [lastEnvelope, lastGenerator] : refused) {
        SCOPED_TRACE(std::to_string(lastEnvelope) + ", " + std::to_string(lastGenerator));
        EXPECT_EQ(sample->setCounts(lastEnvelope, lastGenerator), -1);
        EXPECT_EQ(sample->getLastEnvelope(), 7);
        EXPECT_EQ(sample->getLastGenerator(), 3);
    }
}

} // namespace
