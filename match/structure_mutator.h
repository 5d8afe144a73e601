#pragma once

// Changes the structure of a description by one step, the moves a search needs besides
// nudging values: a generator's waveform, a generator added (a copy at another pitch,
// or a noise) or removed, an envelope added (a copy, linked in its place) or removed, an
// amplitude or frequency envelope linked, relinked or unlinked, an effect switched on or
// off. What is added starts near silence or unity, so that a good sound stays good.

#include "description/description.h"

namespace dsltool {
class CSeededRandom;
}

namespace dslmatch {

dsl::Description mutateStructure(const dsl::Description& description, dsltool::CSeededRandom& random);

// The same structure: counts, waveforms, links and which effects are on.
bool sameStructure(const dsl::Description& a, const dsl::Description& b);

} // namespace dslmatch
