#pragma once

// What one sound description says, as plain values: up to eight envelopes (nine bytes
// each: six durations in 1/255 s, three levels 0..255), up to eight generators (a
// waveform, an amplitude 0..255, a frequency in Hz and the envelopes that shape them) and
// the effects that are on with their settings. No synthesis: this is the value the
// codecs read and write, the renderer renders and the tools edit.
//
// Below the values, the field table: every field once, with its names in the text form
// and in JavaScript, its range, its unit, how it is shown and where its bits lie in the
// binary form. The codecs, the text form, the recipes' and the mutator's ranges, dsltool,
// the C interface and the browser editor all read the fields through it; only the
// renderer's loader (sample/) copies them by name into the engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dsl {

constexpr int MAX_ENVELOPES = 8;
constexpr int MAX_GENERATORS = 8;
constexpr int ENVELOPE_PARAM_COUNT = 9;
// The version whose descriptions carry an effects section; the writer always writes it.
constexpr int EFFECTS_VERSION = 2;

struct EnvelopeDescription {
    // Indexed like CEnvelope::Param: six durations in 1/255 s, then three levels 0..255.
    enum Param : std::size_t { DELAY, ATTACK, HOLD, DECAY, SUSTAIN, RELEASE, BASE_LEVEL, PEAK_LEVEL, SUSTAIN_LEVEL };
    static constexpr std::size_t DURATION_COUNT = 6;

    std::array<std::uint8_t, ENVELOPE_PARAM_COUNT> params{};
};

struct GeneratorDescription {
    enum Waveform : std::uint8_t { SINE = 0, SQUARE = 1, SAWTOOTH = 2, NOISE = 3 };
    static constexpr std::uint8_t LAST_VALID_WAVEFORM = NOISE;

    std::uint8_t waveform = SINE;    // 0..15 as read; 4..15 render silence and are reported
    std::uint8_t amplitude = 0;      // 0..255, full scale at 255
    std::uint16_t frequency = 0;     // Hz
    bool useAmplitudeEnvelope = false;
    bool useFrequencyEnvelope = false;
    std::uint8_t amplitudeEnvelope = 0; // 0..15, 0 while switched off; 8..15 read as silence
    std::uint8_t frequencyEnvelope = 0; // 0..15, 0 while switched off; 8..15 read as zeros

    bool hasValidWaveform() const { return waveform <= LAST_VALID_WAVEFORM; }
};

// Raw bytes, scaled where they are used: gains, levels and thresholds in 1/255, the delay
// in 1/255 of a second, the resonance in 1/256.
struct EffectsDescription {
    bool echoOn = false;
    std::uint8_t echoGain = 0;
    std::uint8_t echoDelay = 0;
    bool shaperOn = false;
    std::uint8_t shaperThreshold = 0;
    std::uint8_t shaperLevel = 0;
    bool filterOn = false;
    std::uint16_t filterFrequency = 0; // Hz
    std::uint8_t filterResonance = 0;
};

struct Description {
    int version = EFFECTS_VERSION; // the first byte as read, 0..255; only 2 has effects
    int lastEnvelope = 0;          // 0..7: envelopes[0..lastEnvelope] are used
    int lastGenerator = 0;         // 0..7: generators[0..lastGenerator] are used
    std::array<EnvelopeDescription, MAX_ENVELOPES> envelopes{};
    std::array<GeneratorDescription, MAX_GENERATORS> generators{};
    EffectsDescription effects{};

    int envelopeCount() const { return lastEnvelope + 1; }
    int generatorCount() const { return lastGenerator + 1; }
};

// Every field equal, the unused envelopes and generators and the links of switched-off
// envelopes included.
bool operator==(const Description& a, const Description& b);
inline bool operator!=(const Description& a, const Description& b) { return !(a == b); }

// ---- The field table ----------------------------------------------------------------

// The parts of a description, in the order the text form and the editor show them. An
// envelope and a generator are repeated (0..7); each effect is there once.
enum class FieldGroup : std::uint8_t { ENVELOPE, GENERATOR, ECHO, FILTER, SHAPER };
constexpr int FIELD_GROUP_COUNT = 5;

// What a field's value means, and so how it is shown.
enum class Unit : std::uint8_t {
    DURATION,      // 1/255 s, shown in ms; an envelope that drives a frequency is heard twice as long
    LEVEL,         // 0..255 of full scale, shown in percent of it
    HERTZ,         // shown with "Hz"
    PERCENT,       // shown in percent of FieldInfo::percentScale
    WAVEFORM,      // 0..3 by name (WAVEFORM_NAMES), 4..15 as numbers
    ON_OFF,        // an effect's switch: 1 on, 0 off
    ENVELOPE_LINK, // the envelope it names, or NO_LINK
};

// The value of an envelope link that is switched off.
constexpr int NO_LINK = -1;
// Indexed by GeneratorDescription::Waveform; numbers 4..15 have no name.
constexpr const char* WAVEFORM_NAMES[4] = {"sine", "square", "sawtooth", "noise"};
// How a switched-off link is shown, and the unit after a frequency.
constexpr const char* NO_LINK_NAME = "none";
constexpr const char* HERTZ_SUFFIX = "Hz";

// Where a field's bits lie in its record (an envelope's 9 bytes, a generator's 5) or its
// effect's section; an effect's switch lies in the effects flags byte. Sixteen bits are
// two bytes, high byte first.
struct BitPlace {
    std::uint8_t offset;
    std::uint8_t shift;
    std::uint8_t bits;
};

// Reads or writes one stored value of the description; index picks the envelope or
// generator (0 for an effect).
struct MemberAccess {
    int (*get)(const Description& description, int index);
    void (*set)(Description& description, int index, int value);
};

struct FieldInfo {
    FieldGroup group;
    const char* textName; // after the line's keyword; an effect's switch is the line itself ("on")
    const char* jsName;
    int minimum; // of the value get and set below see: a link is NO_LINK or 0..15
    int maximum;
    int initial; // what an editor gives it in an envelope, generator or effect it adds
    Unit unit;
    int percentScale; // PERCENT and LEVEL: the stored value that is 100 %
    BitPlace place;
    MemberAccess value; // a link: the stored index, kept also while switched off
    // A link only: whether it is switched on, and where that bit lies in the record.
    MemberAccess linkSwitch;
    BitPlace switchPlace;
};

namespace fieldaccess {

// The envelope, generator or effects a member belongs to, picked by the member's class.
template <typename D>
auto& recordOf(D& description, int index, const EnvelopeDescription*)
{
    return description.envelopes[static_cast<std::size_t>(index)];
}
template <typename D>
auto& recordOf(D& description, int index, const GeneratorDescription*)
{
    return description.generators[static_cast<std::size_t>(index)];
}
template <typename D>
auto& recordOf(D& description, int, const EffectsDescription*)
{
    return description.effects;
}

template <typename Record, typename Value>
constexpr Record recordType(Value Record::*);
template <typename Record, typename Value>
constexpr Value valueType(Value Record::*);

template <auto Member>
int get(const Description& description, int index)
{
    using Record = decltype(recordType(Member));
    return static_cast<int>(recordOf(description, index, static_cast<const Record*>(nullptr)).*Member);
}

template <auto Member>
void set(Description& description, int index, int value)
{
    using Record = decltype(recordType(Member));
    using Value = decltype(valueType(Member));
    recordOf(description, index, static_cast<const Record*>(nullptr)).*Member = static_cast<Value>(value);
}

template <auto Member>
constexpr MemberAccess member()
{
    return MemberAccess{&get<Member>, &set<Member>};
}

template <std::size_t Param>
int getParam(const Description& description, int index)
{
    return description.envelopes[static_cast<std::size_t>(index)].params[Param];
}

template <std::size_t Param>
void setParam(Description& description, int index, int value)
{
    description.envelopes[static_cast<std::size_t>(index)].params[Param] = static_cast<std::uint8_t>(value);
}

template <std::size_t Param>
constexpr MemberAccess param()
{
    return MemberAccess{&getParam<Param>, &setParam<Param>};
}

} // namespace fieldaccess

// The fields, in the order the text form writes them. Field names the rows; each row's
// value is its index.
enum class Field : std::uint8_t {
    DELAY, ATTACK, HOLD, DECAY, SUSTAIN, RELEASE, BASE_LEVEL, PEAK_LEVEL, SUSTAIN_LEVEL,
    WAVE, AMPLITUDE, FREQUENCY, AMP_ENV, FREQ_ENV,
    ECHO_ON, ECHO_GAIN, ECHO_DELAY,
    FILTER_ON, FILTER_FREQUENCY, FILTER_RESONANCE,
    SHAPER_ON, SHAPER_THRESHOLD, SHAPER_LEVEL,
};

namespace fieldtable {

using E = EnvelopeDescription;
using G = GeneratorDescription;
using X = EffectsDescription;
using fieldaccess::member;
using fieldaccess::param;
constexpr MemberAccess NONE{nullptr, nullptr};
constexpr BitPlace NOWHERE{0, 0, 0};
constexpr FieldGroup ENV = FieldGroup::ENVELOPE;
constexpr FieldGroup GEN = FieldGroup::GENERATOR;

// clang-format off
inline constexpr FieldInfo FIELDS[] = {
    // group, its text and JavaScript names, range and initial value, unit and percent scale, bits, value
    {ENV, "delay", "delay", 0, 255, 0, Unit::DURATION, 0, {0, 0, 8}, param<E::DELAY>(), NONE, NOWHERE},
    {ENV, "attack", "attack", 0, 255, 2, Unit::DURATION, 0, {1, 0, 8}, param<E::ATTACK>(), NONE, NOWHERE},
    {ENV, "hold", "hold", 0, 255, 10, Unit::DURATION, 0, {2, 0, 8}, param<E::HOLD>(), NONE, NOWHERE},
    {ENV, "decay", "decay", 0, 255, 40, Unit::DURATION, 0, {3, 0, 8}, param<E::DECAY>(), NONE, NOWHERE},
    {ENV, "sustain", "sustain", 0, 255, 40, Unit::DURATION, 0, {4, 0, 8}, param<E::SUSTAIN>(), NONE, NOWHERE},
    {ENV, "release", "release", 0, 255, 60, Unit::DURATION, 0, {5, 0, 8}, param<E::RELEASE>(), NONE, NOWHERE},
    {ENV, "base-level", "baseLevel", 0, 255, 0, Unit::LEVEL, 255, {6, 0, 8}, param<E::BASE_LEVEL>(), NONE, NOWHERE},
    {ENV, "peak-level", "peakLevel", 0, 255, 255, Unit::LEVEL, 255, {7, 0, 8}, param<E::PEAK_LEVEL>(), NONE, NOWHERE},
    {ENV, "sustain-level", "sustainLevel", 0, 255, 140, Unit::LEVEL, 255, {8, 0, 8}, param<E::SUSTAIN_LEVEL>(), NONE,
        NOWHERE},
    // A generator's byte 0 holds the waveform and the two link switches, byte 4 the links.
    {GEN, "wave", "wave", 0, 15, 0, Unit::WAVEFORM, 0, {0, 0, 4}, member<&G::waveform>(), NONE, NOWHERE},
    {GEN, "amplitude", "amplitude", 0, 255, 80, Unit::LEVEL, 255, {1, 0, 8}, member<&G::amplitude>(), NONE, NOWHERE},
    {GEN, "frequency", "frequency", 0, 65535, 440, Unit::HERTZ, 0, {2, 0, 16}, member<&G::frequency>(), NONE, NOWHERE},
    {GEN, "amp-env", "ampEnv", NO_LINK, 15, 0, Unit::ENVELOPE_LINK, 0, {4, 4, 4}, member<&G::amplitudeEnvelope>(),
        member<&G::useAmplitudeEnvelope>(), {0, 6, 1}},
    {GEN, "freq-env", "freqEnv", NO_LINK, 15, NO_LINK, Unit::ENVELOPE_LINK, 0, {4, 0, 4}, member<&G::frequencyEnvelope>(),
        member<&G::useFrequencyEnvelope>(), {0, 5, 1}},
    // The switches lie in the effects flags byte; each effect's settings follow it only
    // while it is on, echo, shaper and filter in that order.
    {FieldGroup::ECHO, "on", "on", 0, 1, 0, Unit::ON_OFF, 0, {0, 2, 1}, member<&X::echoOn>(), NONE, NOWHERE},
    {FieldGroup::ECHO, "gain", "gain", 0, 255, 100, Unit::PERCENT, 255, {0, 0, 8}, member<&X::echoGain>(), NONE, NOWHERE},
    {FieldGroup::ECHO, "delay", "delay", 0, 255, 30, Unit::DURATION, 0, {1, 0, 8}, member<&X::echoDelay>(), NONE, NOWHERE},
    {FieldGroup::FILTER, "on", "on", 0, 1, 0, Unit::ON_OFF, 0, {0, 0, 1}, member<&X::filterOn>(), NONE, NOWHERE},
    {FieldGroup::FILTER, "frequency", "frequency", 0, 65535, 2000, Unit::HERTZ, 0, {0, 0, 16},
        member<&X::filterFrequency>(), NONE, NOWHERE},
    {FieldGroup::FILTER, "resonance", "resonance", 0, 255, 128, Unit::PERCENT, 256, {2, 0, 8},
        member<&X::filterResonance>(), NONE, NOWHERE},
    {FieldGroup::SHAPER, "on", "on", 0, 1, 0, Unit::ON_OFF, 0, {0, 1, 1}, member<&X::shaperOn>(), NONE, NOWHERE},
    {FieldGroup::SHAPER, "threshold", "threshold", 0, 255, 160, Unit::PERCENT, 255, {0, 0, 8},
        member<&X::shaperThreshold>(), NONE, NOWHERE},
    {FieldGroup::SHAPER, "level", "level", 0, 255, 200, Unit::PERCENT, 255, {1, 0, 8}, member<&X::shaperLevel>(), NONE,
        NOWHERE},
};
// clang-format on

} // namespace fieldtable

using fieldtable::FIELDS;
constexpr std::size_t FIELD_COUNT = sizeof FIELDS / sizeof FIELDS[0];
static_assert(static_cast<std::size_t>(Field::SHAPER_LEVEL) + 1 == FIELD_COUNT, "a Field for every row");

constexpr const FieldInfo& fieldInfo(Field field)
{
    return FIELDS[static_cast<std::size_t>(field)];
}

struct GroupInfo {
    FieldGroup group;
    const char* keyword; // the text form's line kind and the JavaScript object's name
    int count;           // how many a description can hold
    // An effect: what its settings do, each {field} replaced by the value as shown.
    const char* summary;
};

inline constexpr GroupInfo GROUPS[FIELD_GROUP_COUNT] = {
    {FieldGroup::ENVELOPE, "envelope", MAX_ENVELOPES, ""},
    {FieldGroup::GENERATOR, "generator", MAX_GENERATORS, ""},
    {FieldGroup::ECHO, "echo", 1, "repeats after {delay}, each repeat at {gain} of the one before"},
    {FieldGroup::FILTER, "filter", 1, "resonant low-pass around {frequency}, resonance {resonance}"},
    {FieldGroup::SHAPER, "shaper", 1, "magnitudes above {threshold} of full scale bend towards {level} at full scale"},
};

constexpr const GroupInfo& groupInfo(FieldGroup group)
{
    return GROUPS[static_cast<std::size_t>(group)];
}

// The bytes of a record or an effect's section: as far as its last field reaches.
constexpr std::size_t sectionSize(FieldGroup group)
{
    std::size_t size = 0;
    for (const FieldInfo& field : FIELDS) {
        if (field.group == group && field.unit != Unit::ON_OFF) {
            const std::size_t end = field.place.offset + (field.place.bits + 7u) / 8u;
            size = end > size ? end : size;
        }
    }
    return size;
}

// The records of a group a description uses: its envelopes or generators, or an effect's
// one section; and a change of that count (1..the group's count; an effect keeps 1).
int usedRecords(const Description& description, FieldGroup group);
void setUsedRecords(Description& description, FieldGroup group, int count);

// A field's value as a person sets it: a link is NO_LINK while switched off.
int fieldValue(const Description& description, const FieldInfo& field, int index);
// Stores value, which must lie in the field's range (a link: NO_LINK switches it off).
void setFieldValue(Description& description, const FieldInfo& field, int index, int value);

// Whether the link is the one that shapes a frequency (else it shapes an amplitude).
bool isFrequencyLink(const FieldInfo& field);

// Whether an envelope shapes some generator's amplitude or frequency. A frequency envelope
// is read at half speed, so its times are heard twice as long as they are stored.
bool drivesAmplitude(const Description& description, int envelope);
bool drivesFrequency(const Description& description, int envelope);

// The samples a duration byte spans, truncated like the envelope's breakpoint times.
long long durationSamples(int durationByte);
// A frequency envelope is read at half speed: what it holds for n samples is heard for 2n.
constexpr long long FREQUENCY_ENVELOPE_SLOWDOWN = 2;

// Tenths of a unit rounded to nearest, as "12.5"; integer arithmetic, so every machine
// prints the same.
std::string tenths(long long numerator, long long denominator);
// Samples as milliseconds with one decimal: "117.6 ms".
std::string showMilliseconds(long long samples);
// A field's value as a person reads it: "117.6 ms" (heard: as a frequency envelope's time
// is heard), "47.1%", "3000 Hz", "sine", "none", "on".
std::string showValue(const FieldInfo& field, int value, bool heard = false);
// The group's summary with each {field} replaced by that field's value as shown.
std::string showSummary(const Description& description, FieldGroup group, int index);

} // namespace dsl
