#include "design/mutator.h"

#include "design/seeded_random.h"

#include <algorithm>

namespace dsltool {

namespace {

// One draw decides whether the value moves and, when it does, a second one how far; the
// draws happen in a fixed order, so the result depends on the seed alone.
int nudge(CSeededRandom& random, int value, int maximum, long long span)
{
    if (value == 0 || !random.chance(1, 2)) {
        return value;
    }
    const int step = static_cast<int>(std::max<long long>(1, span));
    return std::clamp(value + random.between(-step, step), 1, maximum);
}

int nudgeByte(CSeededRandom& random, int value, int amount)
{
    return nudge(random, value, 255, 255LL * amount / CMutator::AMOUNT_SCALE);
}

int nudgeFrequency(CSeededRandom& random, int value, int amount)
{
    return nudge(random, value, 65535, static_cast<long long>(value) * amount / CMutator::AMOUNT_SCALE);
}

} // namespace

void CMutator::mutate(dsl::Description& description, std::uint64_t seed, int amount)
{
    CSeededRandom random(seed);
    const int clampedAmount = std::clamp(amount, 0, AMOUNT_SCALE);
    if (clampedAmount == 0) {
        // Below one step per unit of range a nudge still moves by 1; nothing moves at 0.
        return;
    }
    auto nudgeField = [&random, clampedAmount](std::uint8_t& field) {
        field = static_cast<std::uint8_t>(nudgeByte(random, field, clampedAmount));
    };
    for (int e = 0; e <= description.lastEnvelope; ++e) {
        for (std::uint8_t& param : description.envelopes[static_cast<std::size_t>(e)].params) {
            nudgeField(param);
        }
    }
    for (int g = 0; g <= description.lastGenerator; ++g) {
        dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
        nudgeField(generator.amplitude);
        generator.frequency = static_cast<std::uint16_t>(nudgeFrequency(random, generator.frequency, clampedAmount));
    }
    dsl::EffectsDescription& effects = description.effects;
    if (effects.echoOn) {
        nudgeField(effects.echoGain);
        nudgeField(effects.echoDelay);
    }
    if (effects.filterOn) {
        effects.filterFrequency = static_cast<std::uint16_t>(nudgeFrequency(random, effects.filterFrequency, clampedAmount));
        nudgeField(effects.filterResonance);
    }
    if (effects.shaperOn) {
        nudgeField(effects.shaperThreshold);
        nudgeField(effects.shaperLevel);
    }
}

} // namespace dsltool
