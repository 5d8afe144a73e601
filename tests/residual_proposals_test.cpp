// The changes aimed at the residual: they keep descriptions valid, find where the target
// is louder or quieter than a match, and put energy (or take it) where that is.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "description/binary_codec.h"
#include "description/description.h"
#include "design/seeded_random.h"
#include "match/render_scorer.h"
#include "match/residual_proposals.h"
#include "match/target_sound.h"
#include "test_support.h"

namespace {

using dsl::GeneratorDescription;

// Proposals are random, so the tests count outcomes over this many draws. A change in how the
// proposer uses its random numbers can shift those counts.
constexpr int DRAWS = 80;

// Goes through the encoded bytes, so a target contains only what the byte format can express.
std::vector<double> rendering(const dsl::Description& description)
{
    return dsltest::renderedSamples(dsltest::bytesOf(description));
}

// A description passes if it survives encoding and decoding unchanged and without findings, so a
// value that does not fit its field shows up as a difference. Envelope numbers are checked only
// where a generator uses them; they may equal lastEnvelope, which is an index and not a count.
void expectValid(const dsl::Description& d)
{
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(d);
    const dsl::DecodedDescription back = dsl::decodeDescription(bytes.data(), bytes.size());
    EXPECT_TRUE(back.findings.empty());
    EXPECT_EQ(back.description, d);
    for (int g = 0; g < d.generatorCount(); ++g) {
        const GeneratorDescription& generator = d.generators[static_cast<std::size_t>(g)];
        EXPECT_TRUE(generator.hasValidWaveform());
        EXPECT_TRUE(!generator.useAmplitudeEnvelope || generator.amplitudeEnvelope <= d.lastEnvelope);
        EXPECT_TRUE(!generator.useFrequencyEnvelope || generator.frequencyEnvelope <= d.lastEnvelope);
    }
}

// Delay and hold count in 255ths of a second: 102 is 0.4 s and 51 is 0.2 s. An argument above 255
// would wrap in the cast to a byte.
dsl::EnvelopeDescription envelope(int delay, int hold)
{
    dsl::EnvelopeDescription e;
    e.params = {static_cast<std::uint8_t>(delay), 1, static_cast<std::uint8_t>(hold), 2, 0, 2, 0, 255, 255};
    return e;
}

// A 500 Hz sine for the whole second: the match the proposals change.
dsl::Description steadySine(int amplitude)
{
    return dsltest::sound({envelope(0, 250)}, {dsltest::generator(GeneratorDescription::SINE, amplitude, 500, 0)});
}

// Proposals of DRAWS draws, each checked valid.
std::vector<dsl::Description> proposals(const std::vector<double>& target, const dsl::Description& best)
{
    dslmatch::CResidualProposer proposer(target);
    // The fixed seed gives the same draws in each run, so the counts in the tests are repeatable.
    dsltool::CSeededRandom random(5);
    std::vector<dsl::Description> drawn;
    for (int k = 0; k < DRAWS; ++k) {
        // Each draw starts again from best, so changes do not pile up and a test can judge one
        // proposal by itself.
        drawn.push_back(proposer.propose(best, random));
        expectValid(drawn.back());
    }
    return drawn;
}

// The range is symmetric as a ratio, not as a difference: 3000 with ratio 1.2 accepts 2500 to 3600
// Hz. The ratio must be at least 1, or nothing matches.
bool within(double hz, double around, double ratio)
{
    return hz >= around / ratio && hz <= around * ratio;
}

TEST(ResidualProposals, theLayoutIsTheAnalysersFinestResolutionAndASineLandsInItsBand)
{
    const dslmatch::ResidualLayout layout = dslmatch::residualLayout();
    dslmatch::CRenderScorer scorer;
    // The first part of a profile must hold one level per frame and band, because the indexing
    // below steps through it that way.
    ASSERT_EQ(scorer.profileOf(steadySine(200)).partEnds[0], static_cast<std::size_t>(layout.frames * layout.bands()));
    for (int hz : {60, 300, 1000, 4700, 8500, 15000}) {
        dsl::Description sine = steadySine(200);
        sine.generators[0].frequency = static_cast<std::uint16_t>(hz);
        const dslmatch::SoundProfile& levels = scorer.profileOf(sine);
        // The division comes first, so this is band 0 of a whole frame in the middle of the sound,
        // well away from the sine's start and end.
        const std::size_t middle = static_cast<std::size_t>(layout.frames / 2 * layout.bands());
        int loudest = 0;
        for (int band = 1; band < layout.bands(); ++band) {
            if (levels.levels[middle + static_cast<std::size_t>(band)] > levels.levels[middle + static_cast<std::size_t>(loudest)]) {
                loudest = band;
            }
        }
        // A band covers the bins from its own start up to, but not including, the next band's
        // start. The half-bin shift in the checks assigns a fractional bin to the nearest whole
        // one: 9.6 belongs to a band that starts at 10.
        const double bin = hz / layout.binHz;
        EXPECT_GE(bin, layout.bandStarts[static_cast<std::size_t>(loudest)] - 0.5) << hz;
        EXPECT_LT(bin, layout.bandStarts[static_cast<std::size_t>(loudest) + 1] - 0.5) << hz;
        EXPECT_TRUE(within(layout.centreHz(loudest), hz, 1.3)) << hz << " Hz in the band at " << layout.centreHz(loudest);
    }
}

// The target has a 3000 Hz sine from 400 to 600 ms that the match lacks.
TEST(ResidualProposals, aSineTheMatchLacksIsFoundAndProposedNearItsFrequencyAndTime)
{
    dsl::Description withTone = steadySine(80);
    // These are last indices, so 1 means two generators and two envelopes.
    withTone.lastGenerator = 1;
    withTone.lastEnvelope = 1;
    withTone.envelopes[1] = envelope(102, 51); // 400 ms, for 200 ms
    withTone.generators[1] = dsltest::generator(GeneratorDescription::SINE, 100, 3000, 1);
    const std::vector<double> target = rendering(withTone);
    const dsl::Description best = steadySine(80);

    dslmatch::CRenderScorer scorer;
    // Both profiles are held by value, so later calls on the same scorer cannot change them.
    const dslmatch::SoundProfile targetProfile = scorer.profileOf(target);
    const dslmatch::SoundProfile bestProfile = scorer.profileOf(best);
    const dslmatch::ResidualLayout layout = dslmatch::residualLayout();
    // The target goes first and the match second: the spots wanted here are those where the target
    // is louder.
    const std::vector<dslmatch::ResidualSpot> missing = dslmatch::residualSpots(targetProfile, bestProfile, layout);
    ASSERT_FALSE(missing.empty());
    EXPECT_TRUE(within(missing[0].hz, 3000, 1.2)) << missing[0].hz;
    const double seconds = 1024.0 / dslmatch::MATCH_RATE;
    EXPECT_NEAR(missing[0].firstFrame * seconds, 0.4, 0.05);
    // lastFrame is inclusive, so the sound ends where the next frame would begin, hence the + 1.
    EXPECT_NEAR((missing[0].lastFrame + 1) * seconds, 0.6, 0.06);

    const double bestDistance = scorer.distance(best, targetProfile);
    int added = 0;
    int retuned = 0;
    for (const dsl::Description& proposal : proposals(target, best)) {
        // The match has one generator, so a second one means that a tone was added. Otherwise
        // generator 0 may have been moved from 500 Hz to the missing tone.
        if (proposal.generatorCount() == 2) {
            const GeneratorDescription& tone = proposal.generators[1];
            ASSERT_TRUE(tone.useAmplitudeEnvelope);
            const dsl::EnvelopeDescription& shape = proposal.envelopes[tone.amplitudeEnvelope];
            EXPECT_EQ(tone.waveform, GeneratorDescription::SINE);
            EXPECT_TRUE(within(tone.frequency, 3000, 1.2)) << tone.frequency;
            EXPECT_NEAR(shape.params[dsl::EnvelopeDescription::DELAY] / 255.0, 0.4, 0.06);
            // An added tone has to pay off at once: it must cut the distance by more than a
            // quarter without further tuning.
            EXPECT_LT(scorer.distance(proposal, targetProfile), 0.75 * bestDistance);
            ++added;
        } else if (within(proposal.generators[0].frequency, 3000, 1.2)) {
            ++retuned;
        }
    }
    // More than 20 of the 80 draws must add the tone, while a single retuned generator is enough
    // for the second count.
    EXPECT_GT(added, DRAWS / 4);
    EXPECT_GT(retuned, 0);
}

// The match is louder than the target: one generator too loud, or heard above the band.
TEST(ResidualProposals, whatTheMatchHasTooMuchOfIsTakenAway)
{
    const std::vector<double> quiet = rendering(steadySine(40));
    int quietened = 0;
    for (const dsl::Description& proposal : proposals(quiet, steadySine(200))) {
        // && binds tighter than ?:, so a proposal counts only if the amplitude was halved from 200
        // to 100 and no generator was added.
        quietened += proposal.generators[0].amplitude == 100 && proposal.generatorCount() == 1 ? 1 : 0;
    }
    EXPECT_GT(quietened, 0);

    dsl::Description saw = steadySine(200);
    // A 500 Hz sawtooth has overtones at 1000 Hz, 1500 Hz and up that the sine target lacks. A
    // filter can weaken them, and a frequency from 500 to 2000 Hz is accepted below.
    saw.generators[0].waveform = GeneratorDescription::SAWTOOTH;
    dslmatch::CRenderScorer scorer;
    const dslmatch::SoundProfile targetProfile = scorer.profileOf(quiet);
    const double sawDistance = scorer.distance(saw, targetProfile);
    int limited = 0;
    for (const dsl::Description& proposal : proposals(quiet, saw)) {
        if (proposal.effects.filterOn) {
            EXPECT_TRUE(within(proposal.effects.filterFrequency, 1000, 2.0)) << proposal.effects.filterFrequency;
            EXPECT_LT(scorer.distance(proposal, targetProfile), sawDistance);
            ++limited;
        }
    }
    EXPECT_GT(limited, 0);
}

// A tone struck every 100 ms: an echo at the period is proposed.
TEST(ResidualProposals, anEchoIsProposedAtThePeriodOfARepeatingTarget)
{
    // A hold of 5 is about 20 ms, far shorter than the echo delay, so the repeats stand apart as
    // separate strikes.
    dsl::Description struck = dsltest::sound({envelope(0, 5)}, {dsltest::generator(GeneratorDescription::SINE, 200, 800, 0)});
    struck.effects.echoOn = true;
    struck.effects.echoDelay = 26; // 102 ms
    struck.effects.echoGain = 200;
    dsl::Description once = struck;
    // Clearing the effects leaves the same tone struck once, so the echo is all that separates the
    // match from the target.
    once.effects = {};
    int echoes = 0;
    for (const dsl::Description& proposal : proposals(rendering(struck), once)) {
        if (proposal.effects.echoOn) {
            // The tolerance accepts 23 to 29, roughly 90 to 114 ms.
            EXPECT_NEAR(proposal.effects.echoDelay, 26, 3);
            ++echoes;
        }
    }
    EXPECT_GT(echoes, 0);
}

} // namespace
