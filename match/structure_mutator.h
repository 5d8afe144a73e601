#pragma once

// Changes the structure of a description by one step, the moves a search needs besides
// nudging values, all read from the field table (dsl::FIELDS): a waveform changed, a
// generator added (a quiet copy at another pitch, or a noise) or removed, an envelope added
// (a copy, or one that holds full scale, linked in its place) or removed, a link to an
// envelope made, moved or switched off, an effect switched on (at settings near the table's
// initial ones) or off. What is added starts near silence or unity, so that a good sound
// stays good.

#include "description/description.h"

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

// The same structure: counts, waveforms, links and which effects are on.
bool sameStructure(const dsl::Description& a, const dsl::Description& b);

} // namespace dslmatch
