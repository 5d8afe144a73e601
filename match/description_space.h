#pragma once

// The continuous values of descriptions that share one structure (the counts, waveforms,
// envelope links and which effects are on), as coordinates from 0 to 1 for a search:
// every envelope byte, each generator's amplitude and (for the waveforms that have one)
// its frequency, and the settings of the effects that are on. Durations are on a square
// root scale (a few milliseconds matter at the start of a sound, not at its end),
// frequencies on a log scale from 10 Hz to 22050 Hz, levels and gains linear.

#include <cstddef>
#include <vector>

#include "description/description.h"

namespace dslmatch {

class CDescriptionSpace {
public:
    explicit CDescriptionSpace(const dsl::Description& structure);

    std::size_t dimension() const { return fields.size(); }
    std::vector<double> encode(const dsl::Description& description) const;
    // The structure's description with these values; coordinates outside 0..1 are taken
    // at the nearer end.
    dsl::Description decode(const std::vector<double>& coordinates) const;

private:
    enum class Kind { ENVELOPE_TIME, ENVELOPE_LEVEL, AMPLITUDE, FREQUENCY, ECHO_GAIN, ECHO_DELAY, FILTER_FREQUENCY,
        FILTER_RESONANCE, SHAPER_THRESHOLD, SHAPER_LEVEL };
    struct Field {
        Kind kind;
        int index; // the generator, or the envelope times ten plus its parameter
    };

    static int valueOf(const dsl::Description& description, Field field);
    static void setValue(dsl::Description& description, Field field, int value);

    dsl::Description structure;
    std::vector<Field> fields;
};

} // namespace dslmatch
