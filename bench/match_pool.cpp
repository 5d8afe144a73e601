// What limits a match's speedup on threads: for each target the candidates a one-thread
// match renders, timed in interleaved rounds as
//   ceiling j1   all of them rendered and scored on one thread, no search between;
//   ceiling jT   all of them in one batch on T threads (the most threads can give here);
//   gens jT      the same on T threads a generation at a time, with nothing between
//                generations: what the wait on each generation's last render costs;
//   match jT     matchSound on T threads;
// and, once, the search's own work on one thread (drawing, encoding, taking distances),
// which the threads wait on in a match. Fixed work, so the load changes the times but not
// what is timed; "cpu" is a run's CPU time (all threads) over T times its wall time.
//
//     match_pool [--evaluations N] [--rounds R] [--threads T] TARGET...

#include "description/binary_codec.h"
#include "match/match_run.h"
#include "match/render_scorer.h"
#include "match/sound_matcher.h"
#include "match/target_sound.h"
#include "match_bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using dslbench::Clock;
using dslbench::loadAverage;
using dslbench::median;
using dslbench::now;
using dslbench::settingsFor;
using dslbench::since;

using Bytes = std::vector<std::uint8_t>;

struct Target {
    std::vector<double> samples;
    dslmatch::SoundProfile profile;
    std::vector<std::vector<Bytes>> generations; // what a one-thread match renders, in order
};

// The candidates of a match, generation by generation; adds to *serial the wall time of
// everything but the renders and their scores, and to parts[] that of drawing, encoding
// and taking the distances.
std::vector<std::vector<Bytes>> generationsOf(const Target& target, long long evaluations, double* serial, double* parts)
{
    dslmatch::CRenderScorer scorer;
    dslmatch::CMatchRun run(target.samples, settingsFor(evaluations, 1));
    std::vector<std::vector<Bytes>> generations;
    double scoring = 0.0;
    const Clock start = now();
    do {
        Clock part = now();
        const std::vector<dsl::Description>& candidates = run.next();
        parts[0] += since(part).wall;
        part = now();
        std::vector<Bytes> bytes;
        for (const dsl::Description& candidate : candidates) {
            bytes.push_back(dsl::encodeDescription(candidate));
        }
        std::vector<double> distances;
        parts[1] += since(part).wall;
        const Clock scored = now();
        for (const Bytes& one : bytes) {
            distances.push_back(scorer.distance(one.data(), one.size(), target.profile));
        }
        scoring += since(scored).wall;
        part = now();
        run.take(distances);
        parts[2] += since(part).wall;
        generations.push_back(std::move(bytes));
    } while (!run.finished());
    *serial += since(start).wall - scoring;
    return generations;
}

// Scores batches on T threads started once, each taking the next candidate, the largest
// first, as the match's pool does; the caller's thread is one of them.
class CBatchPool {
public:
    explicit CBatchPool(int threads)
    {
        for (int t = 0; t < threads; ++t) {
            scorers.push_back(std::make_unique<dslmatch::CRenderScorer>());
            sums.push_back(0.0);
        }
        for (std::size_t t = 1; t < scorers.size(); ++t) {
            workers.emplace_back([this, t] { serve(t); });
        }
    }

    CBatchPool(const CBatchPool&) = delete;
    CBatchPool& operator=(const CBatchPool&) = delete;

    ~CBatchPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    double run(const std::vector<const Bytes*>& batch, const dslmatch::SoundProfile& target)
    {
        order = batch;
        std::stable_sort(order.begin(), order.end(), [](const Bytes* a, const Bytes* b) { return a->size() > b->size(); });
        profile = &target;
        next.store(0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = workers.size();
            ++batches;
        }
        wake.notify_all();
        work(0);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy == 0; });
        double sum = 0.0;
        for (double s : sums) {
            sum += s;
        }
        return sum;
    }

private:
    void serve(std::size_t t)
    {
        std::uint64_t served = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return closing || batches != served; });
                if (closing) {
                    return;
                }
                served = batches;
            }
            work(t);
            std::lock_guard<std::mutex> lock(mutex);
            if (--busy == 0) {
                done.notify_one();
            }
        }
    }

    void work(std::size_t t)
    {
        for (std::size_t k = next++; k < order.size(); k = next++) {
            sums[t] += scorers[t]->distance(order[k]->data(), order[k]->size(), *profile);
        }
    }

    std::vector<std::unique_ptr<dslmatch::CRenderScorer>> scorers;
    std::vector<double> sums;
    std::vector<const Bytes*> order;
    const dslmatch::SoundProfile* profile = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::uint64_t batches = 0;
    std::size_t busy = 0;
    bool closing = false;
    std::vector<std::thread> workers;
};

} // namespace

int main(int argc, char** argv)
{
    dslbench::Options options{3000, 3, 15, {}};
    if (!dslbench::readOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: match_pool [--evaluations N] [--rounds R] [--threads T] TARGET...\n");
        return 2;
    }
    const long long evaluations = options.evaluations;
    const int rounds = options.rounds;
    const int threads = options.threads;
    const std::vector<std::string>& paths = options.paths;
    std::vector<Target> targets;
    double renders = 0.0;
    double serial = 0.0;
    double parts[3] = {0.0, 0.0, 0.0};
    std::size_t generations = 0;
    for (const std::string& path : paths) {
        dslmatch::TargetSound sound = dslmatch::readTargetFile(path);
        if (!sound.ok) {
            std::fprintf(stderr, "match_pool: %s: %s\n", path.c_str(), sound.problem.c_str());
            return 1;
        }
        Target target{sound.samples, dslmatch::CRenderScorer().profileOf(sound.samples), {}};
        target.generations = generationsOf(target, evaluations, &serial, parts);
        for (const std::vector<Bytes>& generation : target.generations) {
            renders += static_cast<double>(generation.size());
        }
        generations += target.generations.size();
        targets.push_back(std::move(target));
    }
    std::printf("%zu targets, %.0f renders in %zu generations, %d rounds, %d threads; load average at the start %s\n",
        targets.size(), renders, generations, rounds, threads, loadAverage().c_str());
    std::printf("search's own work on one thread: %.1f ms in all, %.1f us a generation\n", serial * 1e3,
        serial * 1e6 / static_cast<double>(generations));
    std::printf("of which drawing %.1f ms, encoding %.1f ms, taking distances %.1f ms\n", parts[0] * 1e3, parts[1] * 1e3,
        parts[2] * 1e3);
    std::printf("%5s %10s %10s %10s %10s %9s %9s %9s %7s %7s %7s\n", "round", "ceil j1/s", "ceil jT/s", "gens jT/s",
        "match jT/s", "ceil T/1", "gens T/1", "match T/1", "cpu ceil", "cpu gens", "cpu mtch");
    CBatchPool one(1);
    CBatchPool many(threads);
    std::vector<double> ceilings;
    std::vector<double> generationSpeedups;
    std::vector<double> matchSpeedups;
    double sink = 0.0;
    for (int round = 1; round <= rounds; ++round) {
        Clock start = now();
        for (const Target& target : targets) {
            std::vector<const Bytes*> all;
            for (const std::vector<Bytes>& generation : target.generations) {
                for (const Bytes& bytes : generation) {
                    all.push_back(&bytes);
                }
            }
            sink += one.run(all, target.profile);
        }
        const Clock single = since(start);

        start = now();
        for (const Target& target : targets) {
            std::vector<const Bytes*> all;
            for (const std::vector<Bytes>& generation : target.generations) {
                for (const Bytes& bytes : generation) {
                    all.push_back(&bytes);
                }
            }
            sink += many.run(all, target.profile);
        }
        const Clock batch = since(start);

        start = now();
        for (const Target& target : targets) {
            for (const std::vector<Bytes>& generation : target.generations) {
                std::vector<const Bytes*> some;
                for (const Bytes& bytes : generation) {
                    some.push_back(&bytes);
                }
                sink += many.run(some, target.profile);
            }
        }
        const Clock stepped = since(start);

        start = now();
        for (const Target& target : targets) {
            sink += dslmatch::matchSound(target.samples, settingsFor(evaluations, threads)).distance;
        }
        const Clock matched = since(start);

        ceilings.push_back(single.wall / batch.wall);
        generationSpeedups.push_back(single.wall / stepped.wall);
        matchSpeedups.push_back(single.wall / matched.wall);
        const double t = static_cast<double>(threads);
        std::printf("%5d %10.0f %10.0f %10.0f %10.0f %9.2f %9.2f %9.2f %7.2f %7.2f %7.2f\n", round,
            renders / single.wall, renders / batch.wall, renders / stepped.wall, renders / matched.wall,
            ceilings.back(), generationSpeedups.back(), matchSpeedups.back(), batch.cpu / (batch.wall * t),
            stepped.cpu / (stepped.wall * t), matched.cpu / (matched.wall * t));
        std::fflush(stdout);
    }
    std::printf("median over %d rounds: ceiling %.2f, generations %.2f, match %.2f times one thread's scoring; load average at the end %s\n",
        rounds, median(ceilings), median(generationSpeedups), median(matchSpeedups), loadAverage().c_str());
    return sink == -1.0 ? 1 : 0;
}
