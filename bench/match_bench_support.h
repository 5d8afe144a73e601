#pragma once

// What the match benchmarks share: a clock of wall and CPU time, the load average, a
// median, and a match's settings for a fixed number of renders.

#include "match/sound_matcher.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace dslbench {

struct Clock {
    double wall;
    double cpu;
};

inline Clock now()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6
        + static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
    return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(), cpu};
}

inline Clock since(const Clock& start)
{
    const Clock end = now();
    return {end.wall - start.wall, end.cpu - start.cpu};
}

inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " " + five;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

inline dslmatch::MatchSettings settingsFor(long long evaluations, int threads)
{
    dslmatch::MatchSettings settings;
    settings.evaluations = evaluations;
    settings.seconds = 0.0;
    settings.threads = threads;
    return settings;
}

// The benchmarks' command line: [--evaluations N] [--rounds R] [--threads T] TARGET...
struct Options {
    long long evaluations;
    int rounds;
    int threads;
    std::vector<std::string> paths;
};

// Fills options from the arguments over its defaults; false for a usage error.
inline bool readOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--evaluations" || argument == "--rounds" || argument == "--threads") && i + 1 < argc) {
            const long long value = std::atoll(argv[++i]);
            if (argument == "--evaluations") {
                options.evaluations = value;
            } else if (argument == "--rounds") {
                options.rounds = static_cast<int>(value);
            } else {
                options.threads = static_cast<int>(value);
            }
        } else if (!argument.empty() && argument[0] == '-') {
            return false;
        } else {
            options.paths.push_back(argument);
        }
    }
    return !options.paths.empty() && options.evaluations > 0 && options.rounds > 0 && options.threads > 0;
}

} // namespace dslbench
