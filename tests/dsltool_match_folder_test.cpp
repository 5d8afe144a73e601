// dsltool match over a folder: which files are its targets, the outputs and their bytes
// against a match of each target alone whatever the sharing of threads, the report's
// rows, what a run again skips, and a run stopped by a signal and run again.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "description/binary_codec.h"
#include "dsltool_run.h"
#include "files/wav_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dsltest::Bytes;
using dsltest::readFile;
using dsltest::runTool;
using dsltest::ScratchDirectory;
using Names = std::vector<std::string>;
using Row = std::vector<std::string>;

const std::string HEADER = "target,output,distance,renders,seconds,ending,options,warnings,problem";
const char* const RENDERS = "10"; // a handful per target keeps the folder's runs short
// Past the first generation, so that the seed counts and a stop ends a search part way.
const char* const MORE_RENDERS = "600";

// A quarter second of a decaying tone at 22050 Hz, its pitch set by index; silent: zeros.
void writeTone(const std::string& path, int index, bool silent = false)
{
    const int rate = 22050;
    std::vector<float> samples(static_cast<std::size_t>(rate / 4));
    for (std::size_t i = 0; i < samples.size() && !silent; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double frequency = 220.0 + 47.0 * index;
        samples[i] = static_cast<float>(0.6 * std::exp(-8.0 * t) * std::sin(2.0 * 3.14159265358979 * frequency * t));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// The library of the tests: 37 tones s00.wav ... s36.wav, and three bad ones (text,
// empty, silent), beside files that are no targets.
constexpr int GOOD = 37;
const Names BAD = {"bad-empty.wav", "bad-silent.wav", "bad-text.wav"};

std::string toneName(int index)
{
    return std::string("s") + static_cast<char>('0' + index / 10) + static_cast<char>('0' + index % 10) + ".wav";
}

void makeLibrary(const std::string& folder)
{
    fs::create_directory(folder);
    for (int i = 0; i < GOOD; ++i) {
        writeTone(folder + "/" + toneName(i), i);
    }
    dsltest::writeFile(folder + "/bad-text.wav", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '\n'});
    dsltest::writeFile(folder + "/bad-empty.wav", {});
    writeTone(folder + "/bad-silent.wav", 0, true);
    dsltest::writeFile(folder + "/notes.txt", {'n', 'o', '\n'});
    dsltest::writeFile(folder + "/m.dsl", {});
    dsltest::writeFile(folder + "/match-report.csv", {'x', '\n'});
    writeTone(folder + "/.hidden.wav", 1);
    fs::create_directory(folder + "/sub.wav");
}

// The report's records, fields unquoted.
std::vector<Row> reportRows(const std::string& path)
{
    const Bytes text = readFile(path);
    std::vector<Row> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(text[i]);
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == '\n')) {
            rows.back().push_back(field);
            field.clear();
            if (c == '\n') {
                rows.emplace_back();
            }
        } else {
            field += c;
        }
    }
    rows.pop_back();
    return rows;
}

// The last row of each target.
std::map<std::string, Row> lastRows(const std::string& path)
{
    std::map<std::string, Row> last;
    const std::vector<Row> rows = reportRows(path);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        last[rows[i][0]] = rows[i];
    }
    return last;
}

// The .dsl files of a folder, by name.
std::map<std::string, Bytes> descriptionsIn(const std::string& folder)
{
    std::map<std::string, Bytes> found;
    for (const std::string& name : dsltest::listDirectory(folder)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dsl") == 0) {
            found[name] = readFile(folder + "/" + name);
        }
    }
    return found;
}

Names matchFolder(const std::string& in, const std::string& out, Names more = {}, const char* renders = RENDERS)
{
    Names arguments = {"match", in, "-o", out + "/", "--evaluations", renders, "-j", "4"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(DsltoolMatchFolder, writesEachGoodTargetAsMatchedAloneWhateverTheSharing)
{
    ScratchDirectory scratch;
    makeLibrary(scratch / "in");
    const dsltest::ToolRun first = runTool(matchFolder(scratch / "in", scratch / "out"));
    EXPECT_EQ(first.exitStatus, 1);
    for (const std::string& bad : BAD) {
        EXPECT_NE(first.err.find(bad + ": "), std::string::npos) << bad << "\n" << first.err;
    }
    EXPECT_NE(first.err.find("37 matched, 0 skipped (done before; --force matches them again), 3 failed of 40"),
        std::string::npos) << first.err;
    const std::map<std::string, Bytes> written = descriptionsIn(scratch / "out");
    ASSERT_EQ(written.size(), static_cast<std::size_t>(GOOD));
    EXPECT_EQ(dsltest::listDirectory(scratch / "out").size(), written.size() + 1);

    // Each as a match of it alone, on every thread.
    for (int i = 0; i < GOOD; ++i) {
        const std::string alone = scratch / "alone.dsl";
        ASSERT_EQ(runTool({"match", scratch / ("in/" + toneName(i)), "-o", alone, "--evaluations", RENDERS}).exitStatus, 0);
        EXPECT_EQ(written.at(dsl::stemOf(toneName(i)) + ".dsl"), readFile(alone)) << toneName(i);
    }
    // One at a time on all four threads, and three at once on one each: the same bytes.
    for (const char* atOnce : {"1", "3"}) {
        const std::string other = scratch / (std::string("out-") + atOnce);
        EXPECT_EQ(runTool(matchFolder(scratch / "in", other, {"--at-once", atOnce})).exitStatus, 1);
        EXPECT_EQ(descriptionsIn(other), written) << "--at-once " << atOnce;
    }

    // The report: one row for each target, its figures and the options that decide it.
    const std::vector<Row> rows = reportRows(scratch / "out/match-report.csv");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (Row{"target", "output", "distance", "renders", "seconds", "ending", "options", "warnings",
                           "problem"}));
    EXPECT_EQ(rows.size(), 41u);
    const std::map<std::string, Row> last = lastRows(scratch / "out/match-report.csv");
    ASSERT_EQ(last.size(), 40u);
    for (const auto& [target, row] : last) {
        ASSERT_EQ(row.size(), 9u) << target;
        const bool bad = target.compare(0, 4, "bad-") == 0;
        EXPECT_EQ(row[1], dsl::stemOf(target) + ".dsl") << target;
        EXPECT_EQ(row[5], bad ? "failed" : "renders spent") << target;
        EXPECT_EQ(row[6], "evaluations=10 seed=1") << target;
        EXPECT_EQ(row[8].empty(), !bad) << target;
        if (!bad) {
            EXPECT_EQ(row[2].size(), 6u) << row[2]; // 0.dddd
            EXPECT_EQ(row[3], RENDERS);
            EXPECT_EQ(row[4].find('.'), row[4].size() - 2) << row[4];
        }
    }
    EXPECT_EQ(last.at("bad-text.wav")[8].rfind("it is not a sound file", 0), 0u) << last.at("bad-text.wav")[8];

    // Again: every good one skipped before any search, the bad tried again.
    const dsltest::ToolRun again = runTool(matchFolder(scratch / "in", scratch / "out"));
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("0 matched, 37 skipped (done before; --force matches them again), 3 failed of 40"),
        std::string::npos) << again.err;
    EXPECT_EQ(reportRows(scratch / "out/match-report.csv").size(), 44u);
    EXPECT_EQ(descriptionsIn(scratch / "out"), written);
}

// Each file given, with -o naming a folder, is a target by the rules of a folder's, taken
// in byte order of their names.
// A target's warnings, each printed on a line of its own, share its row's warnings field.
TEST(DsltoolMatchFolder, aTargetsWarningsShareItsRowsField)
{
    ScratchDirectory scratch;
    fs::create_directory(scratch / "in");
    // Ten blips of other pitches, 70 ms apart, in a sound of 1.5 s: cut, and more voices than
    // a description plays.
    const int rate = 44100;
    std::vector<float> samples(static_cast<std::size_t>(1.5 * rate));
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.7 * rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        const int blip = static_cast<int>(t / 0.07);
        samples[i] = static_cast<float>(0.4 * std::exp(-60.0 * (t - 0.07 * blip))
            * std::sin(2.0 * 3.14159265358979 * 300.0 * std::pow(1.19, blip) * t));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((scratch / "in/blips.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    fs::create_directory(scratch / "out");
    const dsltest::ToolRun run = runTool({"match", scratch / "in", "-o", scratch / "out/", "--evaluations", RENDERS});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string cut = "it lasts 1.500 s; only its first second is matched";
    const std::string voices = "it holds more voices than a description can play at once (10 separate events, for 8 "
                               "generators); some are left out";
    EXPECT_NE(run.err.find("blips.wav: warning: " + cut + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("blips.wav: warning: " + voices + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(lastRows(scratch / "out/match-report.csv")["blips.wav"].at(7), cut + "; " + voices);
}

TEST(DsltoolMatchFolder, filesGivenIntoAFolderAreTargetsToo)
{
    ScratchDirectory scratch;
    makeLibrary(scratch / "in");
    fs::create_directory(scratch / "other");
    writeTone(scratch / "other/s01.x.wav", 1);
    fs::create_directory(scratch / "out");
    writeTone(scratch / "out/s03.wav", 3); // where dslrender -C out would put s03.dsl's rendering
    const dsltest::ToolRun run = runTool({"match", scratch / "in/s02.wav", scratch / "in/s01.wav", scratch / "other/s01.x.wav",
        scratch / "in/notes.txt", scratch / "in/gone.wav", scratch / "out/s03.wav", "-o", scratch / "out/", "--evaluations", RENDERS, "--render", "--at-once", "1"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out.substr(0, run.out.find(':')), scratch / "in/s01.wav") << run.out;
    EXPECT_NE(run.err.find("other/s01.x.wav: its output s01.dsl is an earlier target's; not matched"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("out/s03.wav: the rendering s03.wav of its output would be the target itself; not matched"),
        std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 matched, 0 skipped (done before; --force matches them again), 3 failed of 5"),
        std::string::npos) << run.err;
    EXPECT_EQ(dsltest::listDirectory(scratch / "out"),
        (Names{"match-report.csv", "s01.dsl", "s01.wav", "s02.dsl", "s02.wav", "s03.wav"}));
    // The rendering is dslrender's of the description, beside it.
    fs::create_directory(scratch / "rendered");
    fs::copy_file(scratch / "out/s02.dsl", scratch / "rendered/s02.dsl");
    ASSERT_EQ(dsltest::runProgram(DSLRENDER_PATH, {}, scratch / "rendered").exitStatus, 0);
    EXPECT_EQ(readFile(scratch / "rendered/s02.wav"), readFile(scratch / "out/s02.wav"));
    EXPECT_EQ(lastRows(scratch / "out/match-report.csv").count(scratch / "in/s02.wav"), 1u);

    for (const Names& refused : {Names{"match", scratch / "in/s01.wav", scratch / "in/s02.wav", "-o", scratch / "x.dsl"},
             Names{"match", scratch / "in", "-o", scratch / "out/", "--render", scratch / "r.wav"},
             Names{"match", scratch / "in/s01.wav", "-o", scratch / "x.dsl", "--at-once", "2"},
             Names{"match", scratch / "in", "-o", scratch / "out/", "--at-once", "0"}}) {
        EXPECT_EQ(runTool(refused).exitStatus, 2) << refused[3];
    }
}

// What a run again takes as done: only a last row of the same options that ended
// without a stop or failure, with the output there; file times do not count.
TEST(DsltoolMatchFolder, aTargetIsSkippedOnlyWhenItsLastRowSaysItIsDone)
{
    struct Case {
        const char* what;
        std::string (*edit)(const std::string& row); // the row as the earlier run left it
        bool keepOutput;
        Names more;
        bool skipped;
    };
    const auto same = [](const std::string& row) { return row; };
    const auto stopped = [](const std::string& row) {
        return row.substr(0, row.find(",renders spent,")) + ",stopped," + row.substr(row.find("evaluations="));
    };
    const auto failed = [](const std::string& row) {
        return row.substr(0, row.find(',', row.find(',') + 1)) + ",,,,failed,evaluations=10 seed=1,,no\n";
    };
    const auto otherSeed = [](const std::string& row) {
        return row.substr(0, row.find("seed=1")) + "seed=2" + row.substr(row.find("seed=1") + 6);
    };
    const std::vector<Case> cases = {
        {"done", same, true, {}, true},
        {"done, and a later start=0 is no other option", same, true, {"--start", "0"}, true},
        {"stopped (its output newer than the target)", stopped, true, {}, false},
        {"failed", failed, true, {}, false},
        {"under another seed", otherSeed, true, {}, false},
        {"its output gone", same, false, {}, false},
        {"forced", same, true, {"--force"}, false},
        {"under another start", same, true, {"--start", "0.1"}, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        ScratchDirectory scratch;
        fs::create_directory(scratch / "in");
        writeTone(scratch / "in/a.wav", 3);
        ASSERT_EQ(runTool(matchFolder(scratch / "in", scratch / "out")).exitStatus, 0);
        const std::string report = scratch / "out/match-report.csv";
        const Bytes text = readFile(report);
        const std::string row(text.begin() + static_cast<long>(HEADER.size()) + 1, text.end());
        const std::string edited = HEADER + "\n" + each.edit(row);
        dsltest::writeFile(report, Bytes(edited.begin(), edited.end()));
        const Bytes before = readFile(scratch / "out/a.dsl");
        if (!each.keepOutput) {
            fs::remove(scratch / "out/a.dsl");
        }
        const dsltest::ToolRun again = runTool(matchFolder(scratch / "in", scratch / "out", each.more));
        EXPECT_EQ(again.exitStatus, 0) << again.err;
        EXPECT_NE(again.err.find(each.skipped ? "0 matched, 1 skipped" : "1 matched, 0 skipped"), std::string::npos)
            << again.err;
        EXPECT_EQ(reportRows(report).size(), each.skipped ? 2u : 3u);
        if (each.more.empty() || each.more.back() != "0.1") {
            EXPECT_EQ(readFile(scratch / "out/a.dsl"), before);
        }
    }
}

// A large library's report, past the size of any other input, is read whole.
TEST(DsltoolMatchFolder, aLargeReportIsReadWhole)
{
    ScratchDirectory scratch;
    fs::create_directory(scratch / "in");
    writeTone(scratch / "in/a.wav", 3);
    ASSERT_EQ(runTool(matchFolder(scratch / "in", scratch / "out")).exitStatus, 0);
    const std::string report = scratch / "out/match-report.csv";
    const Bytes text = readFile(report);
    std::string large = HEADER + "\n";
    for (int i = 0; i < 20000; ++i) {
        large += "other-" + std::to_string(i) + ".wav,other.dsl,0.5000,10,0.1,renders spent,evaluations=10 seed=1,,\n";
    }
    large += std::string(text.begin() + static_cast<long>(HEADER.size()) + 1, text.end());
    ASSERT_GT(large.size(), std::size_t{1} << 20); // dsltool's limit of an input
    dsltest::writeFile(report, Bytes(large.begin(), large.end()));
    const dsltest::ToolRun again = runTool(matchFolder(scratch / "in", scratch / "out"));
    EXPECT_NE(again.err.find("0 matched, 1 skipped"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(report).size(), large.size());
}

// A report an earlier version wrote, of other columns, is kept aside and a new one begun.
TEST(DsltoolMatchFolder, aReportOfOtherColumnsIsKeptAside)
{
    ScratchDirectory scratch;
    fs::create_directory(scratch / "in");
    writeTone(scratch / "in/a.wav", 3);
    fs::create_directory(scratch / "out");
    const std::string old = "target,output,distance,renders,seconds,ending,problem\na.wav,x,0.5,1,1.0,renders spent,\n";
    dsltest::writeFile(scratch / "out/match-report.csv", Bytes(old.begin(), old.end()));
    const dsltest::ToolRun run = runTool(matchFolder(scratch / "in", scratch / "out"));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("1 matched"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(scratch / "out/match-report.csv.old"), Bytes(old.begin(), old.end()));
    EXPECT_EQ(reportRows(scratch / "out/match-report.csv")[0].size(), 9u);
}

// Stopped by SIGTERM after some targets (once: each search ends with its best so far
// written; twice: at once, or once what is being written is whole) and run again, the
// folder holds the bytes of one uninterrupted run, and no file half made. The searches
// here go past their first generation, so that a stop ends them part way and the seed
// counts: the bytes are those of each target matched alone too.
TEST(DsltoolMatchFolder, stoppedAndRunAgainItWritesTheBytesOfOneRun)
{
    ScratchDirectory scratch;
    fs::create_directory(scratch / "in");
    constexpr int TARGETS = 4;
    for (int i = 0; i < TARGETS; ++i) {
        writeTone(scratch / ("in/" + toneName(i)), 5 * i);
    }
    dsltest::writeFile(scratch / "in/bad-text.wav", {'n', 'o', '\n'});
    ASSERT_EQ(runTool(matchFolder(scratch / "in", scratch / "whole", {"--at-once", "1"}, MORE_RENDERS)).exitStatus, 1);
    const std::map<std::string, Bytes> whole = descriptionsIn(scratch / "whole");
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(TARGETS));
    for (int i = 0; i < TARGETS; ++i) {
        const std::string alone = scratch / "alone.dsl";
        ASSERT_EQ(runTool({"match", scratch / ("in/" + toneName(i)), "-o", alone, "--evaluations", MORE_RENDERS, "-j", "4"})
                      .exitStatus, 0);
        EXPECT_EQ(whole.at(dsl::stemOf(toneName(i)) + ".dsl"), readFile(alone)) << toneName(i);
    }

    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        const std::string out = scratch / ("out-" + std::to_string(signals));
        const Names arguments = matchFolder(scratch / "in", out, {"--at-once", "2"}, MORE_RENDERS);
        const pid_t child = ::fork();
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::alarm(60);
            std::vector<char*> argv = {const_cast<char*>(DSLTOOL_PATH)};
            for (const std::string& each : arguments) {
                argv.push_back(const_cast<char*>(each.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(DSLTOOL_PATH, argv.data());
            ::_exit(127);
        }
        // Once a few targets have ended.
        const std::string report = out + "/match-report.csv";
        for (int wait = 0; wait < 20000 && reportRows(report).size() < 3; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int each = 0; each < signals; ++each) {
            ::kill(child, SIGTERM);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (signals == 1) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
        const std::map<std::string, Row> stopped = lastRows(report);
        EXPECT_GE(stopped.size(), 2u);
        int searchesDone = 0;
        int searchesStopped = 0;
        for (const auto& [target, row] : stopped) {
            EXPECT_TRUE(row[5] == "renders spent" || row[5] == "stopped" || row[5] == "failed") << target << " " << row[5];
            // A search stopped part way wrote its best so far.
            EXPECT_TRUE(row[5] != "stopped" || dsltest::fileExists(out + "/" + row[1])) << target;
            searchesDone += row[5] == "renders spent";
            searchesStopped += row[5] == "stopped";
        }
        EXPECT_LT(searchesDone, TARGETS) << "the run ended before the signal: give each target more renders";
        if (signals == 1) {
            EXPECT_GE(searchesStopped, 1); // the searches under way at the signal
        }
        for (const auto& [name, bytes] : descriptionsIn(out)) {
            EXPECT_EQ(dsl::encodeDescription(dsl::decodeDescription(bytes.data(), bytes.size()).description), bytes)
                << name;
        }

        const dsltest::ToolRun again = runTool(arguments);
        EXPECT_EQ(again.exitStatus, 1);
        EXPECT_EQ(descriptionsIn(out), whole);
        EXPECT_EQ(lastRows(report).size(), TARGETS + 1u);
        for (const auto& [target, row] : lastRows(report)) {
            EXPECT_EQ(row[5], target.compare(0, 4, "bad-") == 0 ? "failed" : "renders spent") << target;
        }
        EXPECT_EQ(dsltest::listDirectory(out).size(), whole.size() + 1); // no temporary file left
    }
}

} // namespace
