#pragma once

// The names of the text form of a description, shared by its reader and its writer so
// that what one writes the other reads.
//
//   envelope N  delay= attack= hold= decay= sustain= release= base-level= peak-level= sustain-level=
//   generator N wave= amplitude= frequency= amp-env= freq-env=
//   echo        gain= delay=
//   filter      frequency= resonance=
//   shaper      threshold= level=

#include "description/description.h"

namespace dsltool {

constexpr const char* ENVELOPE_KEYWORD = "envelope";
constexpr const char* GENERATOR_KEYWORD = "generator";
constexpr const char* ECHO_KEYWORD = "echo";
constexpr const char* FILTER_KEYWORD = "filter";
constexpr const char* SHAPER_KEYWORD = "shaper";

// Indexed like dsl::EnvelopeDescription::params.
constexpr const char* ENVELOPE_FIELDS[dsl::ENVELOPE_PARAM_COUNT] = {
    "delay", "attack", "hold", "decay", "sustain", "release", "base-level", "peak-level", "sustain-level"};
// The first six envelope fields are durations in 1/255 of a second.
constexpr int ENVELOPE_DURATION_COUNT = 6;

constexpr const char* WAVE_FIELD = "wave";
constexpr const char* AMPLITUDE_FIELD = "amplitude";
constexpr const char* FREQUENCY_FIELD = "frequency";
constexpr const char* AMPLITUDE_ENVELOPE_FIELD = "amp-env";
constexpr const char* FREQUENCY_ENVELOPE_FIELD = "freq-env";

constexpr const char* ECHO_GAIN_FIELD = "gain";
constexpr const char* ECHO_DELAY_FIELD = "delay";
constexpr const char* FILTER_FREQUENCY_FIELD = "frequency";
constexpr const char* FILTER_RESONANCE_FIELD = "resonance";
constexpr const char* SHAPER_THRESHOLD_FIELD = "threshold";
constexpr const char* SHAPER_LEVEL_FIELD = "level";

// Indexed by dsl::GeneratorDescription::Waveform; numbers 4..15 have no name.
constexpr const char* WAVEFORM_NAMES[4] = {"sine", "square", "sawtooth", "noise"};
// Written for an envelope link that is switched off.
constexpr const char* NO_ENVELOPE = "none";
// Written after a frequency value, and accepted there in any case.
constexpr const char* HERTZ_SUFFIX = "Hz";

} // namespace dsltool
