// dsltool against what a careless or hostile caller hands it: file names holding line
// breaks, escape characters or backslashes, a standard input that cannot be read, a file
// size limit, and an output that is the input. Standard input and the limit are tried on
// the built program as a shell would run it.

#include "dsltool_run.h"
#include "test_support.h"
#include "text/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using dsltest::Bytes;

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

bool holdsControlCharacter(const std::string& line)
{
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Names a file may have, each a way to break a line or reach a terminal raw.
const std::vector<std::string> HOSTILE_NAMES = {
    "evil\necho  gain=255 delay=200\nshaper  threshold=1 level=255\n# ",
    "red\x1b[31m.dsl",
    "cr\rtab\t.dsl",
    "back\\x0a\\slash\\.dsl",
    "nbsp\xc2\xa0zero-width\xe2\x80\x8b.dsl",
    "not-utf8\xff\xfe\xc3.dsl",
    "bell\x07" "delete\x7f.dsl",
};

TEST(DsltoolHostileNames, aNameInTheDumpHeadingStaysOnItsLineAndReadsBack)
{
    dsltest::ScratchDirectory scratch;
    for (const std::string& name : HOSTILE_NAMES) {
        SCOPED_TRACE(dsltool::escapeName(name));
        const std::string path = scratch / name;
        dsltest::writeFile(path, dsltest::sine440());
        const dsltest::ToolRun dump = dsltest::runTool({"dump", "--", path});
        ASSERT_EQ(dump.exitStatus, 0) << dump.err;

        const std::string heading = dump.out.substr(0, dump.out.find('\n'));
        EXPECT_FALSE(holdsControlCharacter(heading));
        const std::string::size_type end = heading.find(": version 2, ");
        ASSERT_EQ(heading.compare(0, 2, "# "), 0);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(dsltool::readEscapedName(heading.substr(2, end - 2)), path);

        // The text builds back into the description, and into nothing more.
        const dsltest::ToolRun build = dsltest::runTool({"build", "-", "-o", "-"}, dump.out);
        EXPECT_EQ(build.exitStatus, 0) << build.err;
        EXPECT_EQ(build.out, asText(dsltest::sine440()));

        const dsltest::ToolRun info = dsltest::runTool({"info", "--", path});
        EXPECT_EQ(info.out.substr(0, info.out.find('\n')), dsltool::escapeName(path));
        EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
    }
}

TEST(DsltoolHostileNames, everyEscapedNameIsPrintableAndReadsBackToTheName)
{
    std::vector<std::string> names = HOSTILE_NAMES;
    for (int byte = 1; byte < 256; ++byte) {
        names.push_back(std::string("a") + static_cast<char>(byte) + "\\" + static_cast<char>(byte));
    }
    names.push_back("\\u200b \\x41 \\t \\\\ \\"); // escapes written out, to stay as they are
    for (const std::string& name : names) {
        const std::string escaped = dsltool::escapeName(name);
        EXPECT_FALSE(holdsControlCharacter(escaped)) << escaped;
        EXPECT_EQ(dsltool::readEscapedName(escaped), name) << escaped;
    }
}

struct UnreadableInput {
    std::vector<std::string> arguments;
    bool closed; // standard input closed, else a directory
    std::string message;
};

TEST(DsltoolHostileInput, unreadableStandardInputIsAnErrorAndWritesNothing)
{
    const std::vector<UnreadableInput> cases = {
        {{"mutate", "-", "--seed", "1", "-o", "keep.dsl"}, false, "dsltool mutate: cannot read <stdin>: Is a directory\n"},
        {{"render", "-", "-o", "keep.wav"}, false, "dsltool render: cannot read <stdin>: Is a directory\n"},
        {{"render", "-", "-o", "keep.wav"}, true, "dsltool render: cannot read <stdin>: Bad file descriptor\n"},
        {{"build", "-", "-o", "keep.dsl"}, true, "dsltool build: cannot read <stdin>: Bad file descriptor\n"},
        {{"info", "-"}, true, "dsltool info: cannot read <stdin>: Bad file descriptor\n"},
        {{"dump", "-"}, false, "dsltool dump: cannot read <stdin>: Is a directory\n"},
    };
    for (const UnreadableInput& each : cases) {
        SCOPED_TRACE(each.message);
        dsltest::ScratchDirectory scratch;
        dsltest::writeFile(scratch / "keep.dsl", dsltest::saw100());
        dsltest::writeFile(scratch / "keep.wav", dsltest::sine440());
        dsltest::ProgramSetup setup;
        setup.closeStandardInput = each.closed;
        setup.standardInput = scratch.path();
        const dsltest::RunResult run = dsltest::runProgram(DSLTOOL_PATH, each.arguments, scratch.path(), setup);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.standardError, each.message);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(dsltest::listDirectory(scratch.path()), (std::vector<std::string>{"keep.dsl", "keep.wav"}));
        EXPECT_EQ(dsltest::readFile(scratch / "keep.dsl"), dsltest::saw100());
        EXPECT_EQ(dsltest::readFile(scratch / "keep.wav"), dsltest::sine440());
    }
}

TEST(DsltoolHostileInput, aWritePastTheFileSizeLimitFailsLikeAFullDisk)
{
    dsltest::ScratchDirectory scratch;
    dsltest::writeFile(scratch / "in.dsl", dsltest::sine440());
    dsltest::ProgramSetup setup;
    setup.maxFileBytes = 40000; // less than a WAV file
    const dsltest::RunResult run = dsltest::runProgram(DSLTOOL_PATH, {"render", "in.dsl", "-o", "out.wav"}, scratch.path(), setup);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "dsltool render: cannot write out.wav: File too large\n");
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>{"in.dsl"});
}

TEST(DsltoolHostileInput, anOutputThatIsTheInputIsRefusedWhateverItsName)
{
    dsltest::ScratchDirectory scratch;
    const std::string text = "generator 0 wave=sine amplitude=200 frequency=440Hz amp-env=none freq-env=none\n";
    dsltest::writeFile(scratch / "keep.wav", dsltest::sine440());
    dsltest::writeFile(scratch / "keep.txt", Bytes(text.begin(), text.end()));
    ASSERT_EQ(::symlink("keep.wav", (scratch / "link.wav").c_str()), 0);
    ASSERT_EQ(::link((scratch / "keep.wav").c_str(), (scratch / "other-name.wav").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"render", scratch / "keep.wav"},
        {"render", scratch / "keep.wav", "-o", scratch / "link.wav"},
        {"render", scratch / "link.wav", "-o", scratch / "other-name.wav"},
        {"render", scratch / "keep.wav", "-o", scratch.path() + "/./keep.wav"},
        {"build", scratch / "keep.txt", "-o", scratch / "keep.txt"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const dsltest::ToolRun run = dsltest::runTool(arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(" is the "), std::string::npos) << run.err;
        EXPECT_EQ(dsltest::readFile(scratch / "keep.wav"), dsltest::sine440());
        EXPECT_EQ(dsltest::readFile(scratch / "keep.txt"), Bytes(text.begin(), text.end()));
    }
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), (std::vector<std::string>{"keep.txt", "keep.wav", "link.wav", "other-name.wav"}));
}

} // namespace
