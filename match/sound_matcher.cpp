#include "match/sound_matcher.h"

#include "match/match_run.h"
#include "match/render_scorer.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace dslmatch {

namespace {

// Renders candidates on several threads, each with its own scorer; the i-th distance is
// the i-th candidate's whichever thread took it.
class CParallelScorer {
public:
    CParallelScorer(int threads, const SoundProfile& target) : target(target)
    {
        for (int t = 0; t < threads; ++t) {
            scorers.push_back(std::make_unique<CRenderScorer>());
        }
    }

    std::vector<double> score(const std::vector<dsl::Description>& candidates)
    {
        std::vector<double> distances(candidates.size(), 1.0);
        std::atomic<std::size_t> next{0};
        auto work = [&](CRenderScorer& scorer) {
            for (std::size_t i = next++; i < candidates.size(); i = next++) {
                distances[i] = scorer.distance(candidates[i], target);
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t t = 1; t < scorers.size() && t < candidates.size(); ++t) {
            threads.emplace_back(work, std::ref(*scorers[t]));
        }
        work(*scorers[0]);
        for (std::thread& thread : threads) {
            thread.join();
        }
        return distances;
    }

private:
    const SoundProfile& target;
    std::vector<std::unique_ptr<CRenderScorer>> scorers;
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
