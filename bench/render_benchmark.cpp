// Measures the renderer against its floor.
//
// A one-second render cannot be cheaper than the double-precision sines its output
// demands: one per sample of every sine or square generator. For each representative
// description this benchmark times the render from memory (load to 16-bit output) and,
// in the same run and interleaved with it, that floor: the same number of std::sin calls
// on the same phases and nothing else. It then times the batch driver over a directory of
// the representative descriptions in turn, and closes with a table: for each render the
// median of the ratios render/floor of 301 single renders, each timed right beside a
// floor, and the batch's files per second.
//
// bench/run also calls it to write such directories (--write-descriptions DIR COUNT) and
// to time the whole program over one beside the floor of its files (--whole-program
// PROGRAM DIR PAIRS).

#include "app/batch.h"
#include "sample/sample.h"
#include "dsp/dsp.h"
#include "dsp/show_error.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The representative descriptions: five of the reference cases, read from the
// repository's copy of them.
const std::vector<std::pair<std::string, Bytes>>& representatives()
{
    static const std::vector<std::pair<std::string, Bytes>> read = [] {
        std::vector<std::pair<std::string, Bytes>> each;
        for (const char* name : {"kick", "full122", "sine440", "echo_filter", "noise_env1"}) {
            std::ifstream in(std::string(REFERENCE_CASES_DIR) + "/" + name + ".dsl", std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes.empty()) {
                std::fprintf(stderr, "dsl_benchmark: cannot read the reference case %s in %s\n", name, REFERENCE_CASES_DIR);
                std::exit(2);
            }
            each.emplace_back(name, bytes);
        }
        return each;
    }();
    return read;
}

// The batch benchmark's directory holds this many descriptions.
constexpr int BATCH_FILES = 1000;

struct Representative {
    std::string name;
    Bytes description;
    // Every phase at which the render evaluates a sine, in the order it does so.
    std::vector<double> phases;
};

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "dsl_benchmark: %s\n", text.c_str());
    std::exit(2);
}

// Writes count descriptions into a directory, the representatives in turn, named so that
// the batch takes them in that order.
void writeDescriptions(const std::string& directory, int count)
{
    for (int i = 0; i < count; ++i) {
        const auto& each = representatives()[static_cast<std::size_t>(i) % representatives().size()];
        char name[64];
        std::snprintf(name, sizeof name, "/%04d-%s.dsl", i, each.first.c_str());
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(each.second.data()), static_cast<std::streamsize>(each.second.size()));
        if (!out) {
            fail("cannot write " + directory + name);
        }
    }
}

// An envelope index past the eight the sample holds reads as silence, as in the loader.
const float* envelopeValues(dsl::CSample& sample, int index)
{
    static const std::vector<float> silence(dsl::SAMPLE_RATE, 0.0f);
    return index >= 0 && index < dsl::MAX_ENVELOPES ? sample.envelope(index).getBuffer() : silence.data();
}

// The phases of every sine and square generator of a loaded sample. Each generator's
// samples are recomputed from them and compared with its buffer, so the floor is known to
// evaluate exactly the sines the render evaluates.
std::vector<double> sinePhases(const std::string& name, dsl::CSample& sample)
{
    std::vector<double> phases;
    for (int g = 0; g <= sample.getLastGenerator(); ++g) {
        const dsl::CSampleGenerator& generator = sample.generator(g);
        if (generator.waveform != dsl::CSampleGenerator::SINE && generator.waveform != dsl::CSampleGenerator::SQUARE) {
            continue;
        }
        const float* frequencyFactors
            = generator.useFrequencyEnvelope != 0 ? envelopeValues(sample, generator.frequencyEnvelope) : nullptr;
        const float* amplitudeFactors
            = generator.useAmplitudeEnvelope != 0 ? envelopeValues(sample, generator.amplitudeEnvelope) : nullptr;
        const double amplitude = static_cast<double>(generator.amplitude);
        for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
            const float frequencyFactor = frequencyFactors != nullptr ? frequencyFactors[(i + 1) / 2] : 1.0f;
            const float f = static_cast<float>(static_cast<double>(generator.frequency) * static_cast<double>(frequencyFactor));
            const float phase = static_cast<float>(static_cast<double>(dsl::TWO_PI_APPROX) * static_cast<double>(f)
                * static_cast<double>(i) / static_cast<double>(dsl::SAMPLE_RATE));
            phases.push_back(static_cast<double>(phase));

            const double sine = std::sin(static_cast<double>(phase));
            const double value = generator.waveform == dsl::CSampleGenerator::SINE
                ? sine * amplitude
                : static_cast<double>(dsl::sign(static_cast<float>(sine))) * amplitude;
            const float amplitudeFactor = amplitudeFactors != nullptr ? amplitudeFactors[i] : 1.0f;
            const float expected = static_cast<float>(
                static_cast<double>(static_cast<float>(value)) * (static_cast<double>(amplitudeFactor) / 255.0));
            if (std::memcmp(&expected, &generator.getBuffer()[i], sizeof expected) != 0) {
                fail(name + ": generator " + std::to_string(g) + " sample " + std::to_string(i)
                    + " does not come from the floor's phase");
            }
        }
    }
    return phases;
}

Representative makeRepresentative(const std::string& name, const Bytes& description)
{
    auto sample = std::make_unique<dsl::CSample>();
    sample->load(description.data(), description.size());
    return Representative{name, description, sinePhases(name, *sample)};
}

void renderFromMemory(benchmark::State& state, const Representative* representative)
{
    auto sample = std::make_unique<dsl::CSample>();
    const Bytes& description = representative->description;
    for (auto _ : state) {
        sample->load(description.data(), description.size());
        sample->render();
        benchmark::DoNotOptimize(sample->getOutput());
        benchmark::ClobberMemory();
    }
}

void sineFloor(benchmark::State& state, const Representative* representative)
{
    for (auto _ : state) {
        double total = 0.0;
        for (const double phase : representative->phases) {
            total += std::sin(phase);
        }
        benchmark::DoNotOptimize(total);
    }
}

void renderBatch(benchmark::State& state, const std::string* directory)
{
    std::FILE* console = std::fopen("/dev/null", "w");
    if (console == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        if (dsl::renderDirectory(*directory, console) != 0) {
            state.SkipWithError("the batch run failed");
            break;
        }
    }
    std::fclose(console);
    state.SetItemsProcessed(state.iterations() * BATCH_FILES);
}

// A directory of BATCH_FILES descriptions, the representatives in turn, on a memory file
// system where there is one (/dev/shm), so that the disk does not set the pace.
class BatchDirectory {
public:
    BatchDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::error_code ignored;
        const std::string memory = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : memory) + "/dsl-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            fail("cannot create a directory from " + pattern);
        }
        directory = name.data();
        writeDescriptions(directory, BATCH_FILES);
    }
    ~BatchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    BatchDirectory(const BatchDirectory&) = delete;
    BatchDirectory& operator=(const BatchDirectory&) = delete;

    const std::string& path() const { return directory; }

private:
    std::string directory;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Seconds per iteration of each repetition of one benchmark: processor time (what a render
// costs, whatever else the machine runs) and wall time (what a batch run takes, writing
// included).
struct Timings {
    std::vector<double> cpu;
    std::vector<double> wall;
};

// Shows the aggregates (or the single run when there is one), without colour so that the
// output can be pasted, and keeps every repetition's timings for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                Timings& timings = seconds[run.run_name.function_name];
                timings.cpu.push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
                timings.wall.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            }
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    // The timings of one benchmark; empty when it did not run.
    Timings timings(const std::string& name) const
    {
        const auto found = seconds.find(name);
        return found == seconds.end() ? Timings{} : found->second;
    }

private:
    std::map<std::string, Timings> seconds;
};

// Processor time of the calling thread, in seconds.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The ratio render / floor of many pairs of single runs, each render timed right beside
// its floor (in alternating order), so that both of a pair meet the machine in the same
// state even when its speed changes from one second to the next.
struct PairedRatios {
    double median;
    double low;  // the 10th percentile
    double high; // the 90th percentile
};

PairedRatios pairedRatios(const Representative& representative, int pairs)
{
    auto sample = std::make_unique<dsl::CSample>();
    const Bytes& description = representative.description;
    const auto render = [&] {
        sample->load(description.data(), description.size());
        sample->render();
        benchmark::DoNotOptimize(sample->getOutput());
        benchmark::ClobberMemory();
    };
    const auto floor = [&] {
        double total = 0.0;
        for (const double phase : representative.phases) {
            total += std::sin(phase);
        }
        benchmark::DoNotOptimize(total);
    };
    render();
    floor();
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double renderSeconds = 0.0;
        double floorSeconds = 0.0;
        for (int step = 0; step < 2; ++step) {
            const bool renderNow = (step == 0) == (pair % 2 == 0);
            const double start = threadSeconds();
            if (renderNow) {
                render();
            } else {
                floor();
            }
            (renderNow ? renderSeconds : floorSeconds) = threadSeconds() - start;
        }
        ratios.push_back(renderSeconds / floorSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double fraction) {
        return ratios[static_cast<std::size_t>(fraction * static_cast<double>(ratios.size() - 1))];
    };
    return {median(ratios), at(0.1), at(0.9)};
}

void quietErrors(const char*) {}

// Wall time in seconds.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the program on one thread over a directory, its output thrown away; false when it
// does not exit with 0.
bool runProgram(const std::string& program, const std::string& directory)
{
    std::vector<std::string> words = {program, "-C", directory, "-j", "1"};
    std::vector<char*> argv;
    for (std::string& each : words) {
        argv.push_back(each.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole program over a directory against the floor of its files (the sines their
// renders demand), in pairs timed one right after the other in alternating order, wall
// time both: the program's start, reading, rendering and writing against the sines alone.
int wholeProgram(const std::string& program, const std::string& directory, int pairs)
{
    std::map<Bytes, std::vector<double>> phasesOf;
    std::vector<const std::vector<double>*> files;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".dsl") {
            names.push_back(entry.path().string());
        }
    }
    std::sort(names.begin(), names.end());
    std::size_t sines = 0;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(std::min<std::size_t>(bytes.size(), dsl::INPUT_BUFFER_SIZE));
        auto found = phasesOf.find(bytes);
        if (found == phasesOf.end()) {
            found = phasesOf.emplace(bytes, makeRepresentative(name, bytes).phases).first;
        }
        files.push_back(&found->second);
        sines += found->second.size();
    }
    const auto floor = [&] {
        double total = 0.0;
        for (const std::vector<double>* phases : files) {
            for (const double phase : *phases) {
                total += std::sin(phase);
            }
        }
        benchmark::DoNotOptimize(total);
    };
    std::vector<double> ratios;
    std::vector<double> programTimes;
    std::vector<double> floorTimes;
    for (int pair = 0; pair < pairs; ++pair) {
        double programTime = 0.0;
        double floorTime = 0.0;
        for (int step = 0; step < 2; ++step) {
            const bool programNow = (step == 0) == (pair % 2 == 0);
            const double start = wallSeconds();
            if (programNow) {
                if (!runProgram(program, directory)) {
                    fail(program + " failed in " + directory);
                }
                programTime = wallSeconds() - start;
            } else {
                floor();
                floorTime = wallSeconds() - start;
            }
        }
        ratios.push_back(programTime / floorTime);
        programTimes.push_back(programTime);
        floorTimes.push_back(floorTime);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double fraction) {
        return ratios[static_cast<std::size_t>(fraction * static_cast<double>(ratios.size() - 1))];
    };
    std::printf("%zu files, %zu sines: program %.1f ms, floor %.1f ms (medians of %d pairs); ratio %.2f (10%%-90%%: "
                "%.2f-%.2f)\n",
        files.size(), sines, median(programTimes) * 1e3, median(floorTimes) * 1e3, pairs, median(ratios), at(0.1),
        at(0.9));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // bench/run makes the directories it measures the whole program on with this.
    if (argc == 4 && std::strcmp(argv[1], "--write-descriptions") == 0) {
        writeDescriptions(argv[2], std::atoi(argv[3]));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--whole-program") == 0) {
        dsl::setErrorHandler(quietErrors);
        return wholeProgram(argv[2], argv[3], std::atoi(argv[4]));
    }

    // Repetitions interleaved at random put each render beside its floor under the same
    // machine conditions; arguments given on the command line come later and win.
    std::vector<char*> arguments{argv[0]};
    char repetitions[] = "--benchmark_repetitions=15";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.push_back(repetitions);
    arguments.push_back(interleaving);
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int argumentCount = static_cast<int>(arguments.size());
    benchmark::Initialize(&argumentCount, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(argumentCount, arguments.data())) {
        return 1;
    }
    dsl::setErrorHandler(quietErrors);

    std::vector<Representative> measured;
    for (const auto& each : representatives()) {
        measured.push_back(makeRepresentative(each.first, each.second));
    }
    for (const Representative& each : measured) {
        benchmark::RegisterBenchmark(("render/" + each.name).c_str(), renderFromMemory, &each)
            ->Unit(benchmark::kMicrosecond);
        if (!each.phases.empty()) {
            benchmark::RegisterBenchmark(("floor/" + each.name).c_str(), sineFloor, &each)->Unit(benchmark::kMicrosecond);
        }
    }
    const BatchDirectory batch;
    const std::string batchName = "batch/" + std::to_string(BATCH_FILES) + "files";
    benchmark::RegisterBenchmark(batchName.c_str(), renderBatch, &batch.path())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5);

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The figure is the median ratio of paired single runs; the medians of the repetitions
    // above are shown beside it.
    constexpr int PAIRS = 301;
    std::printf("\n%-12s %12s %12s %14s %18s %12s\n", "render", "median (us)", "floor (us)", "paired ratio",
        "10%-90% of pairs", "sines");
    for (const Representative& each : measured) {
        const Timings render = reporter.timings("render/" + each.name);
        const Timings floor = reporter.timings("floor/" + each.name);
        if (render.cpu.empty()) {
            continue;
        }
        if (floor.cpu.empty()) {
            // No sine: the floor is nothing, and the ratio has no meaning.
            std::printf("%-12s %12.1f %12s %14s %18s %12zu\n", each.name.c_str(), median(render.cpu) * 1e6, "-", "-",
                "-", each.phases.size());
            continue;
        }
        const PairedRatios paired = pairedRatios(each, PAIRS);
        char spread[32];
        std::snprintf(spread, sizeof spread, "%.2f-%.2f", paired.low, paired.high);
        std::printf("%-12s %12.1f %12.1f %14.2f %18s %12zu\n", each.name.c_str(), median(render.cpu) * 1e6,
            median(floor.cpu) * 1e6, paired.median, spread, each.phases.size());
    }
    const Timings batchTimings = reporter.timings(batchName);
    if (!batchTimings.wall.empty()) {
        std::printf("batch of %d files: %.0f files per second (median wall time %.0f ms)\n", BATCH_FILES,
            static_cast<double>(BATCH_FILES) / median(batchTimings.wall), median(batchTimings.wall) * 1e3);
    }
    return 0;
}
