#include "tool/mutator.h"

#include "dsp/dsp.h"
#include "tool/seeded_random.h"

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

void CMutator::mutate(dsl::CSample& sample, std::uint64_t seed, int amount)
{
    CSeededRandom random(seed);
    const int clampedAmount = std::clamp(amount, 0, AMOUNT_SCALE);
    if (clampedAmount == 0) {
        // Below one step per unit of range a nudge still moves by 1; nothing moves at 0.
        return;
    }
    for (int e = 0; e <= sample.getLastEnvelope(); ++e) {
        for (std::uint8_t& param : sample.envelope(e).params) {
            param = static_cast<std::uint8_t>(nudgeByte(random, param, clampedAmount));
        }
    }
    for (int g = 0; g <= sample.getLastGenerator(); ++g) {
        dsl::CSampleGenerator& generator = sample.generator(g);
        const int amplitude = dsl::truncateToInt32(static_cast<double>(generator.amplitude));
        generator.amplitude = static_cast<float>(nudgeByte(random, amplitude, clampedAmount));
        generator.frequency = static_cast<std::uint16_t>(nudgeFrequency(random, generator.frequency, clampedAmount));
    }
    dsl::CBufferMixer& mixer = sample.mixer;
    if (mixer.echoOn != 0) {
        mixer.echoGain = static_cast<std::uint8_t>(nudgeByte(random, mixer.echoGain, clampedAmount));
        mixer.echoDelay = static_cast<std::uint8_t>(nudgeByte(random, mixer.echoDelay, clampedAmount));
    }
    if (mixer.filterOn != 0) {
        mixer.filterFrequency = static_cast<std::uint16_t>(nudgeFrequency(random, mixer.filterFrequency, clampedAmount));
        mixer.filterResonance = static_cast<std::uint8_t>(nudgeByte(random, mixer.filterResonance, clampedAmount));
    }
    if (mixer.shaperOn != 0) {
        mixer.shaperThreshold = static_cast<std::uint8_t>(nudgeByte(random, mixer.shaperThreshold, clampedAmount));
        mixer.shaperLevel = static_cast<std::uint8_t>(nudgeByte(random, mixer.shaperLevel, clampedAmount));
    }
}

} // namespace dsltool
