// dsltool's files as every Unix tool's: "-" is standard input and output, a symbolic link
// is followed and the file behind it replaced, a pipe or FIFO is written directly; a
// replaced file keeps its permissions, and one with other hard links is left alone.

#include "dsltool_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using dsltest::Bytes;
namespace fs = std::filesystem;

const char* const TEXT = "envelope 0 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n"
                         "generator 0 wave=sine amplitude=200 frequency=440Hz amp-env=0 freq-env=none\n";

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// What each command writes to a plain new file.
struct Outputs {
    Bytes built;
    Bytes invented;
    Bytes mutated;
    Bytes rendered;
};

// A rendering of another sound than the one the tests render, standing where they write.
Bytes earlierRendering()
{
    return dsltest::wavFor(dsltest::saw100());
}

Outputs plainOutputs(const dsltest::ScratchDirectory& scratch)
{
    std::ofstream(scratch / "in.txt") << TEXT;
    EXPECT_EQ(dsltest::runTool({"build", scratch / "in.txt", "-o", scratch / "plain.dsl"}).exitStatus, 0);
    EXPECT_EQ(dsltest::runTool({"new", "blip", "--seed", "1", "-o", scratch / "plain-new.dsl"}).exitStatus, 0);
    EXPECT_EQ(dsltest::runTool({"mutate", scratch / "plain.dsl", "--seed", "1", "-o", scratch / "plain-mutated.dsl"}).exitStatus, 0);
    EXPECT_EQ(dsltest::runTool({"render", scratch / "plain.dsl", "-o", scratch / "plain.wav"}).exitStatus, 0);
    Outputs outputs{dsltest::readFile(scratch / "plain.dsl"), dsltest::readFile(scratch / "plain-new.dsl"),
        dsltest::readFile(scratch / "plain-mutated.dsl"), dsltest::readFile(scratch / "plain.wav")};
    EXPECT_FALSE(outputs.built.empty());
    EXPECT_EQ(outputs.rendered.size(), 88244u);
    return outputs;
}

TEST(DsltoolFiles, aDashIsStandardInputAndOutputForEveryCommand)
{
    dsltest::ScratchDirectory scratch;
    const Outputs plain = plainOutputs(scratch);
    const dsltest::ToolRun built = dsltest::runTool({"build", "-", "-o", "-"}, TEXT);
    EXPECT_EQ(built.exitStatus, 0) << built.err;
    EXPECT_EQ(built.out, asText(plain.built));
    const dsltest::ToolRun invented = dsltest::runTool({"new", "blip", "--seed", "1", "-o", "-"});
    EXPECT_EQ(invented.out, asText(plain.invented));
    const dsltest::ToolRun mutated = dsltest::runTool({"mutate", "-", "--seed", "1", "-o", "-"}, asText(plain.built));
    EXPECT_EQ(mutated.out, asText(plain.mutated));
    const dsltest::ToolRun rendered = dsltest::runTool({"render", "-", "-o", "-"}, TEXT);
    EXPECT_TRUE(rendered.out == asText(plain.rendered));
    const dsltest::ToolRun dumped = dsltest::runTool({"dump", "-"}, asText(plain.built));
    EXPECT_EQ(dumped.exitStatus, 0);
    EXPECT_EQ(dumped.out.rfind("# <stdin>: version 2, ", 0), 0u) << dumped.out;
    const std::string fromFile = dsltest::runTool({"dump", scratch / "plain.dsl"}).out;
    EXPECT_EQ(fromFile.substr(fromFile.find('\n')), dumped.out.substr(dumped.out.find('\n')));
    // A mistake in standard input is named as compilers name it.
    const dsltest::ToolRun bad = dsltest::runTool({"build", "-", "-o", "-"}, "echo gain=1\n");
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("<stdin>:1: error: echo, delay: missing"), std::string::npos) << bad.err;
    EXPECT_EQ(dsltest::listDirectory(scratch.path()).size(), 5u) << "no file named '-'";
}

TEST(DsltoolFiles, anOutputThatIsALinkIsFollowedAndTheFileBehindItReplaced)
{
    dsltest::ScratchDirectory scratch;
    const Outputs plain = plainOutputs(scratch);
    fs::create_directory(scratch / "sounds");
    struct Case {
        std::vector<std::string> arguments; // the output is appended
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {{"build", scratch / "in.txt", "-o"}, plain.built},
        {{"new", "blip", "--seed", "1", "-o"}, plain.invented},
        {{"mutate", scratch / "plain.dsl", "--seed", "1", "-o"}, plain.mutated},
        {{"render", scratch / "plain.dsl", "-o"}, plain.rendered},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments[0]);
        // A relative link to a relative link to a file in another directory, and a link
        // to a file that does not exist yet.
        // render replaces only a rendering: an earlier one.
        dsltest::writeFile(scratch / "sounds/real.out", each.arguments[0] == "render" ? earlierRendering() : Bytes{1, 2, 3});
        fs::create_symlink("sounds/real.out", scratch / "step.out");
        fs::create_symlink("step.out", scratch / "link.out");
        fs::create_symlink("sounds/missing.out", scratch / "dangling.out");
        for (const char* name : {"link.out", "dangling.out"}) {
            std::vector<std::string> arguments = each.arguments;
            arguments.push_back(scratch / name);
            const dsltest::ToolRun run = dsltest::runTool(arguments);
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_TRUE(fs::is_symlink(scratch / name));
        }
        EXPECT_TRUE(fs::is_symlink(scratch / "step.out"));
        EXPECT_TRUE(dsltest::readFile(scratch / "sounds/real.out") == each.expected);
        EXPECT_TRUE(dsltest::readFile(scratch / "sounds/missing.out") == each.expected);
        EXPECT_EQ(dsltest::listDirectory(scratch / "sounds"), (std::vector<std::string>{"missing.out", "real.out"}));
        fs::remove(scratch / "link.out");
        fs::remove(scratch / "step.out");
        fs::remove(scratch / "dangling.out");
        fs::remove(scratch / "sounds/missing.out");
    }
}

TEST(DsltoolFiles, aLinkThatLeadsInACircleIsAFileFailure)
{
    dsltest::ScratchDirectory scratch;
    fs::create_symlink("b.dsl", scratch / "a.dsl");
    fs::create_symlink("a.dsl", scratch / "b.dsl");
    const dsltest::ToolRun run = dsltest::runTool({"new", "blip", "--seed", "1", "-o", scratch / "a.dsl"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("dsltool new: cannot write " + scratch / "a.dsl" + ": "), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_symlink(scratch / "a.dsl"));
    EXPECT_TRUE(fs::is_symlink(scratch / "b.dsl"));
}

// Reads everything from a FIFO or pipe until its writer closes it.
Bytes readAll(int descriptor)
{
    Bytes bytes;
    unsigned char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(descriptor, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

TEST(DsltoolFiles, aFifoIsWrittenDirectlyAndStaysAFifo)
{
    dsltest::ScratchDirectory scratch;
    const Outputs plain = plainOutputs(scratch);
    const std::string fifo = scratch / "sound.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, the FIFO neither waits for a writer nor makes the
    // command wait for a reader; the description fits its buffer.
    const int descriptor = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(descriptor, 0);
    const dsltest::ToolRun run = dsltest::runTool({"new", "blip", "--seed", "1", "-o", fifo});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    Bytes received(plain.invented.size() + 1);
    const ssize_t got = ::read(descriptor, received.data(), received.size());
    ::close(descriptor);
    received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(received == plain.invented);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// As /dev/stdout is when standard output goes into a pipe: a link to /proc/self/fd/N.
TEST(DsltoolFiles, aPipeBehindALinkIsWrittenDirectly)
{
    dsltest::ScratchDirectory scratch;
    const Outputs plain = plainOutputs(scratch);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), scratch / "stdout");
    Bytes received;
    std::thread reader([&ends, &received] { received = readAll(ends[0]); });
    const dsltest::ToolRun run = dsltest::runTool({"new", "blip", "--seed", "1", "-o", scratch / "stdout"});
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(received == plain.invented);
    EXPECT_TRUE(fs::is_symlink(scratch / "stdout"));
}

mode_t permissionsOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(DsltoolFiles, aReplacedFileKeepsItsPermissions)
{
    dsltest::ScratchDirectory scratch;
    const Outputs plain = plainOutputs(scratch);
    // 0600 is what a new file never gets under the usual umask; set-user-ID is dropped
    // with the old bytes.
    for (const auto& [mode, kept] : {std::pair<mode_t, mode_t>{0600, 0600}, {0751, 0751}, {04755, 0755}}) {
        SCOPED_TRACE(mode);
        for (const char* name : {"kept.dsl", "kept.wav"}) {
            dsltest::writeFile(scratch / name, std::string(name) == "kept.wav" ? earlierRendering() : Bytes{1, 2, 3});
            ASSERT_EQ(::chmod((scratch / name).c_str(), mode), 0);
        }
        EXPECT_EQ(dsltest::runTool({"new", "blip", "--seed", "1", "-o", scratch / "kept.dsl"}).exitStatus, 0);
        EXPECT_EQ(dsltest::runTool({"render", scratch / "plain.dsl", "-o", scratch / "kept.wav"}).exitStatus, 0);
        EXPECT_TRUE(dsltest::readFile(scratch / "kept.dsl") == plain.invented);
        EXPECT_TRUE(dsltest::readFile(scratch / "kept.wav") == plain.rendered);
        EXPECT_EQ(permissionsOf(scratch / "kept.dsl"), kept);
        EXPECT_EQ(permissionsOf(scratch / "kept.wav"), kept);
    }
}

TEST(DsltoolFiles, aFileWithOtherHardLinksIsRefusedAndKeepsItsBytes)
{
    dsltest::ScratchDirectory scratch;
    dsltest::writeFile(scratch / "in.txt", Bytes(TEXT, TEXT + std::strlen(TEXT)));
    // An earlier rendering, which render too would replace but for the other link.
    const Bytes earlier = earlierRendering();
    dsltest::writeFile(scratch / "shared.dsl", earlier);
    fs::create_hard_link(scratch / "shared.dsl", scratch / "other.dsl");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"new", "blip", "--seed", "1", "-o", scratch / "shared.dsl"},
             {"build", scratch / "in.txt", "-o", scratch / "shared.dsl"},
             {"render", scratch / "in.txt", "-o", scratch / "shared.dsl"}}) {
        SCOPED_TRACE(arguments[0]);
        const dsltest::ToolRun run = dsltest::runTool(arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "dsltool " + arguments[0] + ": cannot write " + scratch / "shared.dsl"
                + ": it has other hard links, which replacing it would cut off; it is left as it was\n");
        EXPECT_EQ(dsltest::readFile(scratch / "shared.dsl"), earlier);
        EXPECT_EQ(dsltest::readFile(scratch / "other.dsl"), earlier);
        EXPECT_EQ(dsltest::listDirectory(scratch.path()), (std::vector<std::string>{"in.txt", "other.dsl", "shared.dsl"}));
    }
}

} // namespace
