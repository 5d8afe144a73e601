/*
 * Turns the continuous fields of a description into a vector of numbers from 0 to 1 and back, for
 * a search to move. The constructor walks the field table once and notes which field of which
 * record each position stands for; encode and decode both follow that list, so a vector has
 * meaning only for a space built from a like structure. Whatever is not in the list comes out of
 * decode as the structure has it.
 */
#include "match/description_space.h"

#include <algorithm>
#include <cmath>

namespace dslmatch {

namespace {

constexpr double LOWEST_HZ = 10.0;
constexpr double HIGHEST_HZ = 22050.0;

// The values a field's coordinate spans: its range, within LOWEST_HZ..HIGHEST_HZ for a frequency.
double lowestOf(const dsl::FieldInfo& field)
{
    return field.unit == dsl::Unit::HERTZ ? std::max(LOWEST_HZ, static_cast<double>(field.minimum)) : field.minimum;
}

double highestOf(const dsl::FieldInfo& field)
{
    return field.unit == dsl::Unit::HERTZ ? std::min(HIGHEST_HZ, static_cast<double>(field.maximum)) : field.maximum;
}

} // namespace

bool isContinuous(dsl::Unit unit)
{
    return unit == dsl::Unit::DURATION || unit == dsl::Unit::LEVEL || unit == dsl::Unit::HERTZ
        || unit == dsl::Unit::PERCENT;
}

double coordinateOf(const dsl::FieldInfo& field, int value)
{
    const double low = lowestOf(field);
    const double high = highestOf(field);
    // Clamping first keeps the logarithm finite and the root real: a frequency of 0 is taken at
    // the low end, so its coordinate is log(1) = 0.
    const double clamped = std::clamp(static_cast<double>(value), low, high);
    switch (field.unit) {
    case dsl::Unit::DURATION: return std::sqrt((clamped - low) / (high - low));
    case dsl::Unit::HERTZ: return std::log(clamped / low) / std::log(high / low);
    default: return (clamped - low) / (high - low);
    }
}

int valueAt(const dsl::FieldInfo& field, double coordinate)
{
    const double low = lowestOf(field);
    const double high = highestOf(field);
    const double unit = std::clamp(coordinate, 0.0, 1.0);
    switch (field.unit) {
    case dsl::Unit::DURATION: return static_cast<int>(std::lround(low + unit * unit * (high - low)));
    // Equal steps of the coordinate are equal ratios: over the full 10 to 22050 Hz span, 0.5 gives
    // the geometric mean, 470 Hz.
    case dsl::Unit::HERTZ: return static_cast<int>(std::lround(low * std::pow(high / low, unit)));
    default: return static_cast<int>(std::lround(low + unit * (high - low)));
    }
}

bool isHeard(const dsl::Description& description, const dsl::FieldInfo& field, int index)
{
    // One switch at 0 rules out its whole group, the switch included.
    for (const dsl::FieldInfo& other : dsl::FIELDS) {
        if (other.group != field.group) {
            continue;
        }
        const int value = dsl::fieldValue(description, other, index);
        if (other.unit == dsl::Unit::ON_OFF && value == 0) {
            return false;
        }
        if (field.unit == dsl::Unit::HERTZ && other.unit == dsl::Unit::WAVEFORM
            && value == dsl::GeneratorDescription::NOISE) {
            return false;
        }
    }
    return true;
}

CDescriptionSpace::CDescriptionSpace(const dsl::Description& structure) : structure(structure)
{
    for (const dsl::GroupInfo& group : dsl::GROUPS) {
        for (int index = 0; index < dsl::usedRecords(structure, group.group); ++index) {
            for (const dsl::FieldInfo& field : dsl::FIELDS) {
                // The field must stay a reference into dsl::FIELDS, because its address is kept.
                if (field.group == group.group && isContinuous(field.unit) && isHeard(structure, field, index)) {
                    coordinates.push_back({&field, index});
                }
            }
        }
    }
}

std::vector<double> CDescriptionSpace::encode(const dsl::Description& description) const
{
    std::vector<double> values;
    values.reserve(coordinates.size());
    for (const Coordinate& c : coordinates) {
        values.push_back(coordinateOf(*c.field, dsl::fieldValue(description, *c.field, c.index)));
    }
    return values;
}

dsl::Description CDescriptionSpace::decode(const std::vector<double>& values) const
{
    dsl::Description description = structure;
    // A short vector leaves the remaining fields at the structure's values; surplus numbers are
    // ignored.
    for (std::size_t i = 0; i < coordinates.size() && i < values.size(); ++i) {
        dsl::setFieldValue(description, *coordinates[i].field, coordinates[i].index, valueAt(*coordinates[i].field, values[i]));
    }
    return description;
}

} // namespace dslmatch
