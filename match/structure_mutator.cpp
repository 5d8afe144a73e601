/*
 * Makes one random structural edit to a copy of a sound description and compares two descriptions
 * by structure. A move is drawn from a weighted list and dispatched to an edit, which reaches
 * records through the field table and the shared append, copy and clear helpers instead of naming
 * members. Records of a group are packed from index 0, and generators refer to envelopes by index,
 * so removing an envelope also means renumbering links. The randomness comes from the caller's
 * generator, so changing the number or order of draws changes what later moves produce.
 */
#include "match/structure_mutator.h"

#include "design/seeded_random.h"
#include "match/description_space.h"

#include <algorithm>
#include <vector>

namespace dslmatch {

namespace {

using dsl::Description;
using dsl::FieldGroup;
using dsl::FieldInfo;
using dsl::Unit;

constexpr int NAMED_WAVEFORMS = sizeof dsl::WAVEFORM_NAMES / sizeof dsl::WAVEFORM_NAMES[0];
// How far (in the search space's coordinates) a switched-on effect's settings lie from the
// table's initial values.
constexpr double EFFECT_SPREAD = 0.25;
// A copied generator's levels are divided by this, so that the sound it joins stays near.
constexpr int QUIET_COPY = 8;

// The moves drawn by mutateStructure, an effect three times and a link twice.
constexpr StructureMove DRAWN_MOVES[] = {StructureMove::WAVEFORM, StructureMove::ADD_GENERATOR,
    StructureMove::REMOVE_GENERATOR, StructureMove::ADD_ENVELOPE, StructureMove::REMOVE_ENVELOPE, StructureMove::LINK,
    StructureMove::LINK, StructureMove::EFFECT, StructureMove::EFFECT, StructureMove::EFFECT};

// Decides which links linksOf offers: one waveform field set to NOISE is enough to count the
// generator as a noise.
bool isNoise(const Description& sound, int generator)
{
    for (const FieldInfo* wave : fieldsOf(FieldGroup::GENERATOR, Unit::WAVEFORM)) {
        if (dsl::fieldValue(sound, *wave, generator) == dsl::GeneratorDescription::NOISE) {
            return true;
        }
    }
    return false;
}

// An envelope that holds full scale all second: durations at their least, levels at their
// most, so an amplitude or frequency it shapes is as without it.
void makeUnity(Description& sound, int envelope)
{
    for (const FieldInfo& field : dsl::FIELDS) {
        // Each field of the envelope is written, so nothing an earlier user left in the record
        // survives.
        if (field.group == FieldGroup::ENVELOPE) {
            dsl::setFieldValue(sound, field, envelope, field.unit == Unit::LEVEL ? field.maximum : field.minimum);
        }
    }
}

void changeWaveform(Description& sound, dsltool::CSeededRandom& random)
{
    const int generator = random.between(0, sound.lastGenerator);
    for (const FieldInfo* wave : fieldsOf(FieldGroup::GENERATOR, Unit::WAVEFORM)) {
        const int now = dsl::fieldValue(sound, *wave, generator);
        // The step is at least 1 and less than the number of names, so the result always differs
        // from a waveform in range. With 4 names, waveform 3 and a step of 2 give (3 + 2) % 4 = 1.
        dsl::setFieldValue(sound, *wave, generator, (now + random.between(1, NAMED_WAVEFORMS - 1)) % NAMED_WAVEFORMS);
    }
}

void addGenerator(Description& sound, dsltool::CSeededRandom& random)
{
    // Drawn before the append, so the new record cannot be picked as its own source. The draw is
    // spent even when there is no room.
    const int copied = random.between(0, sound.lastGenerator);
    const int added = appendRecord(sound, FieldGroup::GENERATOR);
    if (added < 0) {
        return;
    }
    // The copy takes the links too, so both generators share the same envelopes until a later move
    // separates them.
    copyRecord(sound, FieldGroup::GENERATOR, copied, added);
    static const int RATIOS[][2] = {{1, 2}, {2, 1}, {3, 2}, {3, 1}, {101, 100}, {2, 3}};
    // The bounds 0 to 5 match the six rows above and must change with them.
    const int* ratio = RATIOS[random.between(0, 5)];
    for (const FieldInfo* hertz : fieldsOf(FieldGroup::GENERATOR, Unit::HERTZ)) {
        // Multiplies before dividing, since 3 / 2 alone would truncate to 1: 440 Hz becomes 660.
        // At 101/100, 440 Hz becomes 444, while a pitch under 100 Hz truncates back to itself.
        const int moved = dsl::fieldValue(sound, *hertz, added) * ratio[0] / ratio[1];
        // Keeps the pitch within 1 Hz and 22050 Hz, half the 44100 Hz sample rate, or within the
        // table's limits where they are narrower.
        dsl::setFieldValue(sound, *hertz, added, std::clamp(moved, std::max(1, hertz->minimum), std::min(22050, hertz->maximum)));
    }
    if (random.chance(1, 3)) {
        for (const FieldInfo* wave : fieldsOf(FieldGroup::GENERATOR, Unit::WAVEFORM)) {
            dsl::setFieldValue(sound, *wave, added, dsl::GeneratorDescription::NOISE);
        }
    }
    for (const FieldInfo* level : fieldsOf(FieldGroup::GENERATOR, Unit::LEVEL)) {
        // A level of 200 becomes 25; one below 8 would divide to 0 and is held at 1, so the new
        // generator is never written as silent.
        dsl::setFieldValue(sound, *level, added, std::max(1, dsl::fieldValue(sound, *level, added) / QUIET_COPY));
    }
}

// Removes a record of a group, moving the later ones down.
int removeRecord(Description& sound, FieldGroup group, dsltool::CSeededRandom& random)
{
    const int count = dsl::usedRecords(sound, group);
    // The last record of a group is never removed; -1 tells removeEnvelope that there are no links
    // to mend.
    if (count <= 1) {
        return -1;
    }
    const int removed = random.between(0, count - 1);
    // Runs upwards so that each record is read before it is overwritten. With 4 records and 1
    // removed, 2 moves to 1 and 3 to 2, then record 3 is cleared.
    for (int r = removed; r + 1 < count; ++r) {
        copyRecord(sound, group, r + 1, r);
    }
    clearRecord(sound, group, count - 1);
    dsl::setUsedRecords(sound, group, count - 1);
    return removed;
}

// Removes an envelope; links to it are switched off, links past it move down.
void removeEnvelope(Description& sound, dsltool::CSeededRandom& random)
{
    const int removed = removeRecord(sound, FieldGroup::ENVELOPE, random);
    if (removed < 0) {
        return;
    }
    for (const FieldInfo* link : fieldsOf(FieldGroup::GENERATOR, Unit::ENVELOPE_LINK)) {
        for (int g = 0; g <= sound.lastGenerator; ++g) {
            const int to = dsl::fieldValue(sound, *link, g);
            // With envelope 1 removed, a link to 1 is switched off, a link to 3 becomes 2 and a
            // link to 0 stays.
            if (to == removed) {
                dsl::setFieldValue(sound, *link, g, dsl::NO_LINK);
            } else if (to > removed) {
                dsl::setFieldValue(sound, *link, g, to - 1);
            }
        }
    }
}

// The links a generator can take: a noise has no frequency to shape.
std::vector<const FieldInfo*> linksOf(const Description& sound, int generator)
{
    std::vector<const FieldInfo*> links = fieldsOf(FieldGroup::GENERATOR, Unit::ENVELOPE_LINK);
    // Callers index straight into the result, so at least one link that is not a frequency link
    // must remain for a noise.
    if (isNoise(sound, generator)) {
        links.erase(std::remove_if(links.begin(), links.end(), [](const FieldInfo* link) { return dsl::isFrequencyLink(*link); }),
            links.end());
    }
    return links;
}

// An envelope added in a link's place: a copy of the one it names, or one of unity.
void addEnvelope(Description& sound, dsltool::CSeededRandom& random)
{
    const int generator = random.between(0, sound.lastGenerator);
    const std::vector<const FieldInfo*> links = linksOf(sound, generator);
    const FieldInfo& link = *links[static_cast<std::size_t>(random.between(0, static_cast<int>(links.size()) - 1))];
    const int before = dsl::fieldValue(sound, link, generator);
    const int added = appendRecord(sound, FieldGroup::ENVELOPE);
    if (added < 0) {
        return;
    }
    // Either way the sound starts out unchanged: a copy shapes as the linked envelope did, and
    // unity shapes nothing. Other generators linked to the old envelope keep it, so this one can
    // now be varied alone.
    if (before >= 0 && before < added) {
        copyRecord(sound, FieldGroup::ENVELOPE, before, added);
    } else {
        makeUnity(sound, added);
    }
    dsl::setFieldValue(sound, link, generator, added);
}

// Switches a link off, or to another of the envelopes, or to a new one of unity.
void changeLink(Description& sound, dsltool::CSeededRandom& random)
{
    const int generator = random.between(0, sound.lastGenerator);
    const std::vector<const FieldInfo*> links = linksOf(sound, generator);
    const FieldInfo& link = *links[static_cast<std::size_t>(random.between(0, static_cast<int>(links.size()) - 1))];
    // An unlinked generator skips the chance draw, so the number of draws depends on the sound.
    if (dsl::fieldValue(sound, link, generator) != dsl::NO_LINK && random.chance(1, 3)) {
        dsl::setFieldValue(sound, link, generator, dsl::NO_LINK);
        return;
    }
    // One value past the last envelope stands for a new one: with lastEnvelope at 2, 0 to 2 pick
    // an existing envelope and 3 adds one. The pick may be the envelope already linked, which
    // changes nothing.
    const int choice = random.between(0, sound.lastEnvelope + 1);
    if (choice <= sound.lastEnvelope) {
        dsl::setFieldValue(sound, link, generator, choice);
        return;
    }
    const int added = appendRecord(sound, FieldGroup::ENVELOPE);
    if (added >= 0) {
        makeUnity(sound, added);
        dsl::setFieldValue(sound, link, generator, added);
    }
}

// Switches an effect off, or on with settings near the table's initial ones.
void switchEffect(Description& sound, dsltool::CSeededRandom& random)
{
    std::vector<const FieldInfo*> switches;
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.unit == Unit::ON_OFF) {
            switches.push_back(&field);
        }
    }
    const FieldInfo& chosen = *switches[static_cast<std::size_t>(random.between(0, static_cast<int>(switches.size()) - 1))];
    const bool on = dsl::fieldValue(sound, chosen, 0) == 0;
    if (!on) {
        // As the bytes say it: an effect that is off stores no settings.
        clearRecord(sound, chosen.group, 0);
        return;
    }
    dsl::setFieldValue(sound, chosen, 0, 1);
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group == chosen.group && isContinuous(field.unit)) {
            // A draw of 0 gives -0.25, 500 gives 0 and 1000 gives +0.25; each setting gets its own
            // draw.
            const double spread = EFFECT_SPREAD * (2.0 * static_cast<double>(random.between(0, 1000)) / 1000.0 - 1.0);
            dsl::setFieldValue(sound, field, 0, valueAt(field, coordinateOf(field, field.initial) + spread));
        }
    }
}

} // namespace

// The pointers lead into the field table itself, so they can be kept without owning anything.
std::vector<const FieldInfo*> fieldsOf(FieldGroup group, Unit unit)
{
    std::vector<const FieldInfo*> fields;
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group == group && field.unit == unit) {
            fields.push_back(&field);
        }
    }
    return fields;
}

void copyRecord(Description& sound, FieldGroup group, int from, int to)
{
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group == group) {
            dsl::setFieldValue(sound, field, to, dsl::fieldValue(sound, field, from));
        }
    }
}

void clearRecord(Description& sound, FieldGroup group, int index)
{
    for (const FieldInfo& field : dsl::FIELDS) {
        if (field.group == group) {
            // Links need their own value because 0 would name the first envelope. On an effect's
            // record the 0 also turns its switch off.
            dsl::setFieldValue(sound, field, index, field.unit == Unit::ENVELOPE_LINK ? dsl::NO_LINK : 0);
        }
    }
}

// Only the count is raised; the caller must fill the record at the returned index, which is the
// old count.
int appendRecord(Description& sound, FieldGroup group)
{
    const int count = dsl::usedRecords(sound, group);
    if (count >= dsl::groupInfo(group).count) {
        return -1;
    }
    dsl::setUsedRecords(sound, group, count + 1);
    return count;
}

Description applyMove(const Description& description, StructureMove move, dsltool::CSeededRandom& random)
{
    Description sound = description;
    switch (move) {
    case StructureMove::WAVEFORM: changeWaveform(sound, random); break;
    case StructureMove::ADD_GENERATOR: addGenerator(sound, random); break;
    // Nothing refers to a generator by index, so unlike an envelope it can go without renumbering.
    case StructureMove::REMOVE_GENERATOR: removeRecord(sound, FieldGroup::GENERATOR, random); break;
    case StructureMove::ADD_ENVELOPE: addEnvelope(sound, random); break;
    case StructureMove::REMOVE_ENVELOPE: removeEnvelope(sound, random); break;
    case StructureMove::LINK: changeLink(sound, random); break;
    case StructureMove::EFFECT: switchEffect(sound, random); break;
    }
    return sound;
}

Description mutateStructure(const Description& description, dsltool::CSeededRandom& random)
{
    constexpr int DRAWN = sizeof DRAWN_MOVES / sizeof DRAWN_MOVES[0];
    // Of the ten entries, an effect has 3 chances, a link 2 and each other move 1.
    return applyMove(description, DRAWN_MOVES[random.between(0, DRAWN - 1)], random);
}

bool sameStructure(const Description& a, const Description& b)
{
    for (const dsl::GroupInfo& group : dsl::GROUPS) {
        const int count = dsl::usedRecords(a, group.group);
        // Equal counts are settled first, so the index loop below covers the used records of both.
        // Records are compared position by position: the same generators in another order count as
        // a different structure.
        if (count != dsl::usedRecords(b, group.group)) {
            return false;
        }
        for (const FieldInfo& field : dsl::FIELDS) {
            if (field.group != group.group || isContinuous(field.unit)) {
                continue;
            }
            for (int index = 0; index < count; ++index) {
                if (dsl::fieldValue(a, field, index) != dsl::fieldValue(b, field, index)) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace dslmatch
