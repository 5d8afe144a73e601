#include "tool/match_commands.h"

#include "description/binary_codec.h"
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

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace dsltool {

namespace {

constexpr double DEFAULT_SECONDS = 30.0;
constexpr std::uint64_t DEFAULT_SEED = 1;
// The progress line is redrawn at most this often.
constexpr double PROGRESS_INTERVAL = 0.2;

std::atomic<bool> interrupted{false};

extern "C" void stopOnInterrupt(int)
{
    interrupted.store(true);
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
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
    const std::string output = invocation.hasOutput ? invocation.output : withExtension(targetPath, ".dsl");
    const std::string* renderPath = option(Option::RENDER);
    if (renderPath != nullptr && (renderPath->empty() || (*renderPath == STANDARD_STREAM && output == STANDARD_STREAM))) {
        return invocation.fail("--render needs a file of its own");
    }

    const dslmatch::TargetSound target = dslmatch::readTargetFile(targetPath);
    if (!target.ok) {
        err << "dsltool match: " << escapeInvisible(targetPath) << ": " << target.problem << "; nothing written\n";
        return EXIT_FILE_FAILED;
    }
    if (!target.warning.empty()) {
        err << "dsltool match: " << escapeInvisible(targetPath) << ": warning: " << target.warning << "\n";
    }
    if (const std::string* from = option(Option::FROM)) {
        dsl::Description start;
        if (!readDescription("match", *from, invocation.in, start, err)) {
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
    (output == STANDARD_STREAM || (renderPath != nullptr && *renderPath == STANDARD_STREAM) ? err : out) << report;
    return status;
}

int runCompare(const Invocation& invocation)
{
    dslmatch::CRenderScorer scorer;
    dslmatch::SoundProfile profiles[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& path = invocation.inputs[static_cast<std::size_t>(i)];
        // A sound file is what libsndfile reads; anything else is a description.
        const dslmatch::TargetSound sound
            = path == STANDARD_STREAM ? dslmatch::TargetSound{} : dslmatch::readTargetFile(path);
        if (sound.ok || sound.silent) {
            profiles[i] = scorer.profileOf(sound.samples);
            continue;
        }
        dsl::Description description;
        if (!readDescription("compare", path, invocation.in, description, invocation.err)) {
            return EXIT_FILE_FAILED;
        }
        profiles[i] = scorer.profileOf(description);
    }
    char line[32];
    std::snprintf(line, sizeof line, "%.4f\n", dslmatch::spectralDistance(profiles[0], profiles[1]));
    invocation.out << line;
    return EXIT_OK;
}

} // namespace dsltool
