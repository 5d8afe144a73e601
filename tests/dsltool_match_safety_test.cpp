// What dsltool match, dsltool render and dslrender must never do to a recording: write
// over it under any name, replace it with a rendering, or leave a partial result; and
// what compare, --start and the match's report make of their inputs.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "description/binary_codec.h"
#include "dsltool_run.h"
#include "files/rendering_file.h"
#include "files/wav_writer.h"
#include "test_support.h"
#include "text/diagnostics.h"

namespace {

namespace fs = std::filesystem;
using dsltest::Bytes;
using dsltest::readFile;
using dsltest::runTool;
using dsltest::ScratchDirectory;
using Names = std::vector<std::string>;

// Half a second of a decaying 660 Hz tone at 22050 Hz, as a recording is: no rendering.
void writeRecording(const std::string& path, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    const int rate = 22050;
    std::vector<float> samples(static_cast<std::size_t>(rate / 2));
    // The envelope takes the peak from 0.6 down to about 0.03 at the last sample, as 0.6 * exp(-3)
    // is roughly 0.03. With 11025 samples the file ends at half a second.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        samples[i] = static_cast<float>(0.6 * std::exp(-6.0 * t) * std::sin(2.0 * 3.14159265358979 * 660.0 * t));
    }
    // For writing, libsndfile takes the rate, channel count and format from this structure. One
    // channel makes a frame equal a sample, which is why the vector's size can be passed as the
    // frame count below.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// One step of a case: dsltool in-process, or dslrender run in the scratch folder.
struct Step {
    // The first word is the subcommand. Later words that are file names are joined to the scratch
    // folder before the run.
    Names arguments; // dsltool's; empty: dslrender
    // What the run must return. In the table 0 is success, 1 a refusal to replace a recording that
    // stands where a rendering would go, and 2 a command line whose outputs clash with the target
    // or with each other.
    int exitStatus;
};

// A row of the table below, run in a scratch folder of its own. The recording is written first,
// then make adds to the folder, then the steps run in order on what the earlier ones left.
struct LossCase {
    const char* what;
    const char* recording;                            // its name in the folder
    // Runs once the recording exists, so a hard link to it can be made here.
    std::function<void(const ScratchDirectory&)> make; // what else the folder holds
    std::vector<Step> steps;                          // names are in the folder
    // The order of these names is free, as the list is sorted together with the recording's name
    // before the comparison.
    Names added;                                      // what the steps leave beside it
};

// Each way a recording was lost: afterwards it holds its bytes, and the folder holds only
// what the case says.
TEST(RecordingsAreNeverLost, byMatchRenderOrDslrender)
{
    const std::string few = "20";
    // The inner lambda outlives this call, so it captures both pointers by value; they point to
    // string literals, which last. A relative link target is resolved from the link's own folder,
    // so "chirp.wav" means the recording beside the link.
    const auto link = [](const char* name, const char* to) {
        return [=](const ScratchDirectory& s) { fs::create_symlink(to, s / name); };
    };
    const auto none = [](const ScratchDirectory&) {};
    // chirp.dsl would be rendered to chirp.wav, the very name the recording holds, so both
    // renderers have to refuse.
    const auto description = [](const ScratchDirectory& s) { dsltest::writeFile(s / "chirp.dsl", dsltest::saw100()); };
    // The first row chains three steps in one folder: match writes chirp-match.dsl, render adds
    // chirp-match.wav, and dslrender (the empty argument list) then meets a rendering already in
    // place and must succeed without adding a file. The rows that expect 2 reach the target
    // through its own name, a "./" spelling, a symbolic link and a hard link, so comparing names
    // as text would not be enough to pass them.
    const LossCase cases[] = {
        {"the README's match, then dsltool render and dslrender of what it wrote", "chirp.wav", none,
            {{{"match", "chirp.wav", "--evaluations", few}, 0}, {{"render", "chirp-match.dsl"}, 0}, {{}, 0}},
            {"chirp-match.dsl", "chirp-match.wav"}},
        {"a recording beside a description of its name survives dslrender", "chirp.wav", description, {{{}, 1}},
            {"chirp.dsl"}},
        {"... and dsltool render", "chirp.wav", description, {{{"render", "chirp.dsl"}, 1}}, {"chirp.dsl"}},
        {"match -o the target", "chirp.wav", none, {{{"match", "chirp.wav", "-o", "chirp.wav", "--evaluations", few}, 2}},
            {}},
        {"match --render the target", "chirp.wav", none,
            {{{"match", "chirp.wav", "-o", "m.dsl", "--render", "./chirp.wav", "--evaluations", few}, 2}}, {}},
        {"match -o a link to the target", "chirp.wav", link("link.dsl", "chirp.wav"),
            {{{"match", "chirp.wav", "-o", "link.dsl", "--evaluations", few}, 2}}, {"link.dsl"}},
        {"match --render a hard link to the target", "chirp.wav",
            [](const ScratchDirectory& s) { fs::create_hard_link(s / "chirp.wav", s / "hard.wav"); },
            {{{"match", "chirp.wav", "-o", "m.dsl", "--render", "hard.wav", "--evaluations", few}, 2}}, {"hard.wav"}},
        {"a recording named .dsl matched with no -o", "take.dsl", none, {{{"match", "take.dsl", "--evaluations", few}, 0}},
            {"take-match.dsl"}},
        {"-o equal to --render", "chirp.wav", none,
            {{{"match", "chirp.wav", "-o", "same.wav", "--render", "same.wav", "--evaluations", few}, 2}}, {}},
    };
    for (const LossCase& each : cases) {
        SCOPED_TRACE(each.what);
        ScratchDirectory scratch;
        writeRecording(scratch / each.recording);
        // Taken before make and the steps run, so the comparison at the end covers whatever either
        // of them did to the file.
        const Bytes recording = readFile(scratch / each.recording);
        each.make(scratch);
        for (const Step& step : each.steps) {
            if (step.arguments.empty()) {
                // dslrender is given no file names; it works on the folder it is started in, hence
                // the scratch folder as its working directory.
                const dsltest::RunResult run = dsltest::runProgram(DSLRENDER_PATH, {"-j", "2"}, scratch.path());
                EXPECT_EQ(run.exitStatus, step.exitStatus) << run.standardError;
                // A refusal must leave standard output empty and name the file it spared. The name
                // is fixed in the text below because the one failing dslrender step has a
                // recording called chirp.wav.
                if (step.exitStatus != 0) {
                    EXPECT_EQ(run.standardOutput, "");
                    EXPECT_NE(run.standardError.find("chirp.wav: not written: it is not a rendering"), std::string::npos)
                        << run.standardError;
                }
                continue;
            }
            Names arguments = step.arguments;
            // Starts at 1 to leave the subcommand alone. Options and the number after
            // --evaluations stay as they are, and the rest become paths: of {"match", "chirp.wav",
            // "--evaluations", "20"} only "chirp.wav" is changed. A new option with a value that
            // is not a file name would need the same exception as --evaluations.
            for (std::size_t i = 1; i < arguments.size(); ++i) {
                if (arguments[i][0] != '-' && arguments[i - 1] != "--evaluations") {
                    arguments[i] = scratch / arguments[i];
                }
            }
            const dsltest::ToolRun run = runTool(arguments);
            EXPECT_EQ(run.exitStatus, step.exitStatus) << run.err;
        }
        // Checked whatever the exit status was: a refusal that came after the file had been
        // touched would fail here.
        EXPECT_EQ(readFile(scratch / each.recording), recording);
        Names expected = each.added;
        expected.push_back(each.recording);
        // The listing is compared as a sequence, so the expected names have to be in sorted order
        // too.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dsltest::listDirectory(scratch.path()), expected);
    }
}

// Outputs that cannot be written are refused before the search, which would otherwise
// take 20 s first.
TEST(DsltoolMatch, refusesAnUnwritableOutputBeforeTheSearch)
{
    ScratchDirectory scratch;
    writeRecording(scratch / "chirp.wav");
    // A plain file, used below as though it were a folder.
    dsltest::writeFile(scratch / "file", {1});
    const Bytes foreign = readFile(scratch / "chirp.wav");
    // A copy of the recording under another name: a sound that is not a rendering, and not the
    // target either, so the refusal cannot come from the check against the target.
    dsltest::writeFile(scratch / "other.wav", foreign);
    // The problem is looked for as a part of standard error, so a row may give just the end of the
    // message. The output "." becomes the scratch folder itself. In the last two rows -o is usable
    // and --render is not, which must still stop the whole run.
    const struct {
        Names output;
        const char* problem;
    } cases[] = {
        {{"-o", "missing/m.dsl"}, "missing/m.dsl: its folder cannot be used: No such file or directory"},
        {{"-o", "file/m.dsl"}, "file/m.dsl: Not a directory"},
        {{"-o", "."}, "Is a directory"},
        {{"-o", "m.dsl", "--render", "missing/m.wav"}, "its folder cannot be used"},
        {{"-o", "m.dsl", "--render", "other.wav"}, "other.wav: it is not a rendering"},
    };
    for (const auto& each : cases) {
        // A search that did start would run for 20 s, twice the 10 s allowed below, so passing the
        // time limit shows that the refusal came first.
        Names arguments = {"match", scratch / "chirp.wav", "--seconds", "20", "-j", "1"};
        for (const std::string& word : each.output) {
            arguments.push_back(word[0] == '-' ? word : scratch / word);
        }
        // The last argument is the output path at fault, which tells the rows apart in a failure.
        SCOPED_TRACE(arguments.back());
        const auto started = std::chrono::steady_clock::now();
        const dsltest::ToolRun run = runTool(arguments);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(each.problem), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; nothing done\n"), std::string::npos) << run.err;
        // No m.dsl may appear, even in the rows where that path could be written.
        EXPECT_EQ(dsltest::listDirectory(scratch.path()), (Names{"chirp.wav", "file", "other.wav"}));
        EXPECT_EQ(readFile(scratch / "other.wav"), foreign);
    }
}

// Whether a file holds a whole description: it dumps.
bool isWholeDescription(const std::string& path)
{
    // Empty content is turned away first, so the decoder is not handed zero bytes. After that both
    // the dump command and the decoder must accept the file, the decoder without a single finding.
    const Bytes bytes = readFile(path);
    return !bytes.empty() && runTool({"dump", path}).exitStatus == 0
        && dsl::decodeDescription(bytes.data(), bytes.size()).findings.empty();
}

// dsltool match run as its own process, signalled once its search runs on two threads.
struct SignalledMatch {
    int exitStatus = -1; // -1: ended by a signal
    // Runs from just after the last signal was sent until the process has been reaped.
    double secondsAfterSignal = 0.0;
};

// Forks, starts dsltool match in the child, waits if asked until its search is under way, sends
// the signal the given number of times and collects the exit status. Without the wait the signal
// goes out right after the fork and may reach the child before it has even become dsltool.
SignalledMatch signalMatch(const ScratchDirectory& scratch, int signal, bool waitForSearch, int signals = 1)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Both output streams are discarded. The alarm set below stays pending across execl, so
        // with SIGALRM's default action a match that hangs is ended after 60 s and the parent's
        // waitpid returns.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::alarm(60);
        // The paths are kept in named strings because execl is given pointers into them. The
        // search is allowed 40 s, far more than the 10 s the test grants after the signal, so an
        // early end is the signal's doing. If execl fails the child exits with 127, which the test
        // for 0 does not accept.
        const std::string target = scratch / "chirp.wav";
        const std::string output = scratch / "out.dsl";
        const std::string rendering = scratch / "out.wav";
        ::execl(DSLTOOL_PATH, DSLTOOL_PATH, "match", target.c_str(), "-o", output.c_str(), "--render",
            rendering.c_str(), "--seconds", "40", "-j", "2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The search renders on threads of its own, which only it starts.
    const std::string tasks = "/proc/" + std::to_string(child) + "/task";
    // The task folder has an entry for each thread, so two entries mean the main thread and one
    // more. The wait gives up after 4000 * 5 ms, about 20 s plus the time of the listings, and the
    // signal is then sent regardless.
    for (int wait = 0; waitForSearch && wait < 4000 && dsltest::listDirectory(tasks).size() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // That a thread exists does not show that it has rendered anything yet; the extra 200 ms let
    // the search get going before it is interrupted.
    if (waitForSearch) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // There is no pause between the signals. A standard signal that is still pending is not queued
    // again, so two sent in a row may arrive as one.
    for (int each = 0; each < signals; ++each) {
        ::kill(child, signal);
    }
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    SignalledMatch ended;
    ended.secondsAfterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    // WEXITSTATUS has a meaning only if the process exited by itself, hence the test before it.
    ended.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

// First each signal is sent to a running search, which must then end as a success with both
// outputs complete. Then the timing is made unfavourable, and either both outputs or neither may
// be there.
TEST(DsltoolMatch, aSignalEndsTheSearchWithTheBestSoFarWrittenWholeOrNothing)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        ScratchDirectory scratch;
        writeRecording(scratch / "chirp.wav");
        const SignalledMatch ended = signalMatch(scratch, signal, true);
        EXPECT_EQ(ended.exitStatus, 0);
        EXPECT_LT(ended.secondsAfterSignal, 10.0);
        EXPECT_TRUE(isWholeDescription(scratch / "out.dsl"));
        const Bytes wav = readFile(scratch / "out.wav");
        // This has to stop the test on failure: the comparison below reads as many bytes from wav
        // as the header has, and a shorter file would be read past its end.
        ASSERT_EQ(wav.size(), static_cast<std::size_t>(dsl::CWavWriter::FILE_SIZE));
        EXPECT_TRUE(std::equal(dsl::CWavWriter::header().begin(), dsl::CWavWriter::header().end(), wav.begin()));
        // The exact listing also rules out a temporary file left behind.
        EXPECT_EQ(dsltest::listDirectory(scratch.path()), (Names{"chirp.wav", "out.dsl", "out.wav"}));
    }
    // At once, perhaps before the search, and twice in a row, the second perhaps while the
    // results are written: whole files or none, and no temporary file.
    for (const bool waitForSearch : {false, true}) {
        SCOPED_TRACE(waitForSearch ? "twice during the search" : "at once");
        ScratchDirectory scratch;
        writeRecording(scratch / "chirp.wav");
        // The result is left unchecked on purpose: a signal that arrives before dsltool handles it
        // ends the process, which is allowed here. What counts is the folder afterwards.
        signalMatch(scratch, SIGTERM, waitForSearch, waitForSearch ? 2 : 1);
        const Names listing = dsltest::listDirectory(scratch.path());
        // The recording accounts for one name, so more than one means that something was written.
        // Then both outputs must be there and whole; out.dsl without out.wav fails.
        if (listing.size() > 1) {
            EXPECT_EQ(listing, (Names{"chirp.wav", "out.dsl", "out.wav"}));
            EXPECT_TRUE(isWholeDescription(scratch / "out.dsl"));
            EXPECT_EQ(readFile(scratch / "out.wav").size(), static_cast<std::size_t>(dsl::CWavWriter::FILE_SIZE));
        } else {
            EXPECT_EQ(listing, Names{"chirp.wav"});
        }
    }
}

TEST(DsltoolCompare, aFileThatIsNeitherASoundNorADescriptionIsAnError)
{
    ScratchDirectory scratch;
    writeRecording(scratch / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    Bytes flac = readFile(scratch / "whole.flac");
    flac.resize(60); // the stream's header and no frame
    dsltest::writeFile(scratch / "cut.flac", flac);
    dsltest::writeFile(scratch / "empty.wav", {});
    dsltest::writeFile(scratch / "noise.bin", {0x00, 0xFF, 0x13, 0x80});
    // The valid side of the comparisons, so that an error can be put down to the odd file.
    dsltest::writeFile(scratch / "kick.txt", readFile(std::string(EXAMPLES_DIR) + "/kick.txt"));
    // Four ways to hold no sound: a file of no bytes, a device that reads as empty, a FLAC header
    // without frames, and bytes in no known format.
    for (const std::string& odd : {scratch / "empty.wav", std::string("/dev/null"), scratch / "cut.flac", scratch / "noise.bin"}) {
        SCOPED_TRACE(odd);
        // The odd file is tried as either operand, since the message must name it wherever it
        // stands.
        for (const bool first : {true, false}) {
            const dsltest::ToolRun run
                = first ? runTool({"compare", odd, scratch / "kick.txt"}) : runTool({"compare", scratch / "kick.txt", odd});
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(odd + ": neither a sound nor a description"), std::string::npos) << run.err;
        }
    }
    // The operand "-" reads standard input, given here as the empty second argument of runTool.
    // The message then uses <stdin> in place of a path.
    const dsltest::ToolRun empty = runTool({"compare", "-", scratch / "kick.txt"}, "");
    EXPECT_EQ(empty.exitStatus, 1);
    EXPECT_NE(empty.err.find("<stdin>: empty, neither a sound nor a description"), std::string::npos) << empty.err;

    // What is one still compares: a text by any name, a sound, a binary description.
    fs::copy_file(scratch / "kick.txt", scratch / "kick");
    // Must succeed for the test to go on, because both comparisons below read kick.dsl.
    ASSERT_EQ(runTool({"build", scratch / "kick.txt", "-o", scratch / "kick.dsl"}).exitStatus, 0);
    // The copy has no extension, so it has to be recognised by its content. A text and the binary
    // built from it are the same description, hence a distance of exactly 0.0000.
    EXPECT_EQ(runTool({"compare", scratch / "kick", scratch / "kick.dsl"}).out, "0.0000\n");
    const dsltest::ToolRun sound = runTool({"compare", scratch / "whole.flac", scratch / "kick.dsl"});
    EXPECT_EQ(sound.exitStatus, 0) << sound.err;
}

// Builds late.wav as silence followed by the tone, then shows that --start decides which second is
// matched: from the beginning there is nothing to match, from 1.5 s the result is the same as for
// the tone alone.
TEST(DsltoolMatch, startsTheMatchedSecondAtStart)
{
    ScratchDirectory scratch;
    // A second and a half of silence (far from the tone for the resampler's filter), then
    // the recording.
    writeRecording(scratch / "tone.wav");
    // libsndfile wants the structure zeroed before a file is opened for reading; sf_open then
    // fills it in.
    SF_INFO info{};
    SNDFILE* in = sf_open((scratch / "tone.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    // 22050 * 3 / 2 is 33075 samples, exactly 1.5 s. The tone's 11025 samples after them bring the
    // file to 44100, or 2 s.
    const std::size_t silence = static_cast<std::size_t>(info.samplerate) * 3 / 2;
    std::vector<float> samples(silence + static_cast<std::size_t>(info.frames), 0.0f);
    sf_readf_float(in, samples.data() + silence, info.frames);
    sf_close(in);
    // The structure filled in by reading tone.wav is used again, so late.wav has the same rate,
    // channel count and sample format, and its samples can match the tone's.
    SNDFILE* out = sf_open((scratch / "late.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);

    const Names base = {"match", scratch / "late.wav", "-o", scratch / "late.dsl", "--evaluations", "20"};
    // Without --start the second that is matched lies wholly within the silence, which is an error
    // of its own and not a poor match.
    const dsltest::ToolRun silent = runTool(base);
    EXPECT_EQ(silent.exitStatus, 1);
    EXPECT_NE(silent.err.find("silent"), std::string::npos) << silent.err;
    Names later = base;
    later.insert(later.end(), {"--start", "1.5"});
    const dsltest::ToolRun found = runTool(later);
    EXPECT_EQ(found.exitStatus, 0) << found.err;
    // The second from 1.5 s of late.wav is tone.wav's: the same description.
    ASSERT_EQ(runTool({"match", scratch / "tone.wav", "-o", scratch / "tone.dsl", "--evaluations", "20"}).exitStatus, 0);
    // Equal bytes depend on both runs having the same number of evaluations and on the search
    // giving the same result for the same input.
    EXPECT_EQ(readFile(scratch / "late.dsl"), readFile(scratch / "tone.dsl"));
    // A negative number, a word, an exponent, an empty value and a second decimal point are all
    // errors of the command line, so the status is 2 and not the 1 of a failed match.
    for (const char* bad : {"-1", "x", "1e3", "", "0.5.5"}) {
        Names arguments = base;
        arguments.insert(arguments.end(), {"--start", bad});
        EXPECT_EQ(runTool(arguments).exitStatus, 2) << bad;
    }
}

// The report says which file was written, what its distance means and how to hear it.
// (The target is half a second long, so no warning comes first.)
TEST(DsltoolMatch, saysWhatItWroteWhatTheDistanceMeansAndHowToListen)
{
    ScratchDirectory scratch;
    writeRecording(scratch / "chirp.wav");
    // Without -o the description is named after the target and no rendering is written, so the
    // listening hint has to render first. With --render the hint is just aplay, and the space in
    // that name calls for quotes. As / binds tighter than +, the ": " at the end of a name goes
    // through the path join along with it.
    const struct {
        Names extra;
        std::string wrote;
        std::string listen;
    } cases[] = {
        {{}, "wrote " + scratch / "chirp-match.dsl: ",
            "listen: dsltool render " + scratch / "chirp-match.dsl && aplay " + scratch / "chirp-match.wav\n"},
        {{"-o", scratch / "a b.txt", "--render", scratch / "a b.wav"},
            "wrote " + scratch / "a b.txt and its rendering " + scratch / "a b.wav: ",
            "listen: aplay '" + scratch / "a b.wav'\n"},
    };
    for (const auto& each : cases) {
        Names arguments = {"match", scratch / "chirp.wav", "--evaluations", "20"};
        arguments.insert(arguments.end(), each.extra.begin(), each.extra.end());
        const dsltest::ToolRun run = runTool(arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Skips the 9 characters of "distance "; stod stops at the first character that is not
        // part of the number. The upper bounds below are exclusive: 0.3 is "a fair match", 0.12 is
        // one too, and 0.5 is already "no match".
        const double distance = std::stod(run.out.substr(run.out.find("distance ") + 9));
        // The bounds docs/matching.md's benchmark gives the words.
        const std::string meaning = distance < 0.12 ? "a near match" : distance < 0.5 ? "a fair match" : "no match";
        // Standard output keeps its one line for scripts; the rest is on standard error.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        // A last occurrence at position 0 means that standard error opens with this phrase and
        // does not repeat it.
        EXPECT_EQ(run.err.rfind(each.wrote + meaning + " ("), 0u) << run.err;
        EXPECT_NE(run.err.find(")\n" + each.listen), std::string::npos) << run.err;
        // The hint must be the very end of standard error, with nothing printed after it.
        EXPECT_EQ(run.err.size() - run.err.rfind(each.listen), each.listen.size()) << run.err;
    }
}

// A target's name is data: in a text's heading it is escaped, and build reads the text
// back to the very description match wrote.
TEST(DsltoolMatch, escapesTheTargetsNameInTheTextsHeading)
{
    ScratchDirectory scratch;
    // The first name has a line break and a backslash, the escape character itself. The second
    // would, if copied as it is, put a line of its own into the text that looks like a generator
    // and could change the description.
    for (const std::string& name : {std::string("two\nlines \\ one backslash.wav"),
             std::string("x\ngenerator 1  wave=noise amplitude=255 frequency=100Hz amp-env=0\n.wav")}) {
        SCOPED_TRACE(name);
        writeRecording(scratch / name);
        // Both runs share the target and the number of evaluations, so they differ in the form of
        // the output alone.
        const Names base = {"match", scratch / name, "--evaluations", "20"};
        Names asText = base;
        asText.insert(asText.end(), {"-o", scratch / "m.txt"});
        Names asBinary = base;
        asBinary.insert(asBinary.end(), {"-o", scratch / "m.dsl"});
        ASSERT_EQ(runTool(asText).exitStatus, 0);
        ASSERT_EQ(runTool(asBinary).exitStatus, 0);
        const dsltest::ToolRun built = runTool({"build", scratch / "m.txt", "-o", scratch / "built.dsl"});
        ASSERT_EQ(built.exitStatus, 0) << built.err;
        // A piece of the name read as part of the description could show up as a message here,
        // even if the build succeeded.
        EXPECT_EQ(built.err, "");
        EXPECT_EQ(readFile(scratch / "built.dsl"), readFile(scratch / "m.dsl"));
        const Bytes text = readFile(scratch / "m.txt");
        // Cuts at the first line break. An unescaped one in the name would end the heading early,
        // and the comparison below would fail.
        const std::string heading(text.begin(), std::find(text.begin(), text.end(), '\n'));
        EXPECT_EQ(heading, "# matched to " + dsltool::escapeName(scratch / name) + " by dsltool match");
        // Escaping must also be reversible, so that the real name can be recovered from the
        // heading.
        EXPECT_EQ(dsltool::readEscapedName(dsltool::escapeName(scratch / name)), scratch / name);
    }
}

} // namespace

namespace {

// A folder's match: each good sound as a match of it alone, the bad reported while the
// rest go on, a report row as each ends, and a second run that skips what is done.
TEST(DsltoolMatchFolder, matchesEachSoundAsAloneReportsTheBadAndResumes)
{
    ScratchDirectory scratch;
    fs::create_directory(scratch / "in");
    writeRecording(scratch / "in/a.wav");
    // The name has two dots, and its description is expected as b.dsl: the part after the first
    // dot is dropped, not just the extension.
    writeRecording(scratch / "in/b.take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // Has a sound's name but not its content, so it counts as a target and fails. notes.txt and
    // the hidden file must be passed over, which is why the summary below speaks of 3.
    dsltest::writeFile(scratch / "in/bad.wav", {'n', 'o', '\n'});
    dsltest::writeFile(scratch / "in/notes.txt", {'n', 'o', '\n'});
    writeRecording(scratch / "in/.hidden.wav");
    // One match at a time makes the order in which they end predictable, and with it the order of
    // the report's rows.
    const Names match = {"match", scratch / "in", "-o", scratch / "out/", "--evaluations", "20", "--at-once", "1"};
    
    const dsltest::ToolRun first = runTool(match);
    // One bad file makes the whole run return 1, although the other two were matched.
    EXPECT_EQ(first.exitStatus, 1);
    EXPECT_EQ(first.out.substr(0, first.out.find(':')), "a.wav");
    EXPECT_NE(first.out.find("\nb.take.flac: distance "), std::string::npos) << first.out;
    EXPECT_NE(first.err.find("bad.wav: it is not a sound file"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("2 matched, 0 skipped (done before; --force matches them again), 1 failed of 3"),
        std::string::npos) << first.err;
    EXPECT_EQ(dsltest::listDirectory(scratch / "out"), (Names{"a.dsl", "b.dsl", "match-report.csv"}));
    // Reads the report afresh on each call and reduces a row to its first field, adding " failed"
    // if the row has a field "failed" between commas. A last line without a line break is left
    // out, so a row cut short would be missing from the result.
    const auto rows = [&] {
        const Bytes text = readFile(scratch / "out/match-report.csv");
        Names lines;
        std::string line;
        for (const std::uint8_t c : text) {
            if (c == '\n') {
                lines.push_back(line.substr(0, line.find(',')) + (line.find(",failed,") != std::string::npos ? " failed" : ""));
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        return lines;
    };
    // "target" is the first field of the heading row.
    EXPECT_EQ(rows(), (Names{"target", "a.wav", "b.take.flac", "bad.wav failed"}));
    for (const char* name : {"a.wav", "b.take.flac"}) {
        // Written anew for each name, so each folder result is compared with a single match of the
        // same sound.
        const std::string alone = scratch / "alone.dsl";
        ASSERT_EQ(runTool({"match", scratch / ("in/" + std::string(name)), "-o", alone, "--evaluations", "20"}).exitStatus, 0);
        EXPECT_EQ(readFile(alone), readFile(scratch / ("out/" + dsl::stemOf(name) + ".dsl"))) << name;
    }

    // Again: what is done is skipped; after a stop that left b.dsl unwritten, it is
    // matched to the same bytes.
    const Bytes b = readFile(scratch / "out/b.dsl");
    // Stands in for a run that was stopped: a.dsl is there and gets skipped, b.dsl has to be made
    // again.
    fs::remove(scratch / "out/b.dsl");
    const dsltest::ToolRun again = runTool(match);
    EXPECT_NE(again.err.find("1 matched, 1 skipped"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(scratch / "out/b.dsl"), b);
    // The second run adds its rows below the old ones without a second heading. The skipped a.wav
    // gets no row, while bad.wav, which left no description, is tried and reported again.
    EXPECT_EQ(rows(), (Names{"target", "a.wav", "b.take.flac", "bad.wav failed", "b.take.flac", "bad.wav failed"}));
    Names forced = match;
    forced.push_back("--force");
    // With --force the descriptions already present no longer count as done, so both are matched
    // again.
    EXPECT_NE(runTool(forced).err.find("2 matched, 0 skipped"), std::string::npos);

    // Three command lines that make no sense: writing into the folder that is read, a single
    // rendering for a whole folder, and --force with a single file. They are errors of usage,
    // hence 2.
    for (const Names& refused : {Names{"match", scratch / "in", "-o", scratch / "in/"},
             Names{"match", scratch / "in", "-o", scratch / "out", "--render", scratch / "r.wav"},
             Names{"match", scratch / "in/a.wav", "-o", scratch / "x.dsl", "--force"}}) {
        // Index 3 is the value of -o in all three, which tells them apart in a failure.
        EXPECT_EQ(runTool(refused).exitStatus, 2) << refused[3];
    }
}

} // namespace
