#include "tool/match_commands.h"

#include "description/binary_codec.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/spectral_distance.h"
#include "match/target_sound.h"
#include "text/diagnostics.h"
#include "text/text_writer.h"
#include "tool/command_support.h"
#include "tool/rendering.h"
#include "tool/tool_commands.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

namespace dsltool {

namespace {

constexpr double DEFAULT_SECONDS = 30.0;
constexpr int MOST_THREADS = 1024;
// The progress line is redrawn at most this often.
constexpr double PROGRESS_INTERVAL = 0.2;

const char* const MATCH_HELP =
    "Usage: dsltool match TARGET [-o OUT] [--seconds S | --evaluations N] [--seed N] [-j N]\n"
    "                    [--from FILE] [--render OUT.wav]\n"
    "Searches for the description whose rendering sounds nearest the sound file TARGET (WAV,\n"
    "FLAC, Ogg, AIFF, ... at any rate and channel count; mixed to mono, resampled to 44100\n"
    "Hz, cut to its first second or padded with silence) and writes it. Prints the distance\n"
    "reached (0..1, as 'dsltool compare' measures it) and the renders it took. Ctrl-C stops\n"
    "the search and writes the best description found so far.\n"
    "\n"
    "  -o, --output OUT     where to write it: its text when OUT ends in .txt, '-' for\n"
    "                       standard output; by default TARGET's name ending in .dsl\n"
    "  --seconds S          search for S seconds (default 30)\n"
    "  --evaluations N      search for N renders instead: with the same TARGET and seed the\n"
    "                       result is the same on every run, whatever -j is\n"
    "  --seed N             a whole number from 0 to 18446744073709551615 (default 1)\n"
    "  -j, --jobs N         render on N threads (default: every core)\n"
    "  --from FILE          start from this description too (binary or text)\n"
    "  --render OUT.wav     also write the rendering of the result\n"
    "  --method M           search (default), or a baseline to compare it with: random-new\n"
    "                       (the best of invented sounds) or hill-climb (random nudges)\n";

const char* const COMPARE_HELP =
    "Usage: dsltool compare A B\n"
    "Prints the distance between two sounds, each a sound file or a description (binary or\n"
    "text): from 0 (the same band levels everywhere) to 1 (one is silent wherever the other\n"
    "is heard). It is the distance 'dsltool match' minimises; docs/matching.md gives its\n"
    "formula.\n";

std::atomic<bool> interrupted{false};

extern "C" void stopOnInterrupt(int)
{
    interrupted.store(true);
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

struct MatchArguments {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options; // by long name
    bool help = false;
};

// "--name VALUE", "--name=VALUE" and the short forms -o and -j; "--" ends the options.
std::string parseMatchArguments(const std::vector<std::string>& arguments, const std::vector<std::string>& names,
    MatchArguments& parsed)
{
    const std::map<std::string, std::string> shortNames = {{"-o", "--output"}, {"-j", "--jobs"}};
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            parsed.positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const std::string::size_type equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        }
        const auto shortName = shortNames.find(argument);
        const std::string name = shortName != shortNames.end() ? shortName->second : argument;
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            return "unknown option '" + escapeInvisible(argument) + "'";
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                return "'" + argument + "' needs a value";
            }
            value = arguments[++i];
        }
        if (parsed.options.count(name) != 0) {
            return "'" + name + "' given twice";
        }
        parsed.options[name] = value;
    }
    return "";
}

bool parseWhole(const std::string& text, std::uint64_t largest, std::uint64_t& value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed > largest) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseSeconds(const std::string& text, double& seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && seconds > 0.0 && seconds <= 1e7;
}

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string withExtension(const std::string& path, const std::string& extension)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

// A description from a file, binary or text; false (reported) when it cannot be read.
bool readDescription(const char* command, const std::string& path, std::istream& in, dsl::Description& description,
    std::ostream& err)
{
    std::string contents;
    std::string problem;
    if (!readInput(path, in, contents, problem)) {
        err << "dsltool " << command << ": cannot read " << escapeInvisible(displayName(path)) << ": " << problem << "\n";
        return false;
    }
    std::vector<std::uint8_t> bytes = bytesOf(contents);
    if (looksLikeText(contents) && !buildText(command, displayName(path), contents, bytes, "nothing done", err)) {
        return false;
    }
    description = dsl::decodeDescription(bytes.data(), bytes.size()).description;
    return true;
}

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
            std::snprintf(line, sizeof line, "\r%lld renders, best distance %.4f, %.0f s left   ", progress.renders,
                progress.distance, std::max(0.0, seconds - progress.seconds));
        } else {
            std::snprintf(line, sizeof line, "\r%lld renders, best distance %.4f, %.0f s   ", progress.renders,
                progress.distance, progress.seconds);
        }
        std::cerr << line << std::flush;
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

} // namespace

int runMatch(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
{
    const Usage usage{"match", err};
    MatchArguments parsed;
    const std::string problem = parseMatchArguments(arguments,
        {"--output", "--seconds", "--evaluations", "--seed", "--jobs", "--from", "--render", "--method"}, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << MATCH_HELP;
        return EXIT_OK;
    }
    if (parsed.positionals.size() != 1) {
        return usage.fail(parsed.positionals.empty() ? "which sound? (dsltool match TARGET -o OUT.dsl)" : "one sound at a time");
    }
    const std::string& targetPath = parsed.positionals[0];
    if (targetPath == "-") {
        return usage.fail("the target must be a sound file, not standard input");
    }
    auto option = [&parsed](const char* name) {
        const auto found = parsed.options.find(name);
        return found == parsed.options.end() ? nullptr : &found->second;
    };
    dslmatch::MatchSettings settings;
    settings.seconds = DEFAULT_SECONDS;
    if (option("--seconds") != nullptr && option("--evaluations") != nullptr) {
        return usage.fail("--seconds and --evaluations are two ways to end the search: give one");
    }
    if (const std::string* seconds = option("--seconds")) {
        if (!parseSeconds(*seconds, settings.seconds)) {
            return usage.fail("the seconds '" + escapeInvisible(*seconds) + "' are not a positive number");
        }
    }
    if (const std::string* evaluations = option("--evaluations")) {
        std::uint64_t value = 0;
        if (!parseWhole(*evaluations, 1ULL << 50, value) || value == 0) {
            return usage.fail("the evaluations '" + escapeInvisible(*evaluations) + "' are not a whole number from 1");
        }
        settings.evaluations = static_cast<long long>(value);
        settings.seconds = 0.0;
    }
    if (const std::string* seed = option("--seed")) {
        if (!parseWhole(*seed, UINT64_MAX, settings.seed)) {
            return usage.fail("the seed '" + escapeInvisible(*seed) + "' is not a whole number from 0 to 18446744073709551615");
        }
    }
    if (const std::string* jobs = option("--jobs")) {
        std::uint64_t value = 0;
        if (!parseWhole(*jobs, MOST_THREADS, value) || value == 0) {
            return usage.fail("the jobs '" + escapeInvisible(*jobs) + "' are not a whole number from 1 to 1024");
        }
        settings.threads = static_cast<int>(value);
    }
    if (const std::string* method = option("--method")) {
        if (*method == "random-new") {
            settings.method = dslmatch::MatchMethod::RANDOM_NEW;
        } else if (*method == "hill-climb") {
            settings.method = dslmatch::MatchMethod::HILL_CLIMB;
        } else if (*method != "search") {
            return usage.fail("the method '" + escapeInvisible(*method) + "' is not search, random-new or hill-climb");
        }
    }
    const std::string output = option("--output") != nullptr ? *option("--output") : withExtension(targetPath, ".dsl");
    if (output.empty()) {
        return usage.fail("where to? (-o OUT.dsl)");
    }
    const std::string* renderPath = option("--render");
    if (renderPath != nullptr && (renderPath->empty() || (*renderPath == "-" && output == "-"))) {
        return usage.fail("--render needs a file of its own");
    }

    const dslmatch::TargetSound target = dslmatch::readTargetFile(targetPath);
    if (!target.ok) {
        err << "dsltool match: " << escapeInvisible(targetPath) << ": " << target.problem << "; nothing written\n";
        return EXIT_FILE_FAILED;
    }
    if (!target.warning.empty()) {
        err << "dsltool match: " << escapeInvisible(targetPath) << ": warning: " << target.warning << "\n";
    }
    if (const std::string* from = option("--from")) {
        dsl::Description start;
        if (!readDescription("match", *from, in, start, err)) {
            return EXIT_FILE_FAILED;
        }
        settings.start = start;
    }

    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    CProgressLine progress(settings.seconds);
    if (showProgress) {
        settings.onProgress = [&progress](const dslmatch::MatchProgress& now) { progress.show(now); };
    }
    interrupted.store(false);
    settings.stop = &interrupted;
    void (*previousHandler)(int) = std::signal(SIGINT, stopOnInterrupt);
    const dslmatch::MatchResult result = dslmatch::matchSound(target.samples, settings);
    std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler);
    progress.clear();

    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(result.description);
    int status = EXIT_OK;
    if (endsWith(output, ".txt")) {
        std::vector<std::string> problems;
        const std::string text = CTextWriter().write(result.description,
            {"matched to " + targetPath + " by dsltool match"}, problems);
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
            status = writeResult("match", *renderPath, rendering.getWav().data(), rendering.getWav().size(), out, err);
        }
    }
    char report[160];
    std::snprintf(report, sizeof report, "distance %.4f after %lld renders in %.1f s (%s)\n", result.distance,
        result.renders, result.seconds, endingText(result.ending));
    (output == "-" || (renderPath != nullptr && *renderPath == "-") ? err : out) << report;
    return status;
}

int runCompare(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err)
{
    const Usage usage{"compare", err};
    MatchArguments parsed;
    const std::string problem = parseMatchArguments(arguments, {}, parsed);
    if (!problem.empty()) {
        return usage.fail(problem);
    }
    if (parsed.help) {
        out << COMPARE_HELP;
        return EXIT_OK;
    }
    if (parsed.positionals.size() != 2) {
        return usage.fail("two sounds to compare (dsltool compare A B)");
    }
    dslmatch::CRenderScorer scorer;
    dslmatch::SoundProfile profiles[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& path = parsed.positionals[static_cast<std::size_t>(i)];
        // A sound file is what libsndfile reads; anything else is a description.
        const dslmatch::TargetSound sound = path == "-" ? dslmatch::TargetSound{} : dslmatch::readTargetFile(path);
        if (sound.ok || sound.silent) {
            profiles[i] = scorer.profileOf(sound.samples);
            continue;
        }
        dsl::Description description;
        if (!readDescription("compare", path, in, description, err)) {
            return EXIT_FILE_FAILED;
        }
        profiles[i] = scorer.profileOf(description);
    }
    char line[32];
    std::snprintf(line, sizeof line, "%.4f\n", dslmatch::spectralDistance(profiles[0], profiles[1]));
    out << line;
    return EXIT_OK;
}

} // namespace dsltool
