#include "match/match_run.h"

#include "match/match_strategy.h"

#include <algorithm>

namespace dslmatch {

CMatchRun::CMatchRun(const std::vector<double>& target, const MatchSettings& settings)
    : settings(settings), strategy(makeStrategy(target, settings)), started(std::chrono::steady_clock::now())
{
}

CMatchRun::~CMatchRun() = default;

const std::vector<dsl::Description>& CMatchRun::next()
{
    candidates = strategy->propose();
    if (settings.evaluations > 0) {
        const long long left = std::max(0LL, settings.evaluations - result.renders);
        if (static_cast<long long>(candidates.size()) > left) {
            candidates.resize(static_cast<std::size_t>(left));
        }
    }
    return candidates;
}

void CMatchRun::take(const std::vector<double>& distances)
{
    const std::size_t rendered = std::min(candidates.size(), distances.size());
    candidates.resize(rendered);
    result.renders += static_cast<long long>(rendered);
    for (std::size_t i = 0; i < rendered; ++i) {
        if (distances[i] < result.distance || !hasBest) {
            result.distance = distances[i];
            result.description = candidates[i];
            hasBest = true;
        }
    }
    result.seconds = elapsed();
    if (settings.onProgress) {
        settings.onProgress(MatchProgress{result.renders, result.distance, result.seconds, &result.description});
    }
    strategy->accept(candidates, std::vector<double>(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(rendered)));
}

bool CMatchRun::finished()
{
    if (settings.evaluations > 0 && result.renders >= settings.evaluations) {
        result.ending = MatchResult::Ending::RENDERS_SPENT;
        return true;
    }
    if (settings.stop != nullptr && settings.stop->load()) {
        result.ending = MatchResult::Ending::STOPPED;
        return true;
    }
    if (settings.evaluations <= 0 && settings.seconds > 0.0 && elapsed() >= settings.seconds) {
        result.ending = MatchResult::Ending::TIME_UP;
        return true;
    }
    return false;
}

double CMatchRun::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace dslmatch
