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

// Waveforms, links and switches stay; a frequency moves by up to amount of its value,
// anything else by up to amount of its range.
bool moves(const dsl::FieldInfo& field)
{
    return field.unit != dsl::Unit::WAVEFORM && field.unit != dsl::Unit::ENVELOPE_LINK && field.unit != dsl::Unit::ON_OFF;
}

void nudgeField(CSeededRandom& random, dsl::Description& description, const dsl::FieldInfo& field, int index, int amount)
{
    const int value = field.value.get(description, index);
    const long long scale = field.unit == dsl::Unit::HERTZ ? value : field.maximum - field.minimum;
    field.value.set(description, index, nudge(random, value, field.maximum, scale * amount / CMutator::AMOUNT_SCALE));
}

// The effect's switch, or nullptr for an envelope or a generator.
const dsl::FieldInfo* switchOf(dsl::FieldGroup group)
{
    for (const dsl::FieldInfo& field : dsl::FIELDS) {
        if (field.group == group && field.unit == dsl::Unit::ON_OFF) {
            return &field;
        }
    }
    return nullptr;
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
    // Field by field in the table's order, each envelope and generator the description
    // holds, each effect that is on.
    for (const dsl::GroupInfo& group : dsl::GROUPS) {
        int count = 1;
        if (group.group == dsl::FieldGroup::ENVELOPE) {
            count = description.envelopeCount();
        } else if (group.group == dsl::FieldGroup::GENERATOR) {
            count = description.generatorCount();
        }
        const dsl::FieldInfo* on = switchOf(group.group);
        if (on != nullptr && on->value.get(description, 0) == 0) {
            continue;
        }
        for (int index = 0; index < count; ++index) {
            for (const dsl::FieldInfo& field : dsl::FIELDS) {
                if (field.group == group.group && moves(field)) {
                    nudgeField(random, description, field, index, clampedAmount);
                }
            }
        }
    }
}

} // namespace dsltool
