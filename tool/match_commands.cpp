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
#include <map>
#include <mutex>
#include <string>
#include <thread>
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

// How many results of a folder's match are being written at this moment.
std::atomic<int> resultsWriting{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// A folder's match: the first signal stops every search; a second ends the program at
// once, or, while a result is being written, once it is written.
extern "C" void stopFolderOnSignal(int signal)
{
    if (!interrupted.exchange(true)) {
        return;
    }
    if (resultsWriting.load() > 0) {
        heldSignal = signal;
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Marks a folder's result as being written while it lives; a second signal that came
// meanwhile ends the program once no result is being written.
class CResultWriting {
public:
    CResultWriting() { ++resultsWriting; }
    CResultWriting(const CResultWriting&) = delete;
    CResultWriting& operator=(const CResultWriting&) = delete;
    ~CResultWriting()
    {
        if (--resultsWriting == 0 && heldSignal != 0) {
            std::signal(heldSignal, SIG_DFL);
            std::raise(heldSignal);
        }
    }
};

// Stops the search on the stopping signals while it lives. Once the search is over,
// holdSignals() makes them wait while the results are written, so that no file is left
// half made; the destructor puts the earlier handlers back, and a signal that came
// meanwhile then acts as it would have.
class CSignalStop {
public:
    explicit CSignalStop(void (*onSignal)(int) = stopOnSignal)
    {
        interrupted.store(false);
        heldSignal = 0;
        for (std::size_t i = 0; i < std::size(STOPPING_SIGNALS); ++i) {
            handle(STOPPING_SIGNALS[i], onSignal, &previous[i]);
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
// and its `mutate --amount 0.02` are 0.1152 apart (median), a search reaches 0.0253 on
// rendered sounds and 0.1943 on recordings (all 43 below 0.35) in 30 s, and the best of
// as many random invented sounds 0.5992 on the recordings.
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
// and the time left.
class CProgressLine {
public:
    explicit CProgressLine(double seconds) : seconds(seconds) {}

    void show(const dslmatch::MatchProgress& progress)
    {
        if (progress.seconds < shownAt + PROGRESS_INTERVAL) {
            return;
        }
        shownAt = progress.seconds;
        char line[160];
        if (seconds > 0.0) {
            std::snprintf(line, sizeof line, "%lld renders, best distance %.4f, %.0f s left   ", progress.renders,
                progress.distance, std::max(0.0, seconds - progress.seconds));
        } else {
            std::snprintf(line, sizeof line, "%lld renders, best distance %.4f, %.0f s   ", progress.renders,
                progress.distance, progress.seconds);
        }
        std::cerr << "\r" << line << std::flush;
        drawn = true;
    }

    void clear()
    {
        if (drawn) {
            std::cerr << "\r" << std::string(72, ' ') << "\r" << std::flush;
        }
    }

private:
    double seconds;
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

// The report a folder's match keeps beside its outputs, one row appended as each target
// ends. Its columns, in order; the header is their names joined by commas.
constexpr const char* REPORT_NAME = "match-report.csv";
enum ReportColumn : std::size_t { TARGET, OUTPUT, DISTANCE, RENDERS, SECONDS, ENDING, OPTIONS, WARNINGS, PROBLEM, COLUMNS };
constexpr const char* REPORT_COLUMNS[COLUMNS] = {
    "target", "output", "distance", "renders", "seconds", "ending", "options", "warnings", "problem"};
// The ending of a target that gave no result.
constexpr const char* ENDING_FAILED = "failed";

std::string reportHeader()
{
    std::string header;
    for (const char* column : REPORT_COLUMNS) {
        header += (header.empty() ? "" : ",") + std::string(column);
    }
    return header + "\n";
}

// The target's warnings (one a line), each on a line of its own after who they are about.
void printWarnings(std::ostream& err, const std::string& about, const std::string& warnings)
{
    std::size_t from = 0;
    while (from < warnings.size()) {
        const std::size_t end = std::min(warnings.find('\n', from), warnings.size());
        err << "dsltool match: " << about << ": warning: " << warnings.substr(from, end - from) << "\n";
        from = end + 1;
    }
}

// The warnings' lines as one field, "; " between them.
std::string oneLine(std::string warnings)
{
    for (std::size_t at = warnings.find('\n'); at != std::string::npos; at = warnings.find('\n', at)) {
        warnings.replace(at, 1, "; ");
    }
    return warnings;
}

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

// The records of a CSV text, fields unquoted as csvField quotes them. A last record
// without its line break (a row cut short) is left out.
std::vector<std::vector<std::string>> csvRecords(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n') {
            if (!field.empty() && field.back() == '\r') {
                field.pop_back();
            }
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return records;
}

// The options that decide a target's result, as the report records them: a row is taken
// as done only under the same text.
std::string optionsText(const dslmatch::MatchSettings& settings, double start)
{
    char text[96];
    if (settings.evaluations > 0) {
        std::snprintf(text, sizeof text, "evaluations=%lld seed=%llu", settings.evaluations,
            static_cast<unsigned long long>(settings.seed));
    } else {
        std::snprintf(text, sizeof text, "seconds=%g seed=%llu", settings.seconds,
            static_cast<unsigned long long>(settings.seed));
    }
    std::string options = text;
    if (start != 0.0) {
        std::snprintf(text, sizeof text, " start=%g", start);
        options += text;
    }
    return options;
}

// One target of a folder's match: key names it in the report (its name in the folder, or
// the path given), name is the file's own name.
struct FolderTarget {
    std::string key;
    std::string path;
    std::string name;
};

// Whether a file's name makes it a target of a folder's match: hidden files, descriptions
// (.dsl, .txt) and the report are none.
bool namesTarget(const std::string& name)
{
    return !name.empty() && name[0] != '.' && !namesDescription(name) && name != REPORT_NAME;
}

bool isRegularFile(const std::string& path)
{
    struct stat information {};
    return ::stat(path.c_str(), &information) == 0 && S_ISREG(information.st_mode);
}

// The sound files of a folder, in byte order of their names: its regular files that
// namesTarget takes. Empty when the folder cannot be read.
std::vector<FolderTarget> targetsIn(const std::string& folder)
{
    std::vector<FolderTarget> targets;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return targets;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (namesTarget(name) && isRegularFile(folder + "/" + name)) {
            targets.push_back({name, folder + "/" + name, name});
        }
    }
    ::closedir(listing);
    std::sort(targets.begin(), targets.end(),
        [](const FolderTarget& a, const FolderTarget& b) { return a.name < b.name; });
    return targets;
}

// The files given as targets, by the same rules as a folder's, in byte order of their
// names (then of their paths). One that is not there stays, to be reported.
std::vector<FolderTarget> targetsGiven(const std::vector<std::string>& paths)
{
    std::vector<FolderTarget> targets;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        struct stat information {};
        if (namesTarget(name) && (::stat(path.c_str(), &information) != 0 || !S_ISDIR(information.st_mode))) {
            targets.push_back({path, path, name});
        }
    }
    std::sort(targets.begin(), targets.end(), [](const FolderTarget& a, const FolderTarget& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    return targets;
}

// The progress line of a folder's match on a terminal: targets done of all, and the time
// left. With one target at a time it shows that target's search as a single match does;
// with several it shows how many run, and the time left from the pace so far (or from
// --seconds), as an estimate.
class CFolderProgress {
public:
    CFolderProgress(bool shown, std::size_t total, int atOnce, double seconds)
        : shown(shown), total(total), atOnce(atOnce), seconds(seconds), began(std::chrono::steady_clock::now())
    {
    }

    // A target was taken from the list (started, skipped or refused).
    void taken() { ++started; }
    // A target's search ended, or it was skipped or refused (searched: whether it took time).
    void ended(bool searched)
    {
        ++done;
        if (searched) {
            ++searchedDone;
        }
    }

    // Called with the lock held, from the thread whose search progressed.
    void show(const std::string& target, const dslmatch::MatchProgress& progress)
    {
        const double now = elapsed();
        if (!shown || now < shownAt + PROGRESS_INTERVAL) {
            return;
        }
        shownAt = now;
        const double notStarted = static_cast<double>(total - started);
        const double running = static_cast<double>(started - done);
        char line[200];
        if (atOnce == 1) {
            double left = -1.0;
            if (seconds > 0.0) {
                left = std::max(0.0, seconds - progress.seconds) + seconds * notStarted;
            } else if (searchedDone > 0) {
                left = now / static_cast<double>(searchedDone) * notStarted;
            }
            std::snprintf(line, sizeof line, "[%zu/%zu] %s: %lld renders, best distance %.4f, ", done, total,
                target.c_str(), progress.renders, progress.distance);
            draw(line + timeLeft(left));
            return;
        }
        double left = -1.0;
        if (seconds > 0.0) {
            left = (notStarted + running) * seconds / atOnce;
        } else if (searchedDone > 0) {
            left = now / static_cast<double>(searchedDone) * (notStarted + running * 0.5);
        }
        std::snprintf(line, sizeof line, "[%zu/%zu] %.0f matching at once, ", done, total, running);
        draw(line + timeLeft(left));
    }

    void clear()
    {
        if (drawn) {
            std::cerr << "\r" << std::string(width, ' ') << "\r" << std::flush;
            drawn = false;
        }
    }

private:
    static std::string timeLeft(double left)
    {
        if (left < 0.0) {
            return "time left known once one ends";
        }
        char text[48];
        std::snprintf(text, sizeof text, "about %.0f s left", left);
        return text;
    }

    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }

    void draw(const std::string& line)
    {
        std::cerr << "\r" << line << (line.size() < width ? std::string(width - line.size(), ' ') : "") << std::flush;
        width = std::max(width, line.size());
        drawn = true;
    }

    bool shown;
    std::size_t total;
    int atOnce;
    double seconds;
    std::chrono::steady_clock::time_point began;
    std::size_t started = 0;
    std::size_t done = 0;
    std::size_t searchedDone = 0;
    double shownAt = -1.0;
    std::size_t width = 0;
    bool drawn = false;
};

// The whole report, of any size (a large library's outgrows the limit of other inputs);
// empty when there is none yet. False, errno set, when it is there but cannot be read.
bool readReport(const std::string& path, std::string& text)
{
    text.clear();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return errno == ENOENT;
    }
    char block[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(file, block, sizeof block)) > 0) {
        text.append(block, static_cast<std::size_t>(got));
    }
    const int problem = errno;
    ::close(file);
    errno = problem;
    return got == 0;
}

using ReportRows = std::map<std::string, std::vector<std::string>>;

// The last row of each target in a report's text, by its key; rows of another header are none.
ReportRows lastRows(const std::string& text)
{
    ReportRows rows;
    if (text.compare(0, reportHeader().size(), reportHeader()) != 0) {
        return rows;
    }
    for (const std::vector<std::string>& record : csvRecords(text.substr(reportHeader().size()))) {
        if (record.size() == COLUMNS) {
            rows[record[TARGET]] = record;
        }
    }
    return rows;
}

// Where a folder's match puts its results, and how it runs.
struct FolderPlan {
    std::string outputFolder;
    bool force = false;
    bool render = false;
    int atOnce = 0; // targets matched at once; 0: as many as the threads
};

// Every target matched to outputFolder/NAME.dsl (and NAME.wav when rendering), with the
// settings of a single match for each: the same bytes as a match of that target alone.
// plan.atOnce targets are matched at once, the threads shared among them. A target
// recorded as done under the same options, whose outputs are there, is skipped unless
// forced; one that fails is reported and the rest go on; a stopping signal keeps what is
// finished and writes each running target's best so far.
int runMatchFolder(const Invocation& invocation, dslmatch::MatchSettings settings, double start,
    const std::vector<FolderTarget>& targets, const std::string& sourceFolder, FolderPlan plan)
{
    std::ostream& out = invocation.out;
    std::ostream& err = invocation.err;
    std::string& outputFolder = plan.outputFolder;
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
    if (!sourceFolder.empty() && sameOutput(sourceFolder, outputFolder)) {
        return invocation.fail("-o " + outputFolder + " is the folder of the targets: give -o another folder");
    }
    const std::string reportPath = outputFolder + "/" + REPORT_NAME;
    const std::string problem = cannotWrite(reportPath);
    if (!problem.empty()) {
        err << "dsltool match: cannot write " << escapeInvisible(reportPath) << ": " << problem << "; nothing done\n";
        return EXIT_FILE_FAILED;
    }
    if (targets.empty()) {
        err << "dsltool match: " << escapeInvisible(sourceFolder.empty() ? std::string("the files given") : sourceFolder)
            << ": no sound files in it; nothing done\n";
        return EXIT_FILE_FAILED;
    }
    // A report of another header (an older dsltool's) is kept aside, and a new one begun.
    const std::string header = reportHeader();
    std::string before;
    if (!readReport(reportPath, before)) {
        err << "dsltool match: cannot read " << escapeInvisible(reportPath) << ": " << std::strerror(errno)
            << "; nothing done\n";
        return EXIT_FILE_FAILED;
    }
    if (!before.empty() && before.compare(0, header.size(), header) != 0) {
        const std::string aside = reportPath + ".old";
        if (::rename(reportPath.c_str(), aside.c_str()) != 0) {
            err << "dsltool match: cannot move the earlier report aside to " << escapeInvisible(aside) << ": "
                << std::strerror(errno) << "; nothing done\n";
            return EXIT_FILE_FAILED;
        }
        err << "dsltool match: the earlier report, of other columns, is now " << escapeInvisible(aside) << "\n";
        before.clear();
    }
    const ReportRows done = plan.force ? ReportRows() : lastRows(before);
    const int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    const std::string opening = before.empty() ? header : before.back() != '\n' ? "\n" : "";
    if (report < 0 || (!opening.empty() && ::write(report, opening.data(), opening.size()) < 0)) {
        err << "dsltool match: cannot write " << escapeInvisible(reportPath) << ": " << std::strerror(errno)
            << "; nothing done\n";
        if (report >= 0) {
            ::close(report);
        }
        return EXIT_FILE_FAILED;
    }
    const std::string options = optionsText(settings, start);
    std::mutex lock; // over the report, the counts, the progress line and out and err
    // One row, written with one call as the target ends, so that a stop keeps every row whole.
    const auto addRow = [&](const FolderTarget& target, const std::string& output, const dslmatch::MatchResult* result,
                            const std::string& warnings, const std::string& why) {
        // The output by its name in the report's folder, so that the folder can be moved.
        std::string row = csvField(target.key) + "," + csvField(output.substr(output.rfind('/') + 1)) + ",";
        if (result != nullptr) {
            char figures[96];
            std::snprintf(figures, sizeof figures, "%.4f,%lld,%.1f,%s", result->distance, result->renders,
                result->seconds, endingText(result->ending));
            row += figures;
        } else {
            row += ",,," + std::string(ENDING_FAILED);
        }
        row += "," + csvField(options) + "," + csvField(oneLine(warnings)) + "," + csvField(why) + "\n";
        if (::write(report, row.data(), row.size()) != static_cast<ssize_t>(row.size())) {
            err << "dsltool match: cannot write " << escapeInvisible(reportPath) << ": " << std::strerror(errno) << "\n";
        }
    };

    const int threads = settings.threads > 0 ? settings.threads
                                             : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The targets to match, in order; an earlier target's NAME, and what is done, are
    // settled first.
    struct Job {
        const FolderTarget* target;
        std::string output;
        std::string rendering;
    };
    std::vector<Job> jobs;
    std::vector<std::string> stems;
    int matched = 0;
    int skipped = 0;
    int failed = 0;
    for (const FolderTarget& target : targets) {
        const std::string stem = dsl::stemOf(target.name);
        Job job{&target, outputFolder + "/" + stem + ".dsl", plan.render ? outputFolder + "/" + stem + ".wav" : ""};
        const std::string shown = escapeInvisible(target.key);
        std::string why;
        if (std::find(stems.begin(), stems.end(), stem) != stems.end()) {
            why = "its output " + stem + ".dsl is an earlier target's";
        } else if (sameOutput(target.path, job.output)) {
            why = "its output " + stem + ".dsl is the target itself";
        } else if (sameOutput(target.path, dsl::renderingNameFor(job.output))) {
            // With --render, or from dslrender -C OUTDIR later.
            why = "the rendering " + stem + ".wav of its output would be the target itself";
        }
        if (!why.empty()) {
            err << "dsltool match: " << shown << ": " << why << "; not matched\n";
            addRow(target, job.output, nullptr, "", why);
            ++failed;
            continue;
        }
        stems.push_back(stem);
        const auto row = done.find(target.key);
        if (row != done.end() && row->second[OPTIONS] == options && row->second[ENDING] != ENDING_FAILED
            && row->second[ENDING] != endingText(dslmatch::MatchResult::Ending::STOPPED) && isRegularFile(job.output)
            && (!plan.render || isRegularFile(job.rendering))) {
            ++skipped;
            continue;
        }
        jobs.push_back(std::move(job));
    }

    const int atOnce = std::max(1, std::min(plan.atOnce > 0 ? plan.atOnce : threads, static_cast<int>(jobs.size())));
    settings.threads = std::max(1, threads / atOnce);
    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    CFolderProgress progress(showProgress, jobs.size(), atOnce, settings.seconds);
    std::size_t next = 0;
    const auto matchTargets = [&] {
        for (;;) {
            std::unique_lock<std::mutex> held(lock);
            if (next == jobs.size() || interrupted.load()) {
                return;
            }
            const Job& job = jobs[next++];
            progress.taken();
            held.unlock();
            const std::string shown = escapeInvisible(job.target->key);
            const dslmatch::TargetSound target = dslmatch::readTargetFile(job.target->path, start);
            if (!target.ok) {
                held.lock();
                progress.clear();
                err << "dsltool match: " << shown << ": " << target.problem << "; not matched\n";
                addRow(*job.target, job.output, nullptr, "", target.problem);
                ++failed;
                progress.ended(false);
                continue;
            }
            if (!target.warning.empty()) {
                held.lock();
                progress.clear();
                printWarnings(err, shown, target.warning);
                held.unlock();
            }
            dslmatch::MatchSettings each = settings;
            if (showProgress) {
                each.onProgress = [&](const dslmatch::MatchProgress& now) {
                    const std::lock_guard<std::mutex> guard(lock);
                    progress.show(shown, now);
                };
            }
            each.stop = &interrupted;
            const dslmatch::MatchResult result = dslmatch::matchSound(target.samples, each);
            const std::vector<std::uint8_t> bytes = dsl::encodeDescription(result.description);
            CRendering rendering;
            const bool rendered = !plan.render || rendering.renderWav(bytes);
            held.lock();
            const CResultWriting writing;
            progress.clear();
            progress.ended(true);
            if (writeResult("match", job.output, bytes.data(), bytes.size(), out, err) != EXIT_OK) {
                addRow(*job.target, job.output, nullptr, target.warning, "cannot be written");
                ++failed;
                continue;
            }
            if (!rendered) {
                err << "dsltool match: " << shown << ": cannot render the result; " << escapeInvisible(job.rendering)
                    << " not written\n";
            }
            if (!rendered
                || (plan.render && writeRenderingResult("match", job.rendering, rendering.getWav(), out, err) != EXIT_OK)) {
                addRow(*job.target, job.output, nullptr, target.warning, "its rendering cannot be written");
                ++failed;
                continue;
            }
            addRow(*job.target, job.output, &result, target.warning, "");
            ++matched;
            char line[160];
            std::snprintf(line, sizeof line, ": distance %.4f after %lld renders in %.1f s (%s)\n", result.distance,
                result.renders, result.seconds, endingText(result.ending));
            out << shown << line;
            out.flush();
        }
    };
    {
        CSignalStop signals(stopFolderOnSignal);
        std::vector<std::thread> workers;
        for (int i = 1; i < atOnce; ++i) {
            workers.emplace_back(matchTargets);
        }
        matchTargets();
        for (std::thread& worker : workers) {
            worker.join();
        }
        signals.holdSignals();
        ::close(report);
        const bool stopped = interrupted.load();
        const int notReached = static_cast<int>(targets.size()) - matched - skipped - failed;
        err << "dsltool match: " << matched << " matched, " << skipped
            << " skipped (done before; --force matches them again), " << failed << " failed"
            << (notReached > 0 ? ", " + std::to_string(notReached) + " not reached" : "")
            << (stopped ? " (stopped; run it again to go on)" : "") << " of " << targets.size() << "; report in "
            << escapeInvisible(reportPath) << "\n";
        return failed > 0 || stopped ? EXIT_FILE_FAILED : EXIT_OK;
    }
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
        std::uint64_t unused = 0;
        const std::string problem = dslmatch::textProblem("start", *given, start, unused);
        if (!problem.empty()) {
            return invocation.fail(problem);
        }
    }
    const std::string* renderPath = option(Option::RENDER);
    // A folder of targets, or several files, go into a folder of outputs: one that is
    // there, or that -o names with a slash at its end.
    struct stat targetStatus {};
    struct stat outputStatus {};
    const bool folderGiven = invocation.inputs.size() == 1 && ::stat(targetPath.c_str(), &targetStatus) == 0
        && S_ISDIR(targetStatus.st_mode);
    const bool intoFolder = invocation.hasOutput
        && ((::stat(invocation.output.c_str(), &outputStatus) == 0 && S_ISDIR(outputStatus.st_mode))
            || invocation.output.back() == '/');
    if (invocation.inputs.size() > 1 && !intoFolder) {
        return invocation.fail("several targets go into a folder: give -o OUTDIR/");
    }
    if ((folderGiven || invocation.inputs.size() > 1) && intoFolder) {
        FolderPlan plan;
        plan.outputFolder = invocation.output;
        plan.force = option(Option::FORCE) != nullptr;
        if (renderPath != nullptr) {
            if (!renderPath->empty()) {
                return invocation.fail("with several targets --render takes no file: each rendering is OUTDIR/NAME.wav");
            }
            plan.render = true;
        }
        if (const std::string* atOnce = option(Option::AT_ONCE)) {
            // As many at once as -j may give threads, by the same rule for its text.
            double unused = 0.0;
            std::uint64_t value = 0;
            if (!dslmatch::textProblem("jobs", *atOnce, unused, value).empty()) {
                return invocation.fail("the --at-once '" + *atOnce + "' is not a whole number from 1 to "
                    + std::to_string(dslmatch::MOST_THREADS));
            }
            plan.atOnce = static_cast<int>(value);
        }
        if (const std::string* from = option(Option::FROM)) {
            dsl::Description begin;
            if (!readDescription("match", *from, invocation.in, begin, err)) {
                return EXIT_FILE_FAILED;
            }
            settings.start = begin;
        }
        return folderGiven ? runMatchFolder(invocation, settings, start, targetsIn(targetPath), targetPath, plan)
                           : runMatchFolder(invocation, settings, start, targetsGiven(invocation.inputs), "", plan);
    }
    if (option(Option::AT_ONCE) != nullptr) {
        return invocation.fail("--at-once is for several targets (dsltool match DIR -o OUTDIR)");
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
        printWarnings(err, escapeInvisible(targetPath), target.warning);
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
