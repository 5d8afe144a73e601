// Bad text names the file, the line and the field and writes nothing; odd but readable
// values give warnings; the command line's exit status tells usage errors (2) from file
// failures (1).

#include "dsltool_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include "design/sound_designer.h"

#include <fstream>
#include <sstream>

namespace {

using dsltest::Bytes;

// Gives every field, since build refuses a line that lacks one, and ends in a newline, so that
// joined calls add exactly one line each to the count.
std::string envelopeLine(int index)
{
    return "envelope " + std::to_string(index)
        + " delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n";
}

// The wave and links arguments are whole NAME=VALUE pieces, not bare values, so a case can put in
// a bad number, a bad name or a bad link and keep the rest of the line valid.
std::string generatorLine(int index, const std::string& wave = "wave=sine", const std::string& links = "amp-env=0 freq-env=none")
{
    return "generator " + std::to_string(index) + " " + wave + " amplitude=200 frequency=440Hz " + links + "\n";
}

std::string envelopes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += envelopeLine(i);
    }
    return text;
}

// A valid text with a comment and a blank line ahead, so that line numbers are tested.
const std::string HEAD = "# a test sound\n\n" + envelopeLine(0); // lines 1 to 3

// The line counts from 1, comments and blank lines included. The message may be just the start of
// what the tool prints, as the test searches for it and does not compare the whole.
struct BadText {
    const char* what;
    std::string text;
    int line;
    std::string message; // what follows "FILE:LINE: error: "
};

TEST(DsltoolBuildErrors, eachMistakeNamesFileLineAndFieldAndWritesNothing)
{
    const std::vector<BadText> cases = {
        {"value out of range", HEAD + "envelope 1 delay=300 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n",
            4, "envelope 1, delay: 300 is out of range (0 to 255)"},
        {"negative value", HEAD + "echo gain=-1 delay=3\n" + generatorLine(0), 4, "echo, gain: -1 is out of range (0 to 255)"},
        {"frequency out of range", HEAD + "generator 0 wave=sine amplitude=200 frequency=65536 amp-env=0 freq-env=none\n", 4,
            "generator 0, frequency: 65536 is out of range (0 to 65535)"},
        {"effect value out of range", HEAD + generatorLine(0) + "filter frequency=900Hz resonance=256\n", 5,
            "filter, resonance: 256 is out of range (0 to 255)"},
        {"waveform number out of range", HEAD + generatorLine(0, "wave=16"), 4, "generator 0, wave: 16 is out of range (0 to 15)"},
        {"not a number", HEAD + "generator 0 wave=sine amplitude=loud frequency=440 amp-env=0 freq-env=none\n", 4,
            "generator 0, amplitude: 'loud' is not a whole number"},
        {"empty value", HEAD + generatorLine(0) + "shaper threshold= level=3\n", 5, "shaper, threshold: the value is missing"},
        {"unknown field", HEAD + "generator 0 wave=sine amplitude=200 frequency=440 amp-env=0 freq-env=none colour=red\n", 4,
            "generator 0, colour: unknown field (the fields here are wave, amplitude, frequency, amp-env, freq-env)"},
        {"unknown line kind", HEAD + "reverb size=3\n", 4, "'reverb': unknown line kind"},
        {"unknown waveform", HEAD + generatorLine(0, "wave=triangle"), 4, "generator 0, wave: unknown waveform 'triangle'"},
        {"not NAME=VALUE", HEAD + "echo gain 3 delay=4\n", 4, "echo: 'gain' is not NAME=VALUE"},
        {"field given twice", HEAD + "echo gain=3 delay=4 gain=5\n", 4, "echo, gain: given twice"},
        {"missing field", HEAD + "envelope 1 delay=0 attack=1 hold=2 decay=3 sustain=4 base-level=0 peak-level=255 sustain-level=9\n", 4,
            "envelope 1, release: missing (every field must be given)"},
        {"missing index", HEAD + "generator wave=sine amplitude=1 frequency=1 amp-env=0 freq-env=none\n", 4, "generator: the number is missing"},
        {"ninth envelope", envelopes(8) + envelopeLine(8) + generatorLine(0), 9, "envelope 8: one too many: a description holds at most 8"},
        {"ninth generator", [] {
             std::string text = envelopeLine(0);
             for (int i = 0; i <= 8; ++i) {
                 text += generatorLine(i);
             }
             return text;
         }(),
            10, "generator 8: one too many: a description holds at most 8"},
        {"envelope index above 7", HEAD + generatorLine(0, "wave=sine", "amp-env=8 freq-env=none"), 4,
            "generator 0, amp-env: envelope 8 cannot exist"},
        {"envelope link that is no number", HEAD + generatorLine(0, "wave=sine", "amp-env=0 freq-env=off"), 4,
            "generator 0, freq-env: 'off' is neither an envelope number (0 to 7) nor none"},
        {"envelope out of order", HEAD + envelopeLine(2) + generatorLine(0), 4, "envelope 2: out of order: the next one is envelope 1"},
        {"envelope given twice", HEAD + envelopeLine(0) + generatorLine(0), 4, "envelope 0: given twice (first on line 3)"},
        {"effect given twice", HEAD + "echo gain=1 delay=2\n" + generatorLine(0) + "echo gain=1 delay=2\n", 6,
            "echo: given twice (first on line 4)"},
    };
    for (const BadText& each : cases) {
        SCOPED_TRACE(each.what);
        // A new directory for each case, so the listing at the end of the loop shows what this run
        // alone left behind.
        dsltest::ScratchDirectory scratch;
        const std::string text = scratch / "bad.txt";
        // The stream is a temporary that is closed at the end of the statement. The text is thus
        // on disk before the tool starts; a named stream would still be open and perhaps
        // unflushed.
        std::ofstream(text) << each.text;
        const std::string output = scratch / "out.dsl";
        const dsltest::ToolRun run = dsltest::runTool({"build", text, "-o", output});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(text + ":" + std::to_string(each.line) + ": error: " + each.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
        EXPECT_FALSE(dsltest::fileExists(output));
        // The listing also catches a temporary file left under another name, which looking for
        // out.dsl alone would miss.
        EXPECT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>{"bad.txt"});
    }
}

// A misspelt field name is one mistake: the nearest field is named and not reported as
// missing too. A name far from every field lists them instead.
TEST(DsltoolBuildErrors, aMisspeltFieldNamesTheNearestAndIsNotAlsoMissing)
{
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"generator 0 wave=sine amplitdue=200 frequency=440 amp-env=0 freq-env=none",
            "generator 0, amplitdue: unknown field (did you mean 'amplitude'?)"},
        {"generator 0 wave=sine amplitude=200 frequncy=440 amp-env=0 freq-env=none",
            "generator 0, frequncy: unknown field (did you mean 'frequency'?)"},
        {"echo gain=3 dealy=4", "echo, dealy: unknown field (did you mean 'delay'?)"},
        {"envelope 1 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustainlevel=9",
            "envelope 1, sustainlevel: unknown field (did you mean 'sustain-level'?)"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const dsltest::ToolRun run = dsltest::runTool({"build", "-", "-o", "-"}, HEAD + each.line + "\n");
        EXPECT_EQ(run.exitStatus, 1);
        // Compares the whole error output, so a second message that the field is missing would
        // fail here, and so would a count other than 1. The echo and envelope cases give no
        // generator, so a failed build must also keep quiet about that.
        EXPECT_EQ(run.err, "<stdin>:4: error: " + each.error + "\ndsltool build: <stdin>: 1 error, nothing written\n");
    }
    // The opposite case: colour is close to neither gain nor delay, so the fields are listed, and
    // delay is reported as missing besides.
    const dsltest::ToolRun far = dsltest::runTool({"build", "-", "-o", "-"}, HEAD + "echo gain=3 colour=4\n");
    EXPECT_NE(far.err.find("echo, colour: unknown field (the fields here are gain, delay)"), std::string::npos) << far.err;
    EXPECT_NE(far.err.find("echo, delay: missing"), std::string::npos) << far.err;
}

TEST(DsltoolBuildErrors, aFailedBuildLeavesAnExistingOutputAloneAndReportsEveryMistake)
{
    dsltest::ScratchDirectory scratch;
    const std::string text = scratch / "bad.txt";
    std::ofstream(text) << HEAD << "generator 0 wave=sine amplitude=999 frequency=440 amp-env=0 freq-env=none\necho gain=1\n";
    const std::string output = scratch / "out.dsl";
    // Three bytes unlike anything build would write, so a replaced, emptied or shortened output is
    // bound to show in the comparison at the end.
    const Bytes before = {1, 2, 3};
    dsltest::writeFile(output, before);
    const dsltest::ToolRun run = dsltest::runTool({"build", text, "-o", output});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find(text + ":4: error: generator 0, amplitude: 999 is out of range"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(text + ":5: error: echo, delay: missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 errors, nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(dsltest::readFile(output), before);
}

// The message begins right after the file name, so it carries its own line number, as in ":4:
// warning". A warning about the whole text starts with ": warning", there being no line to point
// at.
struct OddText {
    const char* what;
    std::string text;
    std::string message; // what follows "FILE" in the warning
};

TEST(DsltoolBuildWarnings, valuesTheRendererReadsButNobodyMeansBuildWithAWarning)
{
    // These sit just inside what the error cases refuse: waveform 9 builds with a warning where 16
    // is an error, and a link to envelope 3, which is merely not given, builds where a link to
    // envelope 8 does not.
    const std::vector<OddText> cases = {
        {"waveform number 4 to 15", HEAD + generatorLine(0, "wave=9"), ":4: warning: generator 0, wave: waveform 9"},
        {"amplitude envelope not given", HEAD + generatorLine(0, "wave=sine", "amp-env=3 freq-env=none"),
            ":4: warning: generator 0, amp-env: envelope 3 is not given, so it reads as all zeros and this generator is silent"},
        {"frequency envelope not given", "\n" + generatorLine(0, "wave=noise", "amp-env=none freq-env=0") + envelopeLine(0).substr(0, 0),
            ":2: warning: generator 0, freq-env: envelope 0 is not given, so it reads as all zeros and the frequency is 0"},
        {"no generator", HEAD, ": warning: generator: no generator is given, so the description is silent"},
    };
    for (const OddText& each : cases) {
        SCOPED_TRACE(each.what);
        dsltest::ScratchDirectory scratch;
        const std::string text = scratch / "odd.txt";
        std::ofstream(text) << each.text;
        const dsltest::ToolRun run = dsltest::runTool({"build", text, "-o", scratch / "odd.dsl"});
        // A warning must not change the exit status or hold back the output; a script that checks
        // the status goes on as usual.
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.err.find(text + each.message), std::string::npos) << run.err;
        EXPECT_TRUE(dsltest::fileExists(scratch / "odd.dsl"));
    }
}

// An envelope index of 8 to 15 is read by the renderer (as silence) but refused by build:
// dump says so instead of pretending the text round-trips.
TEST(DsltoolBuildErrors, dumpWarnsAboutAnEnvelopeIndexThatBuildRefuses)
{
    dsltest::ScratchDirectory scratch;
    // The description is put together from bytes because build would refuse to make one with such
    // a link.
    dsltest::writeFile(scratch / "far.dsl", dsltest::describe({}, {dsltest::fromHex("40ff01b8c0")}, {0}));
    // Dump still succeeds, and its warning goes to standard error, so the text on standard output
    // stays free of it and can be fed to build below.
    const dsltest::ToolRun dump = dsltest::runTool({"dump", scratch / "far.dsl"});
    EXPECT_EQ(dump.exitStatus, 0);
    EXPECT_NE(dump.err.find("warning: generator 0, amp-env: envelope 12 cannot be written back"), std::string::npos) << dump.err;
    std::ofstream(scratch / "far.txt") << dump.out;
    // Closes the circle: the text that dump warned about is indeed refused, with the same
    // generator, field and envelope number in the error.
    const dsltest::ToolRun build = dsltest::runTool({"build", scratch / "far.txt", "-o", scratch / "back.dsl"});
    EXPECT_EQ(build.exitStatus, 1);
    EXPECT_NE(build.err.find("error: generator 0, amp-env: envelope 12 cannot exist"), std::string::npos) << build.err;
}

TEST(DsltoolCommandLine, usageErrorsExitWithTwoAndWriteNothing)
{
    dsltest::ScratchDirectory scratch;
    const std::string text = scratch / "in.txt";
    // Both input files are valid, so a refusal below can come only from the arguments and not from
    // what the files hold.
    std::ofstream(text) << HEAD << generatorLine(0);
    const std::string description = scratch / "in.dsl";
    dsltest::writeFile(description, dsltest::describe({}, {dsltest::fromHex("00ff01b800")}, {0}));
    const std::string out = scratch / "out.dsl";
    // Covers no command or an unknown one, files absent or one too many, options that are foreign
    // to the command, repeated or without a value, a missing output, and values that cannot be
    // taken. The seed 18446744073709551616 is 2 to the power of 64, one more than an unsigned
    // 64-bit number can hold.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"dump"},
        {"dump", description, description},
        {"dump", description, "-o", out},
        {"build", text},
        {"build", text, "-o"},
        {"build", text, "-o", out, "--seed", "1"},
        {"build", "-o", out},
        {"new", "-o", out},
        {"new", "tuba", "-o", out},
        {"new", "laser", "--seed", "abc", "-o", out},
        {"new", "laser", "--seed", "18446744073709551616", "-o", out},
        {"new", "laser", "--seed", "1", "--seed", "2", "-o", out},
        {"new", "laser", "--seed", "1"},
        {"mutate", description, "--amount", "1.5", "-o", out},
        {"mutate", description, "--amount", "0.0005", "-o", out},
        {"mutate", description, "--amount=", "-o", out},
        {"mutate", description, "--seed", "3"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // Joins the arguments so that a failure shows the command as typed; the empty case shows
        // as plain dsltool.
        std::string shown;
        for (const std::string& each : arguments) {
            shown += " " + each;
        }
        SCOPED_TRACE("dsltool" + shown);
        const dsltest::ToolRun run = dsltest::runTool(arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err, "");
        // The complaint belongs on standard error alone: a command whose output goes into a pipe
        // must not pass a usage message on as data.
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dsltest::fileExists(out));
    }
}

TEST(DsltoolCommandLine, fileFailuresExitWithOne)
{
    dsltest::ScratchDirectory scratch;
    // A valid text, so that building it into a directory that does not exist fails at writing and
    // not at reading.
    const std::string text = scratch / "in.txt";
    std::ofstream(text) << HEAD << generatorLine(0);
    const std::string missing = scratch / "missing";
    const std::string nowhere = scratch / "no-such-directory/out.dsl";
    // The arguments are all well formed here, which is why the status is 1 and not 2. What fails
    // is a missing input, a directory given as the input, or an output path whose directory does
    // not exist.
    const std::vector<std::vector<std::string>> cases = {
        {"dump", missing},
        {"dump", scratch.path()},
        {"build", missing, "-o", scratch / "out.dsl"},
        {"build", text, "-o", nowhere},
        {"new", "blip", "--seed", "1", "-o", nowhere},
        {"mutate", missing, "--seed", "1", "-o", scratch / "out.dsl"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // Reads the first two arguments unchecked, so a case added to the list needs at least two.
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const dsltest::ToolRun run = dsltest::runTool(arguments);
        EXPECT_EQ(run.exitStatus, 1);
        // Only the start of the message is fixed; what follows differs with the file and the
        // reason.
        EXPECT_NE(run.err.find("dsltool " + arguments[0] + ": cannot "), std::string::npos) << run.err;
    }
    // Checked once after all the runs: neither an output, a temporary file nor the missing
    // directory may have been created by any of them.
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>{"in.txt"});
}

TEST(DsltoolCommandLine, helpForTheToolAndEachCommand)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Usage: dsltool COMMAND"},
        {{"-h"}, "Usage: dsltool COMMAND"},
        {{"dump", "--help"}, "Usage: dsltool dump FILE.dsl"},
        {{"build", "--help"}, "Usage: dsltool build FILE.txt -o FILE.dsl"},
        {{"new", "-h"}, "Usage: dsltool new CATEGORY"},
        {{"mutate", "--help"}, "Usage: dsltool mutate FILE.dsl"},
    };
    for (const auto& [arguments, usage] : cases) {
        SCOPED_TRACE(usage);
        const dsltest::ToolRun run = dsltest::runTool(arguments);
        EXPECT_EQ(run.exitStatus, 0);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the output begins with the usage line.
        EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
        // Help that was asked for is a result: it goes to standard output with status 0, while a
        // usage error goes to standard error with 2.
        EXPECT_EQ(run.err, "");
    }
}

// The tool's help lists each command as its own help names it, and both name every
// category the recipes know.
TEST(DsltoolCommandLine, helpListsEveryCommandAndCategory)
{
    const dsltest::ToolRun tool = dsltest::runTool({"--help"});
    std::istringstream lines(tool.out);
    std::string line;
    int commands = 0;
    while (std::getline(lines, line)) {
        // A command's line is indented by exactly two spaces. Lines with less are headings or
        // prose, and a third space marks a continuation; both are passed over.
        if (line.rfind("  ", 0) != 0 || line[2] == ' ') {
            continue;
        }
        // The synopsis ends at the next double space. In "  dump FILE.dsl  text" that is found at
        // 15, so 13 characters from position 2 give "dump FILE.dsl". Without a second double space
        // the rest of the line is taken.
        const std::string synopsis = line.substr(2, line.find("  ", 2) - 2);
        SCOPED_TRACE(synopsis);
        // The first word of the synopsis is the command itself, so the test follows the tool's own
        // list and a newly listed command is checked without a change here.
        const dsltest::ToolRun help = dsltest::runTool({synopsis.substr(0, synopsis.find(' ')), "--help"});
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "Usage: dsltool " + synopsis);
        ++commands;
    }
    // Guards the loop above: if the layout of the help changed and no line matched, nothing would
    // be compared and the test would still pass.
    EXPECT_GE(commands, 6);
    std::string flatHelp = dsltest::runTool({"new", "--help"}).out;
    std::string flatTool = tool.out;
    // Goes over pointers so that the two strings themselves are replaced. With spaces and line
    // breaks taken out, a category name that is broken across indented lines is still found in one
    // piece.
    for (std::string* text : {&flatHelp, &flatTool}) {
        std::string flat;
        for (const char c : *text) {
            if (c != '\n' && c != ' ') {
                flat += c;
            }
        }
        *text = flat;
    }
    // The names come from the designer and not from a list kept here, so a category added there
    // fails this test until both help texts name it.
    for (const std::string& category : dsltool::CSoundDesigner::categories()) {
        EXPECT_NE(flatHelp.find(category), std::string::npos) << category;
        EXPECT_NE(flatTool.find(category), std::string::npos) << category;
    }
}

} // namespace
