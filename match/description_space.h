#pragma once

// The continuous values of descriptions that share one structure (the counts, waveforms,
// envelope links and which effects are on), as coordinates from 0 to 1 for a search. The
// coordinates come from the field table (dsl::FIELDS) by unit, record by record: every
// duration, level, frequency and percent of the used envelopes and generators and of the
// effects that are on, but no frequency of a noise, which it never hears. Durations are on
// a square-root scale (a few milliseconds matter at the start of a sound, not at its end),
// frequencies on a log scale from 10 Hz to 22050 Hz, levels and percents linear.

#include <cstddef>
#include <vector>

#include "description/description.h"

namespace dslmatch {

// Whether a unit is a continuous value the search moves (else it is structure).
bool isContinuous(dsl::Unit unit);
// A field's value as a coordinate from 0 to 1 on its unit's scale, values outside the
// scale taken at its nearer end; and the value nearest a coordinate.
double coordinateOf(const dsl::FieldInfo& field, int value);
int valueAt(const dsl::FieldInfo& field, double coordinate);
// Whether the field of this record is heard: its effect is on, and a frequency is not a noise's.
bool isHeard(const dsl::Description& description, const dsl::FieldInfo& field, int index);

class CDescriptionSpace {
public:
    explicit CDescriptionSpace(const dsl::Description& structure);

    std::size_t dimension() const { return coordinates.size(); }
    std::vector<double> encode(const dsl::Description& description) const;
    // The structure's description with these values; coordinates outside 0..1 are taken
    // at the nearer end.
    dsl::Description decode(const std::vector<double>& values) const;

private:
    struct Coordinate {
        const dsl::FieldInfo* field;
        int index; // the envelope or generator; 0 for an effect
    };

    dsl::Description structure;
    std::vector<Coordinate> coordinates;
};

} // namespace dslmatch
