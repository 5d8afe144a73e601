// Short seeded searches on a rendered target must come nearer than the same searches with
// one of their parts broken. Measured over seeds 1 to 3 at 1000 renders, the mean distance
// is 0.111 whole, 0.121 with no change aimed at the residual, 0.157 with no seed from the
// analysis and 0.179 with sparse moves that move nothing. With no structural change (0.110)
// it is no further on this target at these renders: those pay on recordings, and
// structure_mutator_test.cpp catches them broken. How the steps learn is tested in
// sparse_steps_test.cpp.

#include <gtest/gtest.h>

#include <vector>

#include "description/description.h"
#include "match/sound_matcher.h"
#include "match/target_sound.h"
#include "test_support.h"

namespace {

std::vector<double> samplesOf(const dsl::Description& description)
{
    return dsltest::renderedSamples(dsltest::bytesOf(description));
}

// A struck tone inside a resonant noise: two generators through the filter.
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
    const std::vector<double> target = samplesOf(filteredNoiseAndTone());
    constexpr int SEEDS = 3;
    double sum = 0.0;
    for (std::uint64_t seed = 1; seed <= SEEDS; ++seed) {
        dslmatch::MatchSettings settings;
        settings.seed = seed;
        settings.evaluations = 1000;
        settings.seconds = 0.0;
        settings.threads = 4;
        const dslmatch::MatchResult result = dslmatch::matchSound(target, settings);
        EXPECT_EQ(result.renders, 1000);
        sum += result.distance;
    }
    EXPECT_LT(sum / SEEDS, 0.116);
}

} // namespace
