#pragma once

// Changes the structure of a description by one step, the moves a search needs besides
// nudging values, all read from the field table (dsl::FIELDS): a waveform changed, a
// generator added (a quiet copy at another pitch, or a noise) or removed, an envelope added
// (a copy, or one that holds full scale, linked in its place) or removed, a link to an
// envelope made, moved or switched off, an effect switched on (at settings near the table's
// initial ones) or off. What is added starts near silence or unity, so that a good sound
// stays good.

#include "description/description.h"

#include <vector>

namespace dsltool {
class CSeededRandom;
}

namespace dslmatch {

enum class StructureMove { WAVEFORM, ADD_GENERATOR, REMOVE_GENERATOR, ADD_ENVELOPE, REMOVE_ENVELOPE, LINK, EFFECT };
constexpr int STRUCTURE_MOVES = 7;

// One move drawn at random: an effect three times and a link twice as often as the others.
dsl::Description mutateStructure(const dsl::Description& description, dsltool::CSeededRandom& random);
// That move; the description as it was where the move cannot apply (no room, or nothing
// to remove).
dsl::Description applyMove(const dsl::Description& description, StructureMove move, dsltool::CSeededRandom& random);

// The group's fields of a unit, in the table's order.
std::vector<const dsl::FieldInfo*> fieldsOf(dsl::FieldGroup group, dsl::Unit unit);
// Copies record from of a group onto record to.
void copyRecord(dsl::Description& sound, dsl::FieldGroup group, int from, int to);
// Every field of the record at the table's minimum, links switched off: an unused record.
void clearRecord(dsl::Description& sound, dsl::FieldGroup group, int index);
// Appends a record when there is room; its index, or -1.
int appendRecord(dsl::Description& sound, dsl::FieldGroup group);

// The same structure: counts, waveforms, links and which effects are on.
bool sameStructure(const dsl::Description& a, const dsl::Description& b);

} // namespace dslmatch
