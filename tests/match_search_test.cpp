// A short seeded search on a rendered target must come nearer than the same search with
// one of its parts broken: the strategy's update, the structural changes or the
// analysis's seeds (each measured broken at 0.13 or more, against 0.086 whole).

#include <gtest/gtest.h>

#include <vector>

#include "description/description.h"
#include "match/sound_matcher.h"
#include "match/target_sound.h"
#include "test_support.h"

namespace {

std::vector<double> samplesOf(const dsl::Description& description)
{
    const dsltest::Bytes wav = dsltest::wavFor(dsltest::bytesOf(description));
    std::vector<double> samples(dslmatch::MATCH_LENGTH);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int value = static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
        samples[i] = value / 32768.0;
    }
    return samples;
}

// A struck tone inside a resonant noise: two generators through the filter, which none of
// the first candidates holds.
dsl::Description filteredNoiseAndTone()
{
    dsl::EnvelopeDescription hit;
    hit.params = {0, 1, 5, 40, 10, 30, 0, 255, 60};
    dsl::EffectsDescription effects;
    effects.filterOn = true;
    effects.filterFrequency = 3000;
    effects.filterResonance = 150;
    return dsltest::sound({hit},
        {dsltest::generator(dsl::GeneratorDescription::NOISE, 100, 0, 0),
            dsltest::generator(dsl::GeneratorDescription::SINE, 90, 700, 0)},
        effects);
}

TEST(MatchSearch, comesNearerARenderedTargetThanAnySearchWithAPartBroken)
{
    dslmatch::MatchSettings settings;
    settings.seed = 3;
    settings.evaluations = 2000;
    settings.seconds = 0.0;
    settings.threads = 4;
    const dslmatch::MatchResult result = dslmatch::matchSound(samplesOf(filteredNoiseAndTone()), settings);
    EXPECT_EQ(result.renders, 2000);
    EXPECT_LT(result.distance, 0.11);
}

} // namespace
