// dsltool mutate: nudges parameters by at most the amount, keeps zeros and the structure
// of the sound, and one seed always gives the same result.

#include "sample/sample.h"
#include "dsp/dsp.h"
#include "dsltool_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using dsltest::Bytes;

// Every feature: eight envelopes and generators, envelope links, all three effects.
Bytes fullDescription()
{
    // With a reference directory the stored case is used. Without one, a description of 2 + 8 * 9
    // + 8 * 5 + 8 = 122 bytes is put together below, so these tests can run without the reference
    // cases.
    const std::string directory = dsltest::referenceCasesDirectory();
    if (!directory.empty()) {
        return dsltest::readFile(directory + "/full122.dsl");
    }
    Bytes bytes{2, 0x77};
    for (int i = 0; i < 8; ++i) {
        // Each envelope holds two zeros, which a nudge must leave alone, and a 255, which it must
        // not push past the top of the range.
        bytes.insert(bytes.end(), {0, 10, 20, 30, 40, 50, 0, 255, static_cast<std::uint8_t>(100 + i)});
    }
    for (int i = 0; i < 8; ++i) {
        // The frequency is stored high byte first: 1 and i * 20 give 256 + i * 20, so 256 for the
        // first generator and 396 for the last.
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x60 | (i % 4)), 90, 1, static_cast<std::uint8_t>(i * 20), 0x12});
    }
    bytes.insert(bytes.end(), {7, 120, 30, 90, 160, 11, 184, 200});
    return bytes;
}

std::unique_ptr<dsl::CSample> loaded(const Bytes& bytes)
{
    auto sample = std::make_unique<dsl::CSample>();
    dsltest::CapturedErrors quiet;
    sample->load(bytes.data(), bytes.size());
    return sample;
}

// Runs mutate on the input and returns the bytes it wrote. Each call reuses the same two file
// names in the scratch directory. Standard error must stay empty even on success, and mutate warns
// there when the rendering clips, so callers must pass sounds and amounts that don't clip.
Bytes mutated(const dsltest::ScratchDirectory& scratch, const Bytes& input, const std::string& seed, const std::string& amount)
{
    dsltest::writeFile(scratch / "in.dsl", input);
    const dsltest::ToolRun run = dsltest::runTool({"mutate", scratch / "in.dsl", "--seed", seed, "--amount", amount, "-o", scratch / "out.dsl"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return dsltest::readFile(scratch / "out.dsl");
}

// A nudged value moved by at most the step, stayed in its field and kept a zero a zero.
void expectNudged(int before, int after, int step, int maximum, const std::string& what)
{
    SCOPED_TRACE(what);
    // A zero has to return here, because the lower bound of 1 below would reject it.
    if (before == 0) {
        EXPECT_EQ(after, 0);
        return;
    }
    // A frequency step is a fifth in integer arithmetic and can come out as 0: for a frequency of
    // 3, 3 / 5 is 0, yet a move by 1 is still accepted.
    EXPECT_LE(std::abs(after - before), std::max(step, 1));
    // A value that was not zero may not become zero: 10 with a step of 51 may end anywhere from 1
    // to 61.
    EXPECT_GE(after, 1);
    EXPECT_LE(after, maximum);
}

TEST(DsltoolMutate, nudgesEveryParameterByAtMostTheAmountAndKeepsTheStructure)
{
    dsltest::ScratchDirectory scratch;
    const Bytes input = fullDescription();
    const auto before = loaded(input);
    int changed = 0;
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const Bytes output = mutated(scratch, input, seed, "0.2");
        const auto after = loaded(output);
        // These must stop the test on a mismatch, since the loops below index both samples by the
        // last indices of the first one, inclusive.
        ASSERT_EQ(after->getLastEnvelope(), before->getLastEnvelope());
        ASSERT_EQ(after->getLastGenerator(), before->getLastGenerator());
        for (int e = 0; e <= before->getLastEnvelope(); ++e) {
            for (std::size_t k = 0; k < before->envelope(e).params.size(); ++k) {
                // An amount of 0.2 on a byte parameter is a fifth of its whole range, 255 / 5 =
                // 51, whatever the value was.
                expectNudged(before->envelope(e).params[k], after->envelope(e).params[k], 51, 255,
                    "envelope " + std::to_string(e) + " param " + std::to_string(k));
            }
        }
        for (int g = 0; g <= before->getLastGenerator(); ++g) {
            const dsl::CSampleGenerator& was = before->generator(g);
            const dsl::CSampleGenerator& now = after->generator(g);
            EXPECT_EQ(now.waveform, was.waveform);
            EXPECT_EQ(now.useAmplitudeEnvelope, was.useAmplitudeEnvelope);
            EXPECT_EQ(now.amplitudeEnvelope, was.amplitudeEnvelope);
            EXPECT_EQ(now.useFrequencyEnvelope, was.useFrequencyEnvelope);
            EXPECT_EQ(now.frequencyEnvelope, was.frequencyEnvelope);
            expectNudged(dsl::truncateToInt32(was.amplitude), dsl::truncateToInt32(now.amplitude), 51, 255,
                "generator " + std::to_string(g) + " amplitude");
            // A frequency moves in proportion to its own value instead of its range: 256 may move
            // by 51, 396 by 79.
            expectNudged(was.frequency, now.frequency, was.frequency / 5, 65535, "generator " + std::to_string(g) + " frequency");
        }
        const dsl::CBufferMixer& was = before->mixer;
        const dsl::CBufferMixer& now = after->mixer;
        EXPECT_EQ(now.echoOn, was.echoOn);
        EXPECT_EQ(now.shaperOn, was.shaperOn);
        EXPECT_EQ(now.filterOn, was.filterOn);
        expectNudged(was.echoGain, now.echoGain, 51, 255, "echo gain");
        expectNudged(was.echoDelay, now.echoDelay, 51, 255, "echo delay");
        expectNudged(was.shaperThreshold, now.shaperThreshold, 51, 255, "shaper threshold");
        expectNudged(was.shaperLevel, now.shaperLevel, 51, 255, "shaper level");
        expectNudged(was.filterFrequency, now.filterFrequency, was.filterFrequency / 5, 65535, "filter frequency");
        expectNudged(was.filterResonance, now.filterResonance, 51, 255, "filter resonance");
        changed += output != input ? 1 : 0;
    }
    // The bounds above would also hold for a plain copy, so each of the three seeds must have
    // changed the bytes.
    EXPECT_EQ(changed, 3);
}

TEST(DsltoolMutate, theSameSeedGivesTheSameResultAndAmountZeroChangesNothing)
{
    dsltest::ScratchDirectory scratch;
    const Bytes input = fullDescription();
    const Bytes first = mutated(scratch, input, "42", "0.5");
    EXPECT_EQ(mutated(scratch, input, "42", "0.5"), first);
    EXPECT_NE(mutated(scratch, input, "43", "0.5"), first);
    EXPECT_NE(mutated(scratch, input, "42", ".25"), first);
    // Amount 0 only rewrites the description as save writes it.
    dsltest::writeFile(scratch / "plain.dsl", input);
    // The expected bytes come from loading and saving the same input through CSample, not from the
    // input itself, which need not be laid out as save writes it.
    const auto sample = loaded(input);
    ASSERT_EQ(sample->save((scratch / "resaved.dsl").c_str()), 1);
    EXPECT_EQ(mutated(scratch, input, "42", "0"), dsltest::readFile(scratch / "resaved.dsl"));
}

TEST(DsltoolMutate, mayReplaceItsInput)
{
    dsltest::ScratchDirectory scratch;
    const Bytes input = fullDescription();
    dsltest::writeFile(scratch / "sound.dsl", input);
    // Input and output are the same path, so the description must be read before it is replaced.
    // This run also covers the --seed=7 spelling and the default amount.
    const dsltest::ToolRun run = dsltest::runTool({"mutate", scratch / "sound.dsl", "--seed=7", "-o", scratch / "sound.dsl"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Bytes output = dsltest::readFile(scratch / "sound.dsl");
    EXPECT_EQ(output.size(), input.size());
    EXPECT_NE(output, input);
    // The sound must be the only entry left, so a temporary file that stayed behind would fail
    // here.
    EXPECT_EQ(dsltest::listDirectory(scratch.path()), std::vector<std::string>{"sound.dsl"});
}

} // namespace
