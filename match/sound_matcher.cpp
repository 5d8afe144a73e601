#include "match/sound_matcher.h"

#include "match/match_run.h"
#include "match/render_scorer.h"

#include "description/binary_codec.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace dslmatch {

namespace {

// Renders generations of candidates on a pool of threads kept for the whole match, each
// with its own scorer, the caller's thread among them: submit() queues a generation, and
// wait() returns the oldest one's distances, the i-th the i-th candidate's whichever thread
// took it. Two generations may be queued, so that the threads go on to the next one while
// the caller takes the last distances and draws. A generation's candidates are handed out
// the largest encoding first: more bytes mostly mean more generators and effects to
// render, and the costliest started first leave less waiting on the last one. The order
// changes who renders what, never a distance. Each generation also keeps the profile of
// its nearest candidate, which the search would otherwise render again on the caller's
// thread, while the other threads wait for the next generation.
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

    void submit(const std::vector<dsl::Description>& candidates)
    {
        Batch batch;
        batch.bytes.resize(candidates.size());
        batch.order.resize(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            batch.bytes[i] = dsl::encodeDescription(candidates[i]);
            batch.order[i] = i;
        }
        std::stable_sort(batch.order.begin(), batch.order.end(),
            [&batch](std::size_t a, std::size_t b) { return batch.bytes[a].size() > batch.bytes[b].size(); });
        batch.distances.assign(candidates.size(), 1.0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            queued.push_back(std::move(batch));
        }
        wake.notify_all();
    }

    // Renders on the caller's thread too, but only the oldest generation's candidates, so
    // that it is free to draw as soon as they are done.
    const std::vector<double>& wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        Batch& oldest = queued.front();
        while (oldest.handed < oldest.order.size()) {
            score(*scorers[0], oldest, lock);
        }
        done.wait(lock, [&oldest] { return oldest.finished == oldest.order.size(); });
        distances = std::move(oldest.distances);
        nearestCandidate = oldest.nearest;
        std::swap(nearestProfile, oldest.nearestProfile);
        queued.pop_front();
        return distances;
    }

    // After wait(): which of its candidates was nearest the target, and that one's profile;
    // a candidate past the end when none could be rendered.
    std::size_t nearest() const { return nearestCandidate; }
    const SoundProfile& profileOfNearest() const { return nearestProfile; }

private:
    // One generation's work; handed and finished are guarded by the mutex, each distance
    // written by the one thread that took its candidate.
    struct Batch {
        std::vector<std::vector<std::uint8_t>> bytes;
        std::vector<std::size_t> order;
        std::vector<double> distances;
        std::size_t handed = 0;
        std::size_t finished = 0;
        std::size_t nearest = SIZE_MAX; // of the candidates finished, and its profile
        SoundProfile nearestProfile;
    };

    // Scores batch's next candidate on scorer, the lock released meanwhile; counts it
    // finished, and keeps its profile if it is the nearest so far (a distance of 1 may be
    // a render that failed, whose profile is not its own).
    void score(CRenderScorer& scorer, Batch& batch, std::unique_lock<std::mutex>& lock)
    {
        const std::size_t i = batch.order[batch.handed++];
        lock.unlock();
        const double distance = scorer.distance(batch.bytes[i].data(), batch.bytes[i].size(), target);
        batch.distances[i] = distance;
        lock.lock();
        if (distance < 1.0 && (batch.nearest == SIZE_MAX || distance < batch.distances[batch.nearest])) {
            batch.nearest = i;
            batch.nearestProfile.levels.assign(scorer.lastProfile().levels.begin(), scorer.lastProfile().levels.end());
            batch.nearestProfile.partEnds = scorer.lastProfile().partEnds;
        }
        ++batch.finished;
    }

    // The oldest queued generation with a candidate not yet handed out, or none.
    Batch* waiting()
    {
        for (Batch& batch : queued) {
            if (batch.handed < batch.order.size()) {
                return &batch;
            }
        }
        return nullptr;
    }

    void serve(CRenderScorer& scorer)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Batch* batch = nullptr;
            wake.wait(lock, [&] { return closing || (batch = waiting()) != nullptr; });
            if (closing) {
                return;
            }
            score(scorer, *batch, lock);
            if (batch->finished == batch->order.size()) {
                done.notify_one();
            }
        }
    }

    const SoundProfile& target;
    std::vector<std::unique_ptr<CRenderScorer>> scorers; // scorers[0] is the caller's
    std::deque<Batch> queued; // the oldest first; a batch stays until wait() has its distances
    std::vector<double> distances;
    std::size_t nearestCandidate = SIZE_MAX;
    SoundProfile nearestProfile;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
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
    // On more than one thread the next generation is drawn while the last one renders (one
    // thread keeps to one processor); the bytes are the same either way (match_run.h).
    scorer.submit(run.next());
    std::size_t queued = 1;
    for (;;) {
        if (threads > 1 && run.canDrawAhead()) {
            scorer.submit(run.next());
            ++queued;
        }
        const std::vector<double>& distances = scorer.wait();
        run.know(scorer.nearest(), scorer.profileOfNearest());
        run.take(distances);
        --queued;
        if (run.finished()) {
            break;
        }
        if (queued == 0) {
            scorer.submit(run.next());
            ++queued;
        }
    }
    // The workers may still render a generation drawn ahead; it must end before the pool.
    while (queued-- > 0) {
        scorer.wait();
    }
    return run.outcome();
}

} // namespace dslmatch
