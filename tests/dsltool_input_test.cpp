// dsltool's inputs: every command that reads a description takes it binary or as text by
// one rule (.dsl binary, .txt text, other names and standard input text when they are
// printable UTF-8), build refuses a binary one, and every message names its file and
// ends its line.

#include "dsltool_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dsltest::Bytes;

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes asBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Everything after a dump's first line, which names the input.
std::string afterFirstLine(const std::string& text)
{
    return text.substr(text.find('\n') + 1);
}

std::string kickText()
{
    const dsltest::ToolRun dump = dsltest::runTool({"dump", dsltest::referenceCasesDirectory() + "/kick.dsl"});
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    return dump.out;
}

// Each command gives the same result for the binary and for its text, whichever of the
// rule's ways each arrives by.
TEST(DsltoolInput, everyCommandTakesTheBinaryAndItsTextAlike)
{
    dsltest::ScratchDirectory scratch;
    const Bytes binary = dsltest::readFile(dsltest::referenceCasesDirectory() + "/kick.dsl");
    // A comment in UTF-8 beyond ASCII still leaves a text a text.
    const std::string text = "# kick, \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\xA5\x81\n" + kickText();
    dsltest::writeFile(scratch / "binary.dsl", binary);
    dsltest::writeFile(scratch / "binary", binary);
    dsltest::writeFile(scratch / "text.txt", asBytes(text));
    dsltest::writeFile(scratch / "text", asBytes(text));
    struct Input {
        std::string path;
        std::string standardInput;
    };
    const std::vector<Input> inputs = {{scratch / "binary.dsl", ""}, {scratch / "binary", ""}, {"-", asText(binary)},
        {scratch / "text.txt", ""}, {scratch / "text", ""}, {"-", text}};

    const dsltest::ToolRun dumped = dsltest::runTool({"dump", scratch / "binary.dsl"});
    const dsltest::ToolRun mutated = dsltest::runTool({"mutate", scratch / "binary.dsl", "--seed", "5", "-o", "-"});
    const dsltest::ToolRun informed = dsltest::runTool({"info", scratch / "binary.dsl"});
    const Bytes wav = dsltest::wavFor(binary);
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.path + (input.standardInput == text ? " (text)" : ""));
        const dsltest::ToolRun dump = dsltest::runTool({"dump", input.path}, input.standardInput);
        EXPECT_EQ(dump.exitStatus, 0) << dump.err;
        EXPECT_EQ(afterFirstLine(dump.out), afterFirstLine(dumped.out));
        const dsltest::ToolRun mutate = dsltest::runTool({"mutate", input.path, "--seed", "5", "-o", "-"}, input.standardInput);
        EXPECT_EQ(mutate.exitStatus, 0) << mutate.err;
        EXPECT_EQ(mutate.out, mutated.out);
        const dsltest::ToolRun info = dsltest::runTool({"info", input.path}, input.standardInput);
        EXPECT_EQ(info.exitStatus, 0) << info.err;
        EXPECT_EQ(afterFirstLine(info.out), afterFirstLine(informed.out));
        const dsltest::ToolRun render = dsltest::runTool({"render", input.path, "-o", "-"}, input.standardInput);
        EXPECT_EQ(render.exitStatus, 0) << render.err;
        EXPECT_TRUE(asBytes(render.out) == wav);
    }
}

// A .dsl file is binary whatever it holds, as dslrender reads it; other names are text
// only when they are valid UTF-8 of printable characters and white space.
TEST(DsltoolInput, theNameAndThenTheContentsDecide)
{
    dsltest::ScratchDirectory scratch;
    // Printable but for a lone 0x80, which is no UTF-8: binary unless named .txt.
    const std::string lone = std::string("\t\t\t\t\x80") + std::string(40, 'A');
    const std::string tabbedText = kickText();
    struct Case {
        const char* name;
        std::string contents;
        bool binary;
    };
    const std::vector<Case> cases = {
        {"lone.dsl", lone, true},
        {"lone", lone, true},
        {"LONE.DSL", lone, true},
        {"lone.txt", lone, false},
        {"text.dsl", tabbedText, true},
        {"overlong", "generator 0 \xC0\xAF\n", true},   // an overlong '/'
        {"surrogate", "# \xED\xA0\x80\n", true},        // U+D800
        {"cut", "# \xE2\x80\n", true},                  // a sequence cut short
        {"control", "# \xC2\x85\n", true},              // U+0085, a C1 control
        {"delete", "# \x7F\n", true},
        {"empty", "", true},
        {"text.TXT", tabbedText, false},
        {"text", tabbedText, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string path = scratch / each.name;
        dsltest::writeFile(path, asBytes(each.contents));
        const dsltest::ToolRun render = dsltest::runTool({"render", path, "-o", "-"});
        if (each.binary) {
            EXPECT_EQ(render.exitStatus, 0) << render.err;
            EXPECT_TRUE(asBytes(render.out) == dsltest::wavFor(asBytes(each.contents)));
        } else if (each.contents == tabbedText) {
            EXPECT_EQ(render.exitStatus, 0) << render.err;
            EXPECT_TRUE(asBytes(render.out) == dsltest::readFile(dsltest::referenceCasesDirectory() + "/kick.wav"));
        } else {
            EXPECT_EQ(render.exitStatus, 1);
            EXPECT_NE(render.err.find(path + ":1: error: "), std::string::npos) << render.err;
        }
    }
}

TEST(DsltoolInput, buildOfABinaryDescriptionSaysSoAndPointsToDump)
{
    dsltest::ScratchDirectory scratch;
    const Bytes binary = dsltest::readFile(dsltest::referenceCasesDirectory() + "/kick.dsl");
    dsltest::writeFile(scratch / "kick.dsl", binary);
    dsltest::writeFile(scratch / "kick", binary);
    dsltest::writeFile(scratch / "text.dsl", asBytes(kickText()));
    for (const std::string& path : {scratch / "kick.dsl", scratch / "kick", scratch / "text.dsl", std::string("-")}) {
        SCOPED_TRACE(path);
        const dsltest::ToolRun run = dsltest::runTool({"build", path, "-o", scratch / "out.dsl"}, asText(binary));
        EXPECT_EQ(run.exitStatus, 1);
        const std::string name = path == "-" ? "<stdin>" : path;
        EXPECT_EQ(run.err.rfind("dsltool build: " + name + ": this is a binary description, not its text", 0), 0u)
            << run.err;
        EXPECT_NE(run.err.find("'dsltool dump " + path + "' prints its text"), std::string::npos) << run.err;
        EXPECT_FALSE(dsltest::fileExists(scratch / "out.dsl"));
    }
}

TEST(DsltoolInput, versionIsTheProjects)
{
    const dsltest::ToolRun run = dsltest::runTool({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, std::string("dsltool ") + DSL_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

// Each line a command writes on standard error, on success or failure, names the file it
// is about and ends with a newline.
TEST(DsltoolInput, everyMessageNamesItsFileAndEndsItsLine)
{
    dsltest::ScratchDirectory scratch;
    dsltest::writeFile(scratch / "bad.dsl", dsltest::badWaveform());
    dsltest::writeFile(scratch / "loud.dsl", dsltest::loudPair());
    dsltest::writeFile(scratch / "wrong.txt", asBytes("generator 0 waveform=sine\n"));
    struct Case {
        std::vector<std::string> arguments;
        std::string named; // the file every line names
    };
    const std::vector<Case> cases = {
        {{"new", "blip", "-o", scratch / "new.dsl"}, scratch / "new.dsl"},
        {{"new", "blip", "-o", "-"}, "<stdout>"},
        {{"mutate", scratch / "bad.dsl", "-o", scratch / "m.dsl"}, scratch / "m.dsl"},
        {{"mutate", scratch / "loud.dsl", "--seed", "3", "--amount", "0", "-o", scratch / "m.dsl"}, scratch / "m.dsl"},
        {{"render", scratch / "bad.dsl", "-o", scratch / "bad.wav"}, scratch / "bad.dsl"},
        {{"render", scratch / "loud.dsl", "-o", scratch / "loud.wav"}, scratch / "loud.dsl"},
        {{"info", scratch / "bad.dsl"}, scratch / "bad.dsl"},
        {{"render", scratch / "wrong.txt"}, scratch / "wrong.txt"},
        {{"mutate", scratch / "wrong.txt", "--seed", "1", "-o", scratch / "m.dsl"}, scratch / "wrong.txt"},
        {{"dump", scratch / "missing.dsl"}, scratch / "missing.dsl"},
        {{"build", scratch / "bad.dsl", "-o", scratch / "b.dsl"}, scratch / "bad.dsl"},
        {{"build", scratch / "wrong.txt", "-o", scratch / "b.dsl"}, scratch / "wrong.txt"},
        {{"new", "blip", "--seed", "1", "-o", scratch / "no-such-folder/x.dsl"}, scratch / "no-such-folder/x.dsl"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments[0] + " " + each.arguments[1]);
        const dsltest::ToolRun run = dsltest::runTool(each.arguments);
        ASSERT_NE(run.err, "");
        EXPECT_EQ(run.err.back(), '\n');
        std::size_t start = 0;
        while (start < run.err.size()) {
            const std::size_t end = run.err.find('\n', start);
            const std::string line = run.err.substr(start, end - start);
            EXPECT_NE(line.find(each.named), std::string::npos) << line;
            start = end + 1;
        }
    }
}

} // namespace
