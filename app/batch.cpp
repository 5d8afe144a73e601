#include "app/batch.h"

#include "app/render_job.h"
#include "app/render_pool.h"
#include "app/run_console.h"
#include "files/rendering_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

namespace dsl {

// The first INPUT_BUFFER_SIZE bytes of a file hold the longest layout, so the bytes the
// program leaves unread could not change what it renders: a file renders as its bytes do
// in memory, however long it is.
static_assert(LONGEST_LAYOUT <= INPUT_BUFFER_SIZE, "the input buffer holds every layout");

namespace {

bool endsWithDsl(const std::string& name)
{
    static const char suffix[] = ".dsl";
    if (name.size() < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

// Tells, once for each output that several inputs write, which inputs they are and which
// one wins: the last in byte order, whose rendering the output keeps. Inputs writing one
// output are neighbours in byte order (their names all start with the same "NAME."), so
// a group ends at the first input that writes another output. Only the first two, the
// last and the number of inputs are kept, so a large group needs no more memory.
class CCollisionNotice {
public:
    CCollisionNotice(CRunConsole& console, std::FILE* warnings) : console(console), warnings(warnings) {}

    void noteInput(const std::string& name, const std::string& outputName)
    {
        if (count > 0 && outputName != output) {
            finish();
        }
        if (count == 0) {
            output = outputName;
            first = name;
        } else if (count == 1) {
            second = name;
        }
        last = name;
        ++count;
    }

    // Prints the line for the group in progress, if it has more than one input.
    void finish()
    {
        if (count > 1 && warnings != nullptr) {
            std::string inputs;
            if (count == 2) {
                inputs = shownName(first) + " and " + shownName(last) + " both";
            } else if (count == 3) {
                inputs = shownName(first) + ", " + shownName(second) + " and " + shownName(last) + " all";
            } else {
                inputs = shownName(first) + ", " + shownName(second) + " and " + std::to_string(count - 2) + " more inputs all";
            }
            console.line(warnings, "dslrender: " + inputs + " write " + shownName(output) + "; " + shownName(last) + ", the "
                    + (count == 2 ? "later" : "last") + " in byte order, wins");
        }
        count = 0;
    }

private:
    CRunConsole& console;
    std::FILE* warnings;
    std::string output;
    std::string first;
    std::string second;
    std::string last;
    long count = 0;
};

// Runs the batch over a directory and prints, in input order, what each input came to.
class CBatchRun {
public:
    CBatchRun(const std::string& directory, std::FILE* console, const BatchOptions& options)
        : directory(directory), console(console), messages(options.warnings), log(options.log),
          collisions(this->console, options.warnings), workers(std::max(options.workers, 1u)),
          memoryToExit(options.memoryToExit)
    {
    }

    int run()
    {
        const std::vector<std::string> names = listDescriptions(directory);
        if (names.empty()) {
            console.fixedText("No samples found!");
            return 0;
        }
        // A run of a few inputs is done before threads would have started.
        const std::size_t threads = std::min<std::size_t>(workers, names.size());
        const bool completed = threads > 1 ? runOnThreads(names, static_cast<unsigned>(threads)) : runHere(names);
        collisions.finish();
        return completed ? status : 1;
    }

private:
    // Every input on the calling thread: each is read, rendered, written and printed
    // before the next is read.
    bool runHere(const std::vector<std::string>& names)
    {
        auto kept = std::make_unique<CRenderWorker>(directory);
        CRenderWorker& worker = *kept;
        const auto leave = [&] {
            if (memoryToExit) {
                keepUntilExit(std::move(kept));
            }
        };
        RenderJob job;
        for (const std::string& name : names) {
            prepare(job, name);
            if (worker.read(job, false) != ReadResult::READ) {
                reportUnreadable(job);
                leave();
                return false;
            }
            worker.render(job);
            worker.write(job);
            print(job);
        }
        leave();
        return true;
    }

    // The inputs are read, rendered and written on the pool's threads, which write
    // nothing after an input that cannot be read; what each came to is printed here in
    // input order, up to that input, which ends the run.
    bool runOnThreads(const std::vector<std::string>& names, unsigned threads)
    {
        CRenderPool pool(directory, threads, memoryToExit);
        bool stopped = false;
        const auto printDone = [this, &stopped](const RenderJob& job) {
            if (stopped) {
                return;
            }
            if (job.read != ReadResult::READ) {
                reportUnreadable(job);
                stopped = true;
                return;
            }
            print(job);
        };
        for (const std::string& name : names) {
            RenderJob& job = pool.nextJob(printDone);
            if (stopped) {
                break;
            }
            prepare(job, name);
            pool.start(job);
        }
        pool.finishAll(printDone);
        return !stopped;
    }

    static void prepare(RenderJob& job, const std::string& name)
    {
        job.name = name;
        job.outputName = outputNameFor(name);
    }

    // Prints what rendering one input came to, as the run on one thread does: its
    // problems as they were found, then the console message if its output failed, each
    // with a line naming the file.
    void print(const RenderJob& job)
    {
        collisions.noteInput(job.name, job.outputName);
        if (log == nullptr) {
            for (const std::string& problem : job.problems) {
                console.line(messages, shownName(job.name) + ": Read it: " + problem);
            }
        }
        if (job.written.failed != CWavWriter::Outcome::Step::DONE) {
            // A kept file has no fixed text: the console shows what it always showed.
            const std::string message = CWavWriter::consoleMessage(job.written);
            if (!message.empty()) {
                console.fixedText(message);
            }
            status = 1;
            if (log == nullptr) {
                console.line(messages, shownName(job.outputName) + ": not written: " + whyNotWritten(job.written));
            }
        }
        if (log != nullptr) {
            printLogLine(job);
        }
    }

    static std::string whyNotWritten(const CWavWriter::Outcome& written)
    {
        // The refusal of a file with other hard links has words of its own: the system's
        // for EMLINK ("Too many links") would mislead.
        const std::string cause = written.failed == CWavWriter::Outcome::Step::REPLACE && written.error == EMLINK
            ? std::string("it has other hard links, which replacing it would cut off")
            : std::string(std::strerror(written.error));
        switch (written.failed) {
        case CWavWriter::Outcome::Step::CREATE:
            return "it could not be created: " + cause;
        case CWavWriter::Outcome::Step::WRITE:
        case CWavWriter::Outcome::Step::CLOSE:
            return "it could not be written whole: " + cause;
        case CWavWriter::Outcome::Step::REPLACE:
            return "it could not be replaced: " + cause;
        case CWavWriter::Outcome::Step::KEPT:
            return whyKept(written.existing, written.error);
        case CWavWriter::Outcome::Step::DONE:
            break;
        }
        return std::string();
    }

    void printLogLine(const RenderJob& job)
    {
        std::string line = shownName(job.name) + ": ";
        if (job.written.failed == CWavWriter::Outcome::Step::DONE) {
            line += "wrote " + shownName(job.outputName);
        } else {
            line += shownName(job.outputName) + " not written: " + whyNotWritten(job.written);
        }
        if (job.clipped > 0) {
            line += ", " + std::to_string(job.clipped) + (job.clipped == 1 ? " sample" : " samples") + " clipped";
        }
        for (const std::string& problem : job.problems) {
            line += "; problem: " + problem;
        }
        console.line(log, line);
    }

    // The console message for an input that cannot be read, which ends the run, and the
    // line that names it.
    void reportUnreadable(const RenderJob& job)
    {
        const int error = job.readError;
        collisions.finish();
        const bool openFailed = job.read == ReadResult::OPEN_FAILED;
        char text[64];
        std::snprintf(text, sizeof text,
            openFailed ? "Could not open file (error %d)\n" : "Error during reading (error %d)\n", error);
        console.fixedText(text);
        console.line(log != nullptr ? log : messages, shownName(job.name) + ": could not be "
                + (openFailed ? "opened: " : "read: ") + std::strerror(error) + "; the run stops here");
    }

    std::string directory;
    CRunConsole console;
    std::FILE* messages;
    std::FILE* log;
    CCollisionNotice collisions;
    unsigned workers;
    bool memoryToExit;
    int status = 0;
};

} // namespace

std::string shownName(const std::string& name)
{
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

std::vector<std::string> listDescriptions(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        return names;
    }
    // A failure part way through ends the listing quietly with what was found.
    while (const dirent* entry = ::readdir(listing)) {
        if (endsWithDsl(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

std::string outputNameFor(const std::string& inputName)
{
    return renderingNameFor(inputName);
}

int renderDirectory(const std::string& directory, std::FILE* console, const BatchOptions& options)
{
    return CBatchRun(directory, console, options).run();
}

int renderDirectory(const std::string& directory, std::FILE* console)
{
    return renderDirectory(directory, console, BatchOptions());
}

unsigned processorCount()
{
#if defined(__linux__)
    // The processors this process may run on, which a container or taskset can limit.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace dsl
