#include "match/sound_matcher.h"

#include "match/match_run.h"
#include "match/render_scorer.h"

#include "description/binary_codec.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace dslmatch {

namespace {

// Renders candidates on a pool of threads kept for the whole match, each with its own
// scorer, the caller's thread among them; the i-th distance is the i-th candidate's
// whichever thread took it. The candidates are handed out the largest encoding first:
// more bytes mostly mean more generators and effects to render, and the costliest started
// first leave the threads less waiting on the last one at the end of a generation. The
// order changes who renders what, never a distance.
class CParallelScorer {
public:
    CParallelScorer(int threads, const SoundProfile& target) : target(target)
    {
        for (int t = 0; t < threads; ++t) {
            scorers.push_back(std::make_unique<CRenderScorer>());
        }
        for (std::size_t t = 1; t < scorers.size(); ++t) {
            workers.emplace_back([this, t] { serve(*scorers[t]); });
        }
    }

    CParallelScorer(const CParallelScorer&) = delete;
    CParallelScorer& operator=(const CParallelScorer&) = delete;

    ~CParallelScorer()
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

    const std::vector<double>& score(const std::vector<dsl::Description>& candidates)
    {
        bytes.resize(candidates.size());
        order.resize(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            bytes[i] = dsl::encodeDescription(candidates[i]);
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return bytes[a].size() > bytes[b].size(); });
        distances.assign(candidates.size(), 1.0);
        next.store(0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = workers.size();
            ++generation;
        }
        wake.notify_all();
        work(*scorers[0]);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy == 0; });
        return distances;
    }

private:
    void serve(CRenderScorer& scorer)
    {
        std::uint64_t served = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return closing || generation != served; });
                if (closing) {
                    return;
                }
                served = generation;
            }
            work(scorer);
            std::lock_guard<std::mutex> lock(mutex);
            if (--busy == 0) {
                done.notify_one();
            }
        }
    }

    void work(CRenderScorer& scorer)
    {
        for (std::size_t k = next++; k < order.size(); k = next++) {
            const std::size_t i = order[k];
            distances[i] = scorer.distance(bytes[i].data(), bytes[i].size(), target);
        }
    }

    const SoundProfile& target;
    std::vector<std::unique_ptr<CRenderScorer>> scorers; // scorers[0] is the caller's
    // One generation's work, written by score() before the workers are woken.
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::size_t> order;
    std::vector<double> distances;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::uint64_t generation = 0; // counts score() calls; a worker serves each once
    std::size_t busy = 0;         // workers not yet done with this generation
    bool closing = false;
    std::vector<std::thread> workers;
};

} // namespace

MatchResult matchSound(const std::vector<double>& target, const MatchSettings& settings)
{
    const int threads = settings.threads > 0 ? settings.threads
                                             : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    CRenderScorer profiler;
    const SoundProfile targetProfile = profiler.profileOf(target);
    CParallelScorer scorer(threads, targetProfile);
    CMatchRun run(target, settings);
    // At least one generation, so that even a run stopped at once has a best description.
    do {
        run.take(scorer.score(run.next()));
    } while (!run.finished());
    return run.outcome();
}

} // namespace dslmatch
