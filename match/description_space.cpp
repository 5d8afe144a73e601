#include "match/description_space.h"

#include <algorithm>
#include <cmath>

namespace dslmatch {

namespace {

constexpr double LOWEST_HZ = 10.0;
constexpr double HIGHEST_HZ = 22050.0;
constexpr int TIME_PARAMS = 6; // delay .. release; then the three levels

double frequencyToUnit(int hertz)
{
    const double clamped = std::clamp(static_cast<double>(hertz), LOWEST_HZ, HIGHEST_HZ);
    return std::log(clamped / LOWEST_HZ) / std::log(HIGHEST_HZ / LOWEST_HZ);
}

int unitToFrequency(double unit)
{
    return static_cast<int>(std::lround(LOWEST_HZ * std::pow(HIGHEST_HZ / LOWEST_HZ, unit)));
}

bool isTime(int param) { return param < TIME_PARAMS; }

} // namespace

CDescriptionSpace::CDescriptionSpace(const dsl::Description& structure) : structure(structure)
{
    for (int e = 0; e <= structure.lastEnvelope; ++e) {
        for (int p = 0; p < dsl::ENVELOPE_PARAM_COUNT; ++p) {
            fields.push_back({isTime(p) ? Kind::ENVELOPE_TIME : Kind::ENVELOPE_LEVEL, e * 10 + p});
        }
    }
    for (int g = 0; g <= structure.lastGenerator; ++g) {
        fields.push_back({Kind::AMPLITUDE, g});
        if (structure.generators[static_cast<std::size_t>(g)].waveform != dsl::GeneratorDescription::NOISE) {
            fields.push_back({Kind::FREQUENCY, g});
        }
    }
    const dsl::EffectsDescription& effects = structure.effects;
    if (effects.echoOn) {
        fields.push_back({Kind::ECHO_GAIN, 0});
        fields.push_back({Kind::ECHO_DELAY, 0});
    }
    if (effects.filterOn) {
        fields.push_back({Kind::FILTER_FREQUENCY, 0});
        fields.push_back({Kind::FILTER_RESONANCE, 0});
    }
    if (effects.shaperOn) {
        fields.push_back({Kind::SHAPER_THRESHOLD, 0});
        fields.push_back({Kind::SHAPER_LEVEL, 0});
    }
}

int CDescriptionSpace::valueOf(const dsl::Description& description, Field field)
{
    const std::size_t index = static_cast<std::size_t>(field.index);
    switch (field.kind) {
    case Kind::ENVELOPE_TIME:
    case Kind::ENVELOPE_LEVEL:
        return description.envelopes[index / 10].params[index % 10];
    case Kind::AMPLITUDE: return description.generators[index].amplitude;
    case Kind::FREQUENCY: return description.generators[index].frequency;
    case Kind::ECHO_GAIN: return description.effects.echoGain;
    case Kind::ECHO_DELAY: return description.effects.echoDelay;
    case Kind::FILTER_FREQUENCY: return description.effects.filterFrequency;
    case Kind::FILTER_RESONANCE: return description.effects.filterResonance;
    case Kind::SHAPER_THRESHOLD: return description.effects.shaperThreshold;
    case Kind::SHAPER_LEVEL: return description.effects.shaperLevel;
    }
    return 0;
}

void CDescriptionSpace::setValue(dsl::Description& description, Field field, int value)
{
    const std::size_t index = static_cast<std::size_t>(field.index);
    const std::uint8_t byte = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    const std::uint16_t hertz = static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
    switch (field.kind) {
    case Kind::ENVELOPE_TIME:
    case Kind::ENVELOPE_LEVEL: description.envelopes[index / 10].params[index % 10] = byte; break;
    case Kind::AMPLITUDE: description.generators[index].amplitude = byte; break;
    case Kind::FREQUENCY: description.generators[index].frequency = hertz; break;
    case Kind::ECHO_GAIN: description.effects.echoGain = byte; break;
    case Kind::ECHO_DELAY: description.effects.echoDelay = byte; break;
    case Kind::FILTER_FREQUENCY: description.effects.filterFrequency = hertz; break;
    case Kind::FILTER_RESONANCE: description.effects.filterResonance = byte; break;
    case Kind::SHAPER_THRESHOLD: description.effects.shaperThreshold = byte; break;
    case Kind::SHAPER_LEVEL: description.effects.shaperLevel = byte; break;
    }
}

std::vector<double> CDescriptionSpace::encode(const dsl::Description& description) const
{
    std::vector<double> coordinates;
    coordinates.reserve(fields.size());
    for (const Field& field : fields) {
        const int value = valueOf(description, field);
        switch (field.kind) {
        case Kind::ENVELOPE_TIME: coordinates.push_back(std::sqrt(value / 255.0)); break;
        case Kind::FREQUENCY:
        case Kind::FILTER_FREQUENCY: coordinates.push_back(frequencyToUnit(value)); break;
        default: coordinates.push_back(value / 255.0); break;
        }
    }
    return coordinates;
}

dsl::Description CDescriptionSpace::decode(const std::vector<double>& coordinates) const
{
    dsl::Description description = structure;
    for (std::size_t i = 0; i < fields.size() && i < coordinates.size(); ++i) {
        const double unit = std::clamp(coordinates[i], 0.0, 1.0);
        int value = 0;
        switch (fields[i].kind) {
        case Kind::ENVELOPE_TIME: value = static_cast<int>(std::lround(unit * unit * 255.0)); break;
        case Kind::FREQUENCY:
        case Kind::FILTER_FREQUENCY: value = unitToFrequency(unit); break;
        default: value = static_cast<int>(std::lround(unit * 255.0)); break;
        }
        setValue(description, fields[i], value);
    }
    return description;
}

} // namespace dslmatch
