// The search space: coordinates of every continuous field of a structure, which decode
// back to the values they were encoded from and never change the structure.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "description/description.h"
#include "design/seeded_random.h"
#include "match/description_space.h"
#include "match/structure_mutator.h"

namespace {

// Frequencies within these ends must come through encode and decode unchanged. One below comes
// back as LOWEST_HZ, so random descriptions stay inside or the exact comparison would fail.
constexpr int LOWEST_HZ = 10;
constexpr int HIGHEST_HZ = 22050;

// Every field of the used records at a random value of its range (frequencies within
// LOWEST_HZ..HIGHEST_HZ, links to used envelopes), at random counts.
dsl::Description randomDescription(dsltool::CSeededRandom& random)
{
    dsl::Description d;
    // The two last indexes come first, because usedRecords and the range of the links depend on
    // them. They are indexes, not counts: 0 means one record in use.
    d.lastEnvelope = random.between(0, dsl::MAX_ENVELOPES - 1);
    d.lastGenerator = random.between(0, dsl::MAX_GENERATORS - 1);
    for (const dsl::FieldInfo& field : dsl::FIELDS) {
        for (int index = 0; index < dsl::usedRecords(d, field.group); ++index) {
            // This draw is made even when a branch below replaces it, so a frequency, link or
            // waveform takes two draws. Dropping one would change every later description of the
            // same seed.
            int value = random.between(field.minimum, field.maximum);
            if (field.unit == dsl::Unit::HERTZ) {
                value = random.between(LOWEST_HZ, HIGHEST_HZ);
            } else if (field.unit == dsl::Unit::ENVELOPE_LINK) {
                // NO_LINK is the lower end of the range, so one draw decides both whether the link
                // is on and which envelope it names.
                value = random.between(dsl::NO_LINK, d.lastEnvelope);
            } else if (field.unit == dsl::Unit::WAVEFORM) {
                value = random.between(0, dsl::GeneratorDescription::LAST_VALID_WAVEFORM);
            }
            dsl::setFieldValue(d, field, index, value);
        }
    }
    return d;
}

// The units whose values can slide along a coordinate. Links, waveforms and on/off switches are
// choices and belong to the structure instead.
bool isContinuous(dsl::Unit unit)
{
    return unit == dsl::Unit::DURATION || unit == dsl::Unit::LEVEL || unit == dsl::Unit::HERTZ
        || unit == dsl::Unit::PERCENT;
}

// The continuous fields a listener hears: an effect's settings while it is on, a
// generator's frequency unless it is a noise.
int heardContinuousFields(const dsl::Description& d)
{
    int count = 0;
    for (const dsl::FieldInfo& field : dsl::FIELDS) {
        for (int index = 0; index < dsl::usedRecords(d, field.group); ++index) {
            // Starts from the field's own unit, then looks through its neighbours in the same
            // record for a reason not to count it. A switch at 0 rules out the whole record; a
            // noise waveform rules out only the frequency.
            bool heard = isContinuous(field.unit);
            for (const dsl::FieldInfo& other : dsl::FIELDS) {
                // Without this check a noise generator would also discount a frequency that
                // belongs to another group.
                if (other.group != field.group) {
                    continue;
                }
                const int value = dsl::fieldValue(d, other, index);
                heard = heard && !(other.unit == dsl::Unit::ON_OFF && value == 0)
                    && !(field.unit == dsl::Unit::HERTZ && other.unit == dsl::Unit::WAVEFORM
                        && value == dsl::GeneratorDescription::NOISE);
            }
            count += heard ? 1 : 0;
        }
    }
    return count;
}

// The fields, record by record, in which a and b differ.
int differingFields(const dsl::Description& a, const dsl::Description& b)
{
    // Goes by the records that a uses; a record used by b alone is not counted. Callers compare
    // descriptions of the same structure, where the two agree.
    int count = 0;
    for (const dsl::FieldInfo& field : dsl::FIELDS) {
        for (int index = 0; index < dsl::usedRecords(a, field.group); ++index) {
            count += dsl::fieldValue(a, field, index) != dsl::fieldValue(b, field, index) ? 1 : 0;
        }
    }
    return count;
}

TEST(DescriptionSpace, decodesWhatItEncodedOverRandomDescriptions)
{
    // The seed is fixed, so a failing trial number names the same description on the next run.
    dsltool::CSeededRandom random(31);
    for (int trial = 0; trial < 200; ++trial) {
        const dsl::Description d = randomDescription(random);
        const dslmatch::CDescriptionSpace space(d);
        const std::vector<double> coordinates = space.encode(d);
        ASSERT_EQ(coordinates.size(), space.dimension());
        EXPECT_TRUE(std::all_of(coordinates.begin(), coordinates.end(), [](double x) { return x >= 0.0 && x <= 1.0; }));
        // Equality covers links, waveforms, switches and unheard settings too. They have no
        // coordinate, so decode can take them only from the description the space was built on.
        EXPECT_EQ(space.decode(coordinates), d) << "trial " << trial;
    }
}

// Each coordinate moves one heard field, and every heard continuous field has one.
TEST(DescriptionSpace, holdsOneCoordinateForEachHeardContinuousField)
{
    dsltool::CSeededRandom random(32);
    for (int trial = 0; trial < 50; ++trial) {
        const dsl::Description d = randomDescription(random);
        const dslmatch::CDescriptionSpace space(d);
        EXPECT_EQ(static_cast<int>(space.dimension()), heardContinuousFields(d)) << "trial " << trial;
        const std::vector<double> at = space.encode(d);
        for (std::size_t i = 0; i < at.size(); ++i) {
            std::vector<double> moved = at;
            // Goes to the farther end, at least half the range away: 0.3 becomes 1.0 and 0.5
            // becomes 0.0. A small step could round to the same whole value and look like no
            // change.
            moved[i] = at[i] < 0.5 ? 1.0 : 0.0;
            // A count of 0 would mean a coordinate without effect, 2 or more one that moves
            // several fields.
            EXPECT_EQ(differingFields(space.decode(moved), d), 1) << "trial " << trial << ", coordinate " << i;
        }
    }
}

TEST(DescriptionSpace, takesOutsideValuesAtTheNearerEndAndKeepsTheStructure)
{
    dsltool::CSeededRandom random(33);
    for (int trial = 0; trial < 50; ++trial) {
        const dsl::Description d = randomDescription(random);
        const dslmatch::CDescriptionSpace space(d);
        std::vector<double> wild(space.dimension());
        for (double& x : wild) {
            // Gives -3.0 to 4.0 in steps of 0.001, so values fall on both sides of the valid range
            // and inside it. A 2.5 must decode as 1.0 does, a -1.2 as 0.0.
            x = static_cast<double>(random.between(-3000, 4000)) / 1000.0;
        }
        const dsl::Description decoded = space.decode(wild);
        EXPECT_TRUE(dslmatch::sameStructure(decoded, d));
        std::vector<double> clamped = wild;
        for (double& x : clamped) {
            x = std::clamp(x, 0.0, 1.0);
        }
        EXPECT_EQ(decoded, space.decode(clamped));
    }
    // The round trip is not exact outside the range: 3 Hz comes back as 10. This needs generator 0
    // of a default description to be in use and not a noise, or its frequency would have no
    // coordinate.
    dsl::Description low;
    low.generators[0].frequency = 3;
    const dslmatch::CDescriptionSpace space(low);
    const dsl::Description back = space.decode(space.encode(low));
    EXPECT_EQ(back.generators[0].frequency, LOWEST_HZ);
}

} // namespace
