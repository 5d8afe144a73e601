#include "match/dslmatch.h"

#include "description/binary_codec.h"
#include "match/sound_matcher.h"
#include "match/target_sound.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void copyText(char* destination, const std::string& text)
{
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(DSL_MATCH_PROBLEM_MAX - 1));
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

int matchTarget(const dslmatch::TargetSound& target, const dsl_match_options* options, dsl_match_result* result)
{
    *result = dsl_match_result{};
    if (!target.ok) {
        copyText(result->problem, target.problem);
        return -1;
    }
    copyText(result->warning, target.warning);
    dslmatch::MatchSettings settings;
    if (options != nullptr) {
        settings.seconds = options->seconds;
        settings.evaluations = options->evaluations;
        settings.seed = options->seed;
        settings.threads = options->threads;
    }
    const dslmatch::MatchResult match = dslmatch::matchSound(target.samples, settings);
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(match.description);
    result->size = std::min(bytes.size(), static_cast<std::size_t>(DSL_MATCH_DESCRIPTION_MAX));
    std::memcpy(result->description, bytes.data(), result->size);
    result->distance = match.distance;
    result->renders = match.renders;
    result->seconds = match.seconds;
    return 0;
}

} // namespace

extern "C" int dsl_match_file(const char* path, const dsl_match_options* options, dsl_match_result* result)
{
    if (path == nullptr || result == nullptr) {
        return -1;
    }
    return matchTarget(dslmatch::readTargetFile(path), options, result);
}

extern "C" int dsl_match_samples(const float* samples, size_t frames, int channels, int rate,
    const dsl_match_options* options, dsl_match_result* result)
{
    if (result == nullptr) {
        return -1;
    }
    return matchTarget(dslmatch::prepareTarget(samples, frames, channels, rate), options, result);
}
