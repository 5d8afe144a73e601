// The search's structural changes: each keeps a description valid and changes what it
// says it changes, and what it adds leaves the rendered sound as it was or nearly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "description/binary_codec.h"
#include "description/description.h"
#include "design/seeded_random.h"
#include "design/sound_designer.h"
#include "match/structure_mutator.h"
#include "test_support.h"

namespace {

using dslmatch::StructureMove;

// Valid: the codec writes it and reads it back as it was, and every link names a used envelope.
void expectValid(const dsl::Description& d, const std::string& context)
{
    const std::vector<std::uint8_t> bytes = dsl::encodeDescription(d);
    const dsl::DecodedDescription back = dsl::decodeDescription(bytes.data(), bytes.size());
    EXPECT_TRUE(back.findings.empty()) << context;
    EXPECT_EQ(back.description, d) << context;
    for (int g = 0; g < d.generatorCount(); ++g) {
        const dsl::GeneratorDescription& generator = d.generators[static_cast<std::size_t>(g)];
        EXPECT_TRUE(generator.hasValidWaveform()) << context;
        EXPECT_TRUE(!generator.useAmplitudeEnvelope || generator.amplitudeEnvelope <= d.lastEnvelope) << context;
        EXPECT_TRUE(!generator.useFrequencyEnvelope || generator.frequencyEnvelope <= d.lastEnvelope) << context;
    }
}

std::vector<dsl::Description> inventedSounds()
{
    std::vector<dsl::Description> sounds;
    std::uint64_t seed = 70;
    for (const std::string& category : dsltool::CSoundDesigner::categories()) {
        for (int k = 0; k < 3; ++k) {
            dsl::Description sound;
            dsltool::CSoundDesigner().design(category, seed++, sound);
            sounds.push_back(sound);
        }
    }
    return sounds;
}

int effectsOn(const dsl::Description& d)
{
    return (d.effects.echoOn ? 1 : 0) + (d.effects.filterOn ? 1 : 0) + (d.effects.shaperOn ? 1 : 0);
}

TEST(StructureMutator, everyMoveKeepsADescriptionValidAndChangesItsStructureAsItSays)
{
    dsltool::CSeededRandom random(12);
    for (const dsl::Description& sound : inventedSounds()) {
        for (int m = 0; m < dslmatch::STRUCTURE_MOVES; ++m) {
            const StructureMove move = static_cast<StructureMove>(m);
            const dsl::Description changed = dslmatch::applyMove(sound, move, random);
            const std::string context = "move " + std::to_string(m);
            expectValid(changed, context);
            switch (move) {
            case StructureMove::WAVEFORM: {
                int differing = 0;
                for (int g = 0; g < sound.generatorCount(); ++g) {
                    differing += changed.generators[static_cast<std::size_t>(g)].waveform
                            != sound.generators[static_cast<std::size_t>(g)].waveform ? 1 : 0;
                }
                EXPECT_EQ(differing, 1) << context;
                break;
            }
            case StructureMove::ADD_GENERATOR:
                EXPECT_EQ(changed.generatorCount(), std::min(dsl::MAX_GENERATORS, sound.generatorCount() + 1)) << context;
                break;
            case StructureMove::REMOVE_GENERATOR:
                EXPECT_EQ(changed.generatorCount(), std::max(1, sound.generatorCount() - 1)) << context;
                break;
            case StructureMove::ADD_ENVELOPE:
                if (sound.envelopeCount() < dsl::MAX_ENVELOPES) {
                    EXPECT_EQ(changed.envelopeCount(), sound.envelopeCount() + 1) << context;
                    EXPECT_TRUE(dsl::drivesAmplitude(changed, changed.lastEnvelope)
                        || dsl::drivesFrequency(changed, changed.lastEnvelope)) << context;
                }
                break;
            case StructureMove::REMOVE_ENVELOPE:
                EXPECT_EQ(changed.envelopeCount(), std::max(1, sound.envelopeCount() - 1)) << context;
                break;
            case StructureMove::LINK: break;
            case StructureMove::EFFECT:
                EXPECT_EQ(std::abs(effectsOn(changed) - effectsOn(sound)), 1) << context;
                break;
            }
            // A move changes the structure, unless it could not apply (no room, nothing to
            // remove, a link moved to where it was) and changed nothing.
            const bool alwaysApplies = move == StructureMove::WAVEFORM || move == StructureMove::EFFECT;
            EXPECT_TRUE(!dslmatch::sameStructure(changed, sound) || (!alwaysApplies && changed == sound)) << context;
        }
    }
}

// An envelope added in a link's place copies the one it replaces or holds full scale, and a
// link to a new envelope holds full scale: the rendered bytes stay as they were.
TEST(StructureMutator, anAddedEnvelopeLeavesTheSoundAsItWas)
{
    dsltool::CSeededRandom random(13);
    int added = 0;
    for (const dsl::Description& sound : inventedSounds()) {
        const dsl::Description changed = dslmatch::applyMove(sound, StructureMove::ADD_ENVELOPE, random);
        if (changed.envelopeCount() > sound.envelopeCount()) {
            ++added;
            EXPECT_EQ(dsltest::wavFor(dsltest::bytesOf(changed)), dsltest::wavFor(dsltest::bytesOf(sound)));
        }
    }
    EXPECT_GT(added, 10);
}

TEST(StructureMutator, sameStructureComparesCountsWaveformsLinksAndSwitchesButNotValues)
{
    const dsl::Description sound = inventedSounds()[0];
    dsl::Description louder = sound;
    louder.generators[0].amplitude = static_cast<std::uint8_t>(louder.generators[0].amplitude / 2 + 1);
    louder.envelopes[0].params[dsl::EnvelopeDescription::DECAY] ^= 1;
    EXPECT_TRUE(dslmatch::sameStructure(sound, louder));
    dsl::Description other = sound;
    other.effects.shaperOn = !other.effects.shaperOn;
    EXPECT_FALSE(dslmatch::sameStructure(sound, other));
    other = sound;
    other.generators[0].waveform = static_cast<std::uint8_t>((other.generators[0].waveform + 1) % 4);
    EXPECT_FALSE(dslmatch::sameStructure(sound, other));
}

} // namespace
