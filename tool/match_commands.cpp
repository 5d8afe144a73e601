#include "tool/match_commands.h"

#include "description/binary_codec.h"
#include "files/rendering_file.h"
#include "match/match_arguments.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/spectral_distance.h"
#include "match/target_sound.h"
#include "text/diagnostics.h"
#include "text/text_writer.h"
#include "tool/command_support.h"
#include "tool/output_file.h"
#include "tool/rendering.h"
#include "tool/tool_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace dsltool {

namespace {

constexpr double DEFAULT_SECONDS = 30.0;
constexpr std::uint64_t DEFAULT_SEED = 1;
// The progress line is redrawn at most this often.
constexpr double PROGRESS_INTERVAL = 0.2;

std::atomic<bool> interrupted{false};

// The signals that end a search with the best so far: Ctrl-C, and what timeout(1),
// service managers and a closed terminal send.
constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// A stopping signal that came while the results were written, or 0.
volatile std::sig_atomic_t heldSignal = 0;

extern "C" void stopOnSignal(int)
{
    interrupted.store(true);
    // A second one ends the program at once.
    for (const int each : STOPPING_SIGNALS) {
        std::signal(each, SIG_DFL);
    }
}

extern "C" void holdSignal(int signal)
{
    heldSignal = signal;
}

// Stops the search on the stopping signals while it lives. Once the search is over,
// holdSignals() makes them wait while the results are written, so that no file is left
// half made; the destructor puts the earlier handlers back, and a signal that came
// meanwhile then acts as it would have.
class CSignalStop {
public:
    CSignalStop()
    {
        interrupted.store(false);
        heldSignal = 0;
        for (std::size_t i = 0; i < std::size(STOPPING_SIGNALS); ++i) {
            handle(STOPPING_SIGNALS[i], stopOnSignal, &previous[i]);
        }
    }
    CSignalStop(const CSignalStop&) = delete;
    CSignalStop& operator=(const CSignalStop&) = delete;

    // On this thread the signals are blocked; on any other they are only noted.
    void holdSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int each : STOPPING_SIGNALS) {
            sigaddset(&held, each);
            handle(each, holdSignal, nullptr);
        }
        holding = ::pthread_sigmask(SIG_BLOCK, &held, &mask) == 0;
    }

    ~CSignalStop()
    {
        if (holding) {
            // One pending on this thread is noted by holdSignal as it is unblocked.
            ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
        for (std::size_t i = 0; i < std::size(STOPPING_SIGNALS); ++i) {
            ::sigaction(STOPPING_SIGNALS[i], &previous[i], nullptr);
        }
        if (heldSignal != 0) {
            std::raise(heldSignal);
        }
    }

private:
    static void handle(int signal, void (*handler)(int), struct sigaction* before)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, before);
    }

    struct sigaction previous[std::size(STOPPING_SIGNALS)] {};
    sigset_t mask {};
    bool holding = false;
};

// How a distance reads in practice, from bench/match (docs/matching.md): a description
// and its `mutate --amount 0.02` are 0.1152 apart (median), a search reaches 0.0204 on
// rendered sounds and 0.2917 on recordings (all 43 below 0.5) in 30 s, and the best of
// as many random invented sounds 0.6090 on the recordings.
constexpr double NEAR_MATCH = 0.12;
constexpr double FAIR_MATCH = 0.5;

std::string twoDecimals(double value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// What the distance means, for the line after the report.
std::string verdictOf(double distance)
{
    if (distance < NEAR_MATCH) {
        return "a near match (below " + twoDecimals(NEAR_MATCH) + ": heard as the same sound)";
    }
    if (distance < FAIR_MATCH) {
        return "a fair match (" + twoDecimals(NEAR_MATCH) + " to " + twoDecimals(FAIR_MATCH)
            + ": the same kind of sound, its details differ)";
    }
    return "no match (" + twoDecimals(FAIR_MATCH)
        + " or more: no nearer than random sounds; try more --seconds, --start or --from)";
}

// A path as a shell reads it back: quoted when it holds anything beyond safe characters.
std::string shellWord(const std::string& path)
{
    if (!path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/+,:@%")
            == std::string::npos && path[0] != '-') {
        return path;
    }
    std::string quoted = path[0] == '-' ? "'./" : "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The description match writes when no -o is given: the target's stem and "-match.dsl",
// whose rendering (stem-match.wav) never has the target's name.
std::string defaultOutputFor(const std::string& target)
{
    return dsl::stemOf(target) + "-match.dsl";
}

bool parseStart(const std::string& text, double& start)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    start = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && dslmatch::startProblem(start).empty();
}

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A description from a file, binary or text by the rule of every command; false (reported)
// when it cannot be read or its text has errors.
bool readDescription(const char* command, const std::string& path, std::istream& in, dsl::Description& description,
    std::ostream& err)
{
    InputDescription input;
    if (!dsltool::readDescription(command, path, in, "nothing done", err, input)) {
        return false;
    }
    description = dsl::decodeDescription(input.bytes.data(), input.bytes.size()).description;
    return true;
}

// The progress line on a terminal: the renders and best distance of the search running,
// and the time left, after a prefix naming the target of a folder's run; laterSeconds is
// what the targets after this one are expected to take.
class CProgressLine {
public:
    explicit CProgressLine(double seconds, std::string prefix = std::string(), double laterSeconds = 0.0)
        : seconds(seconds), prefix(std::move(prefix)), laterSeconds(laterSeconds)
    {
    }

    void show(const dslmatch::MatchProgress& progress)
    {
        if (progress.seconds < shownAt + PROGRESS_INTERVAL) {
            return;
        }
        shownAt = progress.seconds;
        char line[160];
        if (seconds > 0.0) {
            std::snprintf(line, sizeof line, "%lld renders, best distance %.4f, %.0f s left   ", progress.renders,
                progress.distance, std::max(0.0, seconds - progress.seconds) + laterSeconds);
        } else if (laterSeconds > 0.0) {
            std::snprintf(line, sizeof line, "%lld renders, best distance %.4f, about %.0f s left   ",
                progress.renders, progress.distance, laterSeconds);
        } else {
            std::snprintf(line, sizeof line, "%lld renders, best distance %.4f, %.0f s   ", progress.renders,
                progress.distance, progress.seconds);
        }
        std::cerr << "\r" << prefix << line << std::flush;
        drawn = true;
    }

    void clear()
    {
        if (drawn) {
            std::cerr << "\r" << std::string(prefix.size() + 72, ' ') << "\r" << std::flush;
        }
    }

private:
    double seconds;
    std::string prefix;
    double laterSeconds;
    double shownAt = -1.0;
    bool drawn = false;
};

const char* endingText(dslmatch::MatchResult::Ending ending)
{
    switch (ending) {
    case dslmatch::MatchResult::Ending::TIME_UP: return "time is up";
    case dslmatch::MatchResult::Ending::STOPPED: return "stopped";
    case dslmatch::MatchResult::Ending::RENDERS_SPENT: break;
    }
    return "renders spent";
}

// The report a folder's match keeps beside its outputs, one row appended as each target ends.
constexpr const char* REPORT_NAME = "match-report.csv";
constexpr const char* REPORT_HEADER = "target,output,distance,renders,seconds,ending,problem\n";

// A CSV field: quoted, its quotes doubled, when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The sound files a folder's match takes, in byte order of their names: its regular files
// but hidden ones, descriptions (.dsl, .txt) and a report. Empty with errno set when the
// folder cannot be read.
std::vector<std::string> targetsIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat information {};
        if (name[0] == '.' || namesDescription(name) || name == REPORT_NAME
            || ::stat((folder + "/" + name).c_str(), &information) != 0 || !S_ISREG(information.st_mode)) {
            continue;
        }
        names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether path was modified at or after reference (both exist).
bool isNewerOrAsNew(const std::string& path, const std::string& reference)
{
    struct stat made {};
    struct stat source {};
    if (::stat(path.c_str(), &made) != 0 || ::stat(reference.c_str(), &source) != 0) {
        return false;
    }
    return made.st_mtim.tv_sec != source.st_mtim.tv_sec ? made.st_mtim.tv_sec > source.st_mtim.tv_sec
                                                        : made.st_mtim.tv_nsec >= source.st_mtim.tv_nsec;
}

// Every sound file in folder matched to outputFolder/STEM.dsl, one after another on the
// search's threads, with the settings of a single match for each: the same bytes as a
// match of that target alone. A target whose output is there and newer is skipped
// unless force; one that fails is reported and the rest go on; a stopping signal keeps
// what is finished and writes the current target's best so far.
int runMatchFolder(const Invocation& invocation, dslmatch::MatchSettings settings, double start,
    const std::string& folder, std::string outputFolder, bool force)
{
    std::ostream& out = invocation.out;
    std::ostream& err = invocation.err;
    while (outputFolder.size() > 1 && outputFolder.back() == '/') {
        outputFolder.pop_back();
    }
    struct stat information {};
    if (::stat(outputFolder.c_str(), &information) != 0) {
        if (::mkdir(outputFolder.c_str(), 0777) != 0) {
            err << "dsltool match: cannot make the folder " << escapeInvisible(outputFolder) << ": "
                << std::strerror(errno) << "; nothing done\n";
            return EXIT_FILE_FAILED;
        }
    } else if (!S_ISDIR(information.st_mode)) {
        return invocation.fail("a folder's match writes into a folder: -o " + outputFolder + " is none");
    }
    if (sameOutput(folder, outputFolder)) {
        return invocation.fail("-o " + outputFolder + " is the folder of the targets: give -o another folder");
    }
    const std::string reportPath = outputFolder + "/" + REPORT_NAME;
    const std::string problem = cannotWrite(reportPath);
    if (!problem.empty()) {
        err << "dsltool match: cannot write " << escapeInvisible(reportPath) << ": " << problem << "; nothing done\n";
        return EXIT_FILE_FAILED;
    }
    const std::vector<std::string> names = targetsIn(folder);
    if (names.empty()) {
        err << "dsltool match: " << escapeInvisible(folder) << ": no sound files in it; nothing done\n";
        return EXIT_FILE_FAILED;
    }
    const int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (report < 0 || (::fstat(report, &information) == 0 && information.st_size == 0
                          && ::write(report, REPORT_HEADER, std::strlen(REPORT_HEADER)) < 0)) {
        err << "dsltool match: cannot write " << escapeInvisible(reportPath) << ": " << std::strerror(errno)
            << "; nothing done\n";
        if (report >= 0) {
            ::close(report);
        }
        return EXIT_FILE_FAILED;
    }
    // One row, written with one call as the target ends, so that a stop keeps every row whole.
    const auto addRow = [&](const std::string& name, const std::string& output, const dslmatch::MatchResult* result,
                            const std::string& why) {
        std::string row = csvField(name) + "," + csvField(output) + ",";
        if (result != nullptr) {
            char figures[96];
            std::snprintf(figures, sizeof figures, "%.4f,%lld,%.1f,%s", result->distance, result->renders,
                result->seconds, endingText(result->ending));
            row += figures;
        } else {
            row += ",,,failed";
        }
        row += "," + csvField(why) + "\n";
        if (::write(report, row.data(), row.size()) != static_cast<ssize_t>(row.size())) {
            err << "dsltool match: cannot write " << escapeInvisible(reportPath) << ": " << std::strerror(errno) << "\n";
        }
    };

    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    std::vector<std::string> stems;
    int matched = 0;
    int skipped = 0;
    int failed = 0;
    double spent = 0.0;
    bool stopped = false;
    for (std::size_t i = 0; i < names.size() && !stopped; ++i) {
        const std::string& name = names[i];
        const std::string targetPath = folder + "/" + name;
        const std::string stem = dsl::stemOf(name);
        const std::string output = outputFolder + "/" + stem + ".dsl";
        const std::string shown = escapeInvisible(name);
        if (std::find(stems.begin(), stems.end(), stem) != stems.end()) {
            const std::string why = "its output " + stem + ".dsl is an earlier target's";
            err << "dsltool match: " << shown << ": " << why << "; not matched\n";
            addRow(name, output, nullptr, why);
            ++failed;
            continue;
        }
        stems.push_back(stem);
        if (!force && isNewerOrAsNew(output, targetPath)) {
            ++skipped;
            continue;
        }
        const dslmatch::TargetSound target = dslmatch::readTargetFile(targetPath, start);
        if (!target.ok) {
            err << "dsltool match: " << shown << ": " << target.problem << "; not matched\n";
            addRow(name, output, nullptr, target.problem);
            ++failed;
            continue;
        }
        if (!target.warning.empty()) {
            err << "dsltool match: " << shown << ": warning: " << target.warning << "\n";
        }
        const std::size_t left = names.size() - i - 1;
        const double done = static_cast<double>(matched);
        const double later = settings.seconds > 0.0 ? settings.seconds * static_cast<double>(left)
            : done > 0.0                            ? spent / done * static_cast<double>(left)
                                                    : 0.0;
        CProgressLine progress(settings.seconds,
            "[" + std::to_string(i + 1) + "/" + std::to_string(names.size()) + "] " + shown + ": ", later);
        dslmatch::MatchSettings each = settings;
        if (showProgress) {
            each.onProgress = [&progress](const dslmatch::MatchProgress& now) { progress.show(now); };
        }
        CSignalStop signals;
        each.stop = &interrupted;
        const dslmatch::MatchResult result = dslmatch::matchSound(target.samples, each);
        signals.holdSignals();
        progress.clear();
        stopped = result.ending == dslmatch::MatchResult::Ending::STOPPED;
        spent += result.seconds;
        const std::vector<std::uint8_t> bytes = dsl::encodeDescription(result.description);
        if (writeResult("match", output, bytes.data(), bytes.size(), out, err) != EXIT_OK) {
            addRow(name, output, nullptr, "cannot be written");
            ++failed;
            continue;
        }
        addRow(name, output, &result, target.warning);
        ++matched;
        char line[160];
        std::snprintf(line, sizeof line, ": distance %.4f after %lld renders in %.1f s (%s)\n", result.distance,
            result.renders, result.seconds, endingText(result.ending));
        out << shown << line;
        out.flush();
    }
    ::close(report);
    const int notReached = static_cast<int>(names.size()) - matched - skipped - failed;
    err << "dsltool match: " << matched << " matched, " << skipped << " skipped (done before; --force matches them again), "
        << failed << " failed" << (notReached > 0 ? ", " + std::to_string(notReached) + " not reached (stopped)" : "")
        << " of " << names.size() << "; report in " << escapeInvisible(reportPath) << "\n";
    return failed > 0 ? EXIT_FILE_FAILED : EXIT_OK;
}

} // namespace

int runMatch(const Invocation& invocation)
{
    std::ostream& out = invocation.out;
    std::ostream& err = invocation.err;
    const std::string& targetPath = invocation.inputs[0];
    if (targetPath == STANDARD_STREAM) {
        return invocation.fail("the target must be a sound file, not standard input");
    }
    auto option = [&invocation](Option which) {
        const auto found = invocation.settings.find(which);
        return found == invocation.settings.end() ? nullptr : &found->second;
    };
    dslmatch::MatchSettings settings;
    settings.seconds = DEFAULT_SECONDS;
    settings.seed = invocation.hasSeed ? invocation.seed : DEFAULT_SEED;
    if (option(Option::SECONDS) != nullptr && option(Option::EVALUATIONS) != nullptr) {
        return invocation.fail(dslmatch::bothLimitsProblem("--"));
    }
    double seconds = 0.0;
    std::uint64_t value = 0;
    if (const std::string* text = option(Option::SECONDS)) {
        const std::string problem = dslmatch::textProblem("seconds", *text, seconds, value);
        if (!problem.empty()) {
            return invocation.fail(problem);
        }
        settings.seconds = seconds;
    }
    if (const std::string* text = option(Option::EVALUATIONS)) {
        const std::string problem = dslmatch::textProblem("evaluations", *text, seconds, value);
        if (!problem.empty()) {
            return invocation.fail(problem);
        }
        settings.evaluations = static_cast<long long>(value);
        settings.seconds = 0.0;
    }
    if (const std::string* text = option(Option::JOBS)) {
        const std::string problem = dslmatch::textProblem("jobs", *text, seconds, value);
        if (!problem.empty()) {
            return invocation.fail(problem);
        }
        settings.threads = static_cast<int>(value);
    }
    if (const std::string* method = option(Option::METHOD)) {
        if (*method == "random-new") {
            settings.method = dslmatch::MatchMethod::RANDOM_NEW;
        } else if (*method == "hill-climb") {
            settings.method = dslmatch::MatchMethod::HILL_CLIMB;
        } else if (*method != "search") {
            return invocation.fail("the method '" + *method + "' is not search, random-new or hill-climb");
        }
    }
    double start = 0.0;
    if (const std::string* given = option(Option::START)) {
        if (!parseStart(*given, start)) {
            return invocation.fail("the start '" + *given + "' is not a number of seconds from 0");
        }
    }
    const std::string* renderPath = option(Option::RENDER);
    // A folder of targets goes into a folder of outputs: one that is there, or that -o
    // names with a slash at its end.
    struct stat targetStatus {};
    struct stat outputStatus {};
    if (invocation.hasOutput && ::stat(targetPath.c_str(), &targetStatus) == 0 && S_ISDIR(targetStatus.st_mode)
        && ((::stat(invocation.output.c_str(), &outputStatus) == 0 && S_ISDIR(outputStatus.st_mode))
            || invocation.output.back() == '/')) {
        if (renderPath != nullptr) {
            return invocation.fail("--render writes one file: a folder's match writes descriptions alone");
        }
        if (const std::string* from = option(Option::FROM)) {
            dsl::Description begin;
            if (!readDescription("match", *from, invocation.in, begin, err)) {
                return EXIT_FILE_FAILED;
            }
            settings.start = begin;
        }
        return runMatchFolder(invocation, settings, start, targetPath, invocation.output, option(Option::FORCE) != nullptr);
    }
    if (option(Option::FORCE) != nullptr) {
        return invocation.fail("--force is for a folder's match (dsltool match DIR -o OUTDIR)");
    }
    const std::string output = invocation.hasOutput ? invocation.output : defaultOutputFor(targetPath);
    if (renderPath != nullptr && (renderPath->empty() || (*renderPath == STANDARD_STREAM && output == STANDARD_STREAM))) {
        return invocation.fail("--render needs a file of its own");
    }
    // Nothing the search writes may land on the recording it aims at, under any name.
    if (sameOutput(targetPath, output)) {
        return invocation.fail("the output " + output + " is the target itself: give -o another file");
    }
    if (renderPath != nullptr && sameOutput(targetPath, *renderPath)) {
        return invocation.fail("--render " + *renderPath + " is the target itself: give another file");
    }
    if (renderPath != nullptr && sameOutput(output, *renderPath)) {
        return invocation.fail("-o and --render name one file: give each its own");
    }
    if (!invocation.hasOutput && sameOutput(targetPath, dsl::renderingNameFor(output))) {
        return invocation.fail("the rendering of " + output + " would be the target itself: give -o another file");
    }
    // Outputs that cannot be written are found now, not after the search.
    for (const std::string* each : {&output, renderPath}) {
        if (each == nullptr) {
            continue;
        }
        std::string problem = cannotWrite(*each);
        if (problem.empty() && each == renderPath) {
            problem = renderingInTheWay(*each);
        }
        if (!problem.empty()) {
            err << "dsltool match: cannot write " << escapeInvisible(*each) << ": " << problem << "; nothing done\n";
            return EXIT_FILE_FAILED;
        }
    }

    const dslmatch::TargetSound target = dslmatch::readTargetFile(targetPath, start);
    if (!target.ok) {
        err << "dsltool match: " << escapeInvisible(targetPath) << ": " << target.problem << "; nothing written\n";
        return EXIT_FILE_FAILED;
    }
    if (!target.warning.empty()) {
        err << "dsltool match: " << escapeInvisible(targetPath) << ": warning: " << target.warning << "\n";
    }
    if (const std::string* from = option(Option::FROM)) {
        dsl::Description begin;
        if (!readDescription("match", *from, invocation.in, begin, err)) {
            return EXIT_FILE_FAILED;
        }
        settings.start = begin;
    }

    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    CProgressLine progress(settings.seconds);
    if (showProgress) {
        settings.onProgress = [&progress](const dslmatch::MatchProgress& now) { progress.show(now); };
    }
    CSignalStop signals;
    settings.stop = &interrupted;
    const dslmatch::MatchResult result = dslmatch::matchSound(target.samples, settings);
    signals.holdSignals();
    progress.clear();

    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(result.description);
    int status = EXIT_OK;
    if (endsWith(output, ".txt")) {
        std::vector<std::string> problems;
        const std::string text = CTextWriter().write(result.description,
            {"matched to " + escapeName(targetPath) + " by dsltool match"}, problems);
        status = writeResult("match", output, text.data(), text.size(), out, err);
    } else {
        status = writeResult("match", output, bytes.data(), bytes.size(), out, err);
    }
    if (status == EXIT_OK && renderPath != nullptr) {
        CRendering rendering;
        if (!rendering.renderWav(bytes)) {
            err << "dsltool match: cannot render the result; " << escapeInvisible(*renderPath) << " not written\n";
            status = EXIT_FILE_FAILED;
        } else {
            status = writeRenderingResult("match", *renderPath, rendering.getWav(), out, err);
        }
    }
    char report[160];
    std::snprintf(report, sizeof report, "distance %.4f after %lld renders in %.1f s (%s)\n", result.distance,
        result.renders, result.seconds, endingText(result.ending));
    (output == STANDARD_STREAM || (renderPath != nullptr && *renderPath == STANDARD_STREAM) ? err : out) << report;
    // The report stays the one line of standard output that scripts read; what it means
    // and what to do next are for the person, on standard error beside the progress line.
    if (status == EXIT_OK) {
        std::string wrote = "wrote " + escapeInvisible(displayOutputName(output));
        if (renderPath != nullptr) {
            wrote += " and its rendering " + escapeInvisible(displayOutputName(*renderPath));
        }
        err << wrote << ": " << verdictOf(result.distance) << "\n";
        if (renderPath != nullptr && *renderPath != STANDARD_STREAM) {
            err << "listen: aplay " << escapeInvisible(shellWord(*renderPath)) << "\n";
        } else if (output != STANDARD_STREAM) {
            err << "listen: dsltool render " << escapeInvisible(shellWord(output)) << " && aplay "
                 << escapeInvisible(shellWord(dsl::renderingNameFor(output))) << "\n";
        }
    }
    return status;
}

int runCompare(const Invocation& invocation)
{
    dslmatch::CRenderScorer scorer;
    dslmatch::SoundProfile profiles[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& path = invocation.inputs[static_cast<std::size_t>(i)];
        // A name every command reads as a description is one (.dsl binary, .txt text); any
        // other file is a sound when the target reader takes it, else the text of a
        // description when it is one, else neither. Standard input is a description.
        InputDescription input;
        if (namesDescription(path)) {
            if (!dsltool::readDescription("compare", path, invocation.in, "nothing compared", invocation.err, input)) {
                return EXIT_FILE_FAILED;
            }
        } else {
            const dslmatch::TargetSound sound = dslmatch::readTargetFile(path);
            if (sound.ok || sound.silent) {
                profiles[i] = scorer.profileOf(sound.samples);
                continue;
            }
            input.name = displayName(path);
            std::string problem;
            if (!readInput(path, invocation.in, input.contents, problem)) {
                invocation.err << "dsltool compare: cannot read " << escapeInvisible(displayName(path)) << ": " << problem
                               << "\n";
                return EXIT_FILE_FAILED;
            }
            if (formOf(path, input.contents) != DescriptionForm::TEXT) {
                invocation.err << "dsltool compare: " << escapeInvisible(displayName(path))
                               << ": neither a sound nor a description (as a sound: " << sound.problem
                               << "; a binary description is read from a name ending in .dsl)\n";
                return EXIT_FILE_FAILED;
            }
            if (!takeDescription("compare", path, "nothing compared", invocation.err, input)) {
                return EXIT_FILE_FAILED;
            }
        }
        if (path == STANDARD_STREAM && input.contents.empty()) {
            invocation.err << "dsltool compare: " << STANDARD_INPUT_NAME
                           << ": empty, neither a sound nor a description\n";
            return EXIT_FILE_FAILED;
        }
        profiles[i] = scorer.profileOf(dsl::decodeDescription(input.bytes.data(), input.bytes.size()).description);
    }
    char line[32];
    std::snprintf(line, sizeof line, "%.4f\n", dslmatch::spectralDistance(profiles[0], profiles[1]));
    invocation.out << line;
    return EXIT_OK;
}

} // namespace dsltool
