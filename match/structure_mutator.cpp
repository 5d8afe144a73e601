#include "match/structure_mutator.h"

#include "design/seeded_random.h"

#include <algorithm>

namespace dslmatch {

namespace {

using dsl::Description;
using dsl::GeneratorDescription;

enum Move { WAVEFORM, ADD_GENERATOR, REMOVE_GENERATOR, ADD_ENVELOPE, REMOVE_ENVELOPE, AMPLITUDE_LINK,
    FREQUENCY_LINK, ECHO, FILTER, SHAPER, MOVES };

// An envelope that holds 1.0 all second: a frequency envelope that changes nothing.
dsl::EnvelopeDescription unityEnvelope()
{
    dsl::EnvelopeDescription envelope;
    envelope.params = {0, 0, 0, 0, 0, 0, 255, 255, 255};
    return envelope;
}

GeneratorDescription& generatorAt(Description& sound, int index)
{
    return sound.generators[static_cast<std::size_t>(index)];
}

// Appends an envelope when there is room; its index, or -1.
int appendEnvelope(Description& sound, const dsl::EnvelopeDescription& envelope)
{
    if (sound.lastEnvelope + 1 >= dsl::MAX_ENVELOPES) {
        return -1;
    }
    ++sound.lastEnvelope;
    sound.envelopes[static_cast<std::size_t>(sound.lastEnvelope)] = envelope;
    return sound.lastEnvelope;
}

void addGenerator(Description& sound, dsltool::CSeededRandom& random)
{
    if (sound.lastGenerator + 1 >= dsl::MAX_GENERATORS) {
        return;
    }
    GeneratorDescription added = generatorAt(sound, random.between(0, sound.lastGenerator));
    static const int RATIOS[][2] = {{1, 2}, {2, 1}, {3, 2}, {3, 1}, {101, 100}, {2, 3}};
    const int* ratio = RATIOS[random.between(0, 5)];
    added.frequency = static_cast<std::uint16_t>(std::clamp(added.frequency * ratio[0] / ratio[1], 1, 22050));
    if (random.chance(1, 3)) {
        added.waveform = GeneratorDescription::NOISE;
    }
    added.amplitude = static_cast<std::uint8_t>(std::max(1, added.amplitude / 8));
    ++sound.lastGenerator;
    generatorAt(sound, sound.lastGenerator) = added;
}

void removeGenerator(Description& sound, dsltool::CSeededRandom& random)
{
    if (sound.lastGenerator == 0) {
        return;
    }
    const int removed = random.between(0, sound.lastGenerator);
    for (int g = removed; g < sound.lastGenerator; ++g) {
        generatorAt(sound, g) = generatorAt(sound, g + 1);
    }
    generatorAt(sound, sound.lastGenerator) = GeneratorDescription{};
    --sound.lastGenerator;
}

void addEnvelope(Description& sound, dsltool::CSeededRandom& random)
{
    GeneratorDescription& generator = generatorAt(sound, random.between(0, sound.lastGenerator));
    const bool forFrequency = generator.waveform != GeneratorDescription::NOISE && random.chance(1, 2);
    if (forFrequency) {
        const int index = appendEnvelope(sound, generator.useFrequencyEnvelope
                ? sound.envelopes[generator.frequencyEnvelope % dsl::MAX_ENVELOPES] : unityEnvelope());
        if (index >= 0) {
            generator.useFrequencyEnvelope = true;
            generator.frequencyEnvelope = static_cast<std::uint8_t>(index);
        }
        return;
    }
    const int index = appendEnvelope(sound, generator.useAmplitudeEnvelope
            ? sound.envelopes[generator.amplitudeEnvelope % dsl::MAX_ENVELOPES] : unityEnvelope());
    if (index >= 0) {
        generator.useAmplitudeEnvelope = true;
        generator.amplitudeEnvelope = static_cast<std::uint8_t>(index);
    }
}

// Removes an envelope; links to it are switched off, links past it move down.
void removeEnvelope(Description& sound, dsltool::CSeededRandom& random)
{
    if (sound.lastEnvelope == 0) {
        return;
    }
    const int removed = random.between(0, sound.lastEnvelope);
    for (int e = removed; e < sound.lastEnvelope; ++e) {
        sound.envelopes[static_cast<std::size_t>(e)] = sound.envelopes[static_cast<std::size_t>(e + 1)];
    }
    sound.envelopes[static_cast<std::size_t>(sound.lastEnvelope)] = dsl::EnvelopeDescription{};
    --sound.lastEnvelope;
    auto relink = [removed](bool& use, std::uint8_t& index) {
        if (!use) {
            return;
        }
        if (index == removed) {
            use = false;
            index = 0;
        } else if (index > removed) {
            --index;
        }
    };
    for (int g = 0; g <= sound.lastGenerator; ++g) {
        GeneratorDescription& generator = generatorAt(sound, g);
        relink(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope);
        relink(generator.useFrequencyEnvelope, generator.frequencyEnvelope);
    }
}

// Unlinks, or links to another of the envelopes (or a new unity one for a frequency).
void changeLink(Description& sound, dsltool::CSeededRandom& random, bool frequency)
{
    GeneratorDescription& generator = generatorAt(sound, random.between(0, sound.lastGenerator));
    bool& use = frequency ? generator.useFrequencyEnvelope : generator.useAmplitudeEnvelope;
    std::uint8_t& index = frequency ? generator.frequencyEnvelope : generator.amplitudeEnvelope;
    if (use && random.chance(1, 3)) {
        use = false;
        index = 0;
        return;
    }
    const int choice = random.between(0, sound.lastEnvelope + 1);
    if (choice <= sound.lastEnvelope) {
        use = true;
        index = static_cast<std::uint8_t>(choice);
        return;
    }
    const int added = appendEnvelope(sound, unityEnvelope());
    if (added >= 0) {
        use = true;
        index = static_cast<std::uint8_t>(added);
    }
}

} // namespace

Description mutateStructure(const Description& description, dsltool::CSeededRandom& random)
{
    Description sound = description;
    switch (random.between(0, MOVES - 1)) {
    case WAVEFORM: {
        GeneratorDescription& generator = generatorAt(sound, random.between(0, sound.lastGenerator));
        generator.waveform = static_cast<std::uint8_t>((generator.waveform + random.between(1, 3)) % 4);
        break;
    }
    case ADD_GENERATOR: addGenerator(sound, random); break;
    case REMOVE_GENERATOR: removeGenerator(sound, random); break;
    case ADD_ENVELOPE: addEnvelope(sound, random); break;
    case REMOVE_ENVELOPE: removeEnvelope(sound, random); break;
    case AMPLITUDE_LINK: changeLink(sound, random, false); break;
    case FREQUENCY_LINK: changeLink(sound, random, true); break;
    case ECHO:
        sound.effects.echoOn = !sound.effects.echoOn;
        if (sound.effects.echoOn) {
            sound.effects.echoGain = static_cast<std::uint8_t>(random.between(8, 64));
            sound.effects.echoDelay = static_cast<std::uint8_t>(random.between(5, 80));
        }
        break;
    case FILTER:
        sound.effects.filterOn = !sound.effects.filterOn;
        if (sound.effects.filterOn) {
            sound.effects.filterFrequency = static_cast<std::uint16_t>(random.between(200, 12000));
            sound.effects.filterResonance = static_cast<std::uint8_t>(random.between(0, 200));
        }
        break;
    case SHAPER:
        sound.effects.shaperOn = !sound.effects.shaperOn;
        if (sound.effects.shaperOn) {
            sound.effects.shaperThreshold = static_cast<std::uint8_t>(random.between(128, 250));
            sound.effects.shaperLevel = static_cast<std::uint8_t>(random.between(0, 255));
        }
        break;
    default: break;
    }
    return sound;
}

bool sameStructure(const Description& a, const Description& b)
{
    if (a.lastEnvelope != b.lastEnvelope || a.lastGenerator != b.lastGenerator
        || a.effects.echoOn != b.effects.echoOn || a.effects.filterOn != b.effects.filterOn
        || a.effects.shaperOn != b.effects.shaperOn) {
        return false;
    }
    for (int g = 0; g <= a.lastGenerator; ++g) {
        const GeneratorDescription& x = a.generators[static_cast<std::size_t>(g)];
        const GeneratorDescription& y = b.generators[static_cast<std::size_t>(g)];
        if (x.waveform != y.waveform || x.useAmplitudeEnvelope != y.useAmplitudeEnvelope
            || x.useFrequencyEnvelope != y.useFrequencyEnvelope
            || (x.useAmplitudeEnvelope && x.amplitudeEnvelope != y.amplitudeEnvelope)
            || (x.useFrequencyEnvelope && x.frequencyEnvelope != y.frequencyEnvelope)) {
            return false;
        }
    }
    return true;
}

} // namespace dslmatch
