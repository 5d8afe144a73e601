// What a match costs beside its renders, and what more threads give: for each target a
// fixed number of renders, timed in interleaved rounds, side by side:
//   match j1   matchSound on one thread (the search, its renders and their distances);
//   render     the same candidates' bytes rendered alone, one after another;
//   score      the same bytes rendered and scored (CRenderScorer), with no search;
//   match jT   matchSound on T threads.
// Fixed work, so that a loaded machine changes the times but not what is timed. Besides wall
// time it reads the process's CPU time (all threads), so that the speedup can be told apart
// from what other programs on the machine took: "cpu use" is the T threads' CPU time over T
// times their wall time (1: never idle, never preempted), "cpu work" one thread's CPU time over
// the T threads' (1: no work added by sharing it out).
//
//     match_speed [--evaluations N] [--rounds R] [--threads T] TARGET...

#include "description/binary_codec.h"
#include "dslsynth.h"
#include "match/match_run.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/target_sound.h"
#include "match_bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using dslbench::Clock;
using dslbench::loadAverage;
using dslbench::median;
using dslbench::now;
using dslbench::settingsFor;
using dslbench::since;

struct Target {
    std::string name;
    std::vector<double> samples;
    std::vector<std::vector<std::uint8_t>> candidates; // what a one-thread match renders, in order
};

// The candidates a match renders, drawn as matchSound draws them.
std::vector<std::vector<std::uint8_t>> candidatesOf(const std::vector<double>& samples, long long evaluations)
{
    dslmatch::CRenderScorer scorer;
    const dslmatch::SoundProfile target = scorer.profileOf(samples);
    dslmatch::CMatchRun run(samples, settingsFor(evaluations, 1));
    std::vector<std::vector<std::uint8_t>> all;
    do {
        const std::vector<dsl::Description>& candidates = run.next();
        std::vector<double> distances;
        for (const dsl::Description& candidate : candidates) {
            all.push_back(dsl::encodeDescription(candidate));
            distances.push_back(scorer.distance(all.back().data(), all.back().size(), target));
        }
        run.take(distances);
    } while (!run.finished());
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    dslbench::Options options{2000, 5, 15, {}};
    if (!dslbench::readOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: match_speed [--evaluations N] [--rounds R] [--threads T] TARGET...\n");
        return 2;
    }
    const long long evaluations = options.evaluations;
    const int rounds = options.rounds;
    const int threads = options.threads;
    const std::vector<std::string>& paths = options.paths;
    std::vector<Target> targets;
    std::size_t renders = 0;
    for (const std::string& path : paths) {
        dslmatch::TargetSound sound = dslmatch::readTargetFile(path);
        if (!sound.ok) {
            std::fprintf(stderr, "match_speed: %s: %s\n", path.c_str(), sound.problem.c_str());
            return 1;
        }
        Target target{path.substr(path.find_last_of('/') + 1), sound.samples, {}};
        target.candidates = candidatesOf(target.samples, evaluations);
        renders += target.candidates.size();
        targets.push_back(std::move(target));
    }
    std::printf("%zu targets, %lld renders each, %d rounds, %d threads; load average at the start %s\n",
        targets.size(), evaluations, rounds, threads, loadAverage().c_str());
    std::printf("%5s %11s %11s %11s %8s %8s %11s %8s %8s %8s\n", "round", "match j1/s", "render/s", "score/s",
        "j1/rend", "scr/rend", "match jT/s", "jT/j1", "cpu use", "cpu work");
    dsl_renderer* renderer = dsl_renderer_new();
    std::vector<std::int16_t> samples(DSL_SAMPLE_RATE);
    dslmatch::CRenderScorer scorer;
    std::vector<double> ratios;
    std::vector<double> scoreRatios;
    std::vector<double> speedups;
    std::vector<double> uses;
    std::vector<double> works;
    double sink = 0.0;
    for (int round = 1; round <= rounds; ++round) {
        Clock start = now();
        for (const Target& target : targets) {
            sink += dslmatch::matchSound(target.samples, settingsFor(evaluations, 1)).distance;
        }
        const Clock single = since(start);

        start = now();
        for (const Target& target : targets) {
            for (const std::vector<std::uint8_t>& bytes : target.candidates) {
                sink += dsl_render(renderer, bytes.data(), bytes.size(), samples.data(), nullptr, nullptr);
            }
        }
        const Clock alone = since(start);

        start = now();
        for (const Target& target : targets) {
            const dslmatch::SoundProfile profile = scorer.profileOf(target.samples);
            for (const std::vector<std::uint8_t>& bytes : target.candidates) {
                sink += scorer.distance(bytes.data(), bytes.size(), profile);
            }
        }
        const Clock scored = since(start);

        start = now();
        for (const Target& target : targets) {
            sink += dslmatch::matchSound(target.samples, settingsFor(evaluations, threads)).distance;
        }
        const Clock parallel = since(start);

        const double count = static_cast<double>(renders);
        ratios.push_back(alone.wall / single.wall);
        scoreRatios.push_back(alone.wall / scored.wall);
        speedups.push_back(single.wall / parallel.wall);
        uses.push_back(parallel.cpu / (parallel.wall * threads));
        works.push_back(single.cpu / parallel.cpu);
        std::printf("%5d %11.0f %11.0f %11.0f %8.3f %8.3f %11.0f %8.2f %8.2f %8.2f\n", round, count / single.wall,
            count / alone.wall, count / scored.wall, ratios.back(), scoreRatios.back(), count / parallel.wall,
            speedups.back(), uses.back(), works.back());
        std::fflush(stdout);
    }
    dsl_renderer_free(renderer);
    std::printf("median: match j1 / render alone %.3f, score / render alone %.3f, %d threads / 1 %.2f; "
                "CPU time of the %d threads over their wall time x %d %.2f, CPU time on 1 over CPU time on %d %.2f; "
                "load average at the end %s\n",
        median(ratios), median(scoreRatios), threads, median(speedups), threads, threads, median(uses), threads,
        median(works), loadAverage().c_str());
    return sink < 0.0 ? 1 : 0;
}
