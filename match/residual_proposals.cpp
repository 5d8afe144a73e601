#include "match/residual_proposals.h"

#include "design/seeded_random.h"
#include "match/structure_mutator.h"
#include "match/target_sound.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dslmatch {

namespace {

using dsl::Description;
using dsl::FieldGroup;
using dsl::FieldInfo;
using dsl::Unit;

// The analyser's finest frequency resolution, its first part of a profile.
constexpr int WINDOW = 2048;
constexpr int HOP = WINDOW / 2;
constexpr double LOWEST_EDGE_HZ = 40.0;
constexpr double QUARTER_OCTAVE = 1.18920711500272106671749997056; // 2^(1/4)
constexpr double FLOOR_DB = 80.0;                                   // the levels' 0 lies at -80 dB
constexpr double MIN_DIFFERENCE = 6.0;                              // dB
constexpr int WIDE_BANDS = 4;   // a missing region this wide is a noise's, not a sine's
constexpr int SPOT_CHOICES = 3; // proposals aim at one of the largest spots
// Where the match's levels above the target's band reach this share of all its levels,
// the band is worth limiting; the band's top is the last whose summed level reaches
// TOP_SHARE of the largest band's.
constexpr double ABOVE_SHARE = 0.05;
constexpr double TOP_SHARE = 0.05;
constexpr int LEVEL_DIVISOR = 2; // a quietened generator's levels are halved
// Frequencies moved by one of these ratios (thousandths): a band's width is a quarter
// octave, so a partial anywhere in it lands in the same band.
constexpr int DETUNE[] = {1000, 1000, 944, 1059};

int durationByte(double samples)
{
    return std::clamp(static_cast<int>(samples * 255.0 / MATCH_RATE + 0.5), 0, 255);
}

double levelAt(const SoundProfile& profile, const ResidualLayout& layout, int frame, int band)
{
    return profile.levels[static_cast<std::size_t>(frame * layout.bands() + band)];
}

bool layoutFits(const SoundProfile& profile, const ResidualLayout& layout)
{
    return profile.partEnds[0] == static_cast<std::size_t>(layout.frames * layout.bands()) && layout.bands() > 0;
}

// The level byte (0..255 of full scale) whose sound, of power per unit of amplitude
// squared powerPerSquare in the band, reaches the level (dB above the floor).
int amplitudeFor(double level, double powerPerSquare)
{
    int best = 1;
    double bestError = -1.0;
    for (int a = 1; a <= 255; ++a) {
        const double amplitude = a / 255.0;
        const double error = std::abs(powerDecibels(amplitude * amplitude * powerPerSquare) + FLOOR_DB - level);
        if (bestError < 0.0 || error < bestError) {
            bestError = error;
            best = a;
        }
    }
    return best;
}

int clampedHertz(const FieldInfo& field, double hz)
{
    return std::clamp(static_cast<int>(hz + 0.5), std::max(1, field.minimum), std::min(MATCH_RATE / 2, field.maximum));
}

bool isNoise(const Description& sound, int generator)
{
    for (const FieldInfo* wave : fieldsOf(FieldGroup::GENERATOR, Unit::WAVEFORM)) {
        if (dsl::fieldValue(sound, *wave, generator) == dsl::GeneratorDescription::NOISE) {
            return true;
        }
    }
    return false;
}

// The generator whose frequency lies nearest hz (on a log scale), of the tones, or of
// every generator when tones is false; -1 when there is none.
int nearestGenerator(const Description& sound, double hz, bool tones)
{
    int nearest = -1;
    double nearestRatio = 0.0;
    for (int g = 0; g <= sound.lastGenerator; ++g) {
        if (tones && isNoise(sound, g)) {
            continue;
        }
        for (const FieldInfo* hertz : fieldsOf(FieldGroup::GENERATOR, Unit::HERTZ)) {
            const double f = std::max(1, dsl::fieldValue(sound, *hertz, g));
            const double ratio = isNoise(sound, g) ? 1.0 : std::max(f / hz, hz / f);
            if (nearest < 0 || ratio < nearestRatio) {
                nearest = g;
                nearestRatio = ratio;
            }
        }
    }
    return nearest;
}

// The effect whose settings hold a field of this unit.
const FieldInfo* effectSwitch(Unit settingUnit)
{
    for (const FieldInfo& onOff : dsl::FIELDS) {
        if (onOff.unit == Unit::ON_OFF && !fieldsOf(onOff.group, settingUnit).empty()) {
            return &onOff;
        }
    }
    return nullptr;
}

} // namespace

double ResidualLayout::centreHz(int band) const
{
    const std::size_t b = static_cast<std::size_t>(band);
    if (band == 0) {
        return 0.5 * bandStarts[1] * binHz;
    }
    return std::sqrt(static_cast<double>(bandStarts[b]) * bandStarts[b + 1]) * binHz;
}

double ResidualLayout::upperEdgeHz(int band) const
{
    return bandStarts[static_cast<std::size_t>(band) + 1] * binHz;
}

ResidualLayout residualLayout()
{
    // The analyser's bands: bins at quarter-octave edges from LOWEST_EDGE_HZ, each band at
    // least one bin (a test checks that they make the profile's first part).
    ResidualLayout layout;
    layout.frames = (MATCH_LENGTH - WINDOW) / HOP + 1;
    layout.binHz = static_cast<double>(MATCH_RATE) / WINDOW;
    const int lastBin = WINDOW / 2;
    layout.bandStarts.push_back(0);
    for (double edge = LOWEST_EDGE_HZ; edge < MATCH_RATE / 2.0; edge *= QUARTER_OCTAVE) {
        const int bin = static_cast<int>(std::lround(edge / layout.binHz));
        if (bin > layout.bandStarts.back() && bin < lastBin) {
            layout.bandStarts.push_back(bin);
        }
    }
    layout.bandStarts.push_back(lastBin + 1);
    return layout;
}

std::vector<ResidualSpot> residualSpots(const SoundProfile& louder, const SoundProfile& quieter, const ResidualLayout& layout)
{
    std::vector<ResidualSpot> spots;
    if (!layoutFits(louder, layout) || !layoutFits(quieter, layout)) {
        return spots;
    }
    const auto difference = [&](int frame, int band) {
        return levelAt(louder, layout, frame, band) - levelAt(quieter, layout, frame, band);
    };
    std::vector<double> weights;
    for (int band = 0; band < layout.bands(); ++band) {
        ResidualSpot spot;
        spot.band = band;
        spot.hz = layout.centreHz(band);
        int peak = 0;
        for (int frame = 0; frame < layout.frames; ++frame) {
            if (difference(frame, band) > spot.difference) {
                spot.difference = difference(frame, band);
                peak = frame;
            }
        }
        if (spot.difference < MIN_DIFFERENCE) {
            continue;
        }
        const double half = 0.5 * spot.difference;
        spot.firstFrame = peak;
        while (spot.firstFrame > 0 && difference(spot.firstFrame - 1, band) >= half) {
            --spot.firstFrame;
        }
        spot.lastFrame = peak;
        while (spot.lastFrame + 1 < layout.frames && difference(spot.lastFrame + 1, band) >= half) {
            ++spot.lastFrame;
        }
        spot.lowBand = band;
        while (spot.lowBand > 0 && difference(peak, spot.lowBand - 1) >= half) {
            --spot.lowBand;
        }
        spot.highBand = band;
        while (spot.highBand + 1 < layout.bands() && difference(peak, spot.highBand + 1) >= half) {
            ++spot.highBand;
        }
        spot.width = spot.highBand - spot.lowBand + 1;
        spot.targetLevel = levelAt(louder, layout, peak, band);
        double weight = 0.0;
        for (int frame = spot.firstFrame; frame <= spot.lastFrame; ++frame) {
            weight += difference(frame, band);
        }
        spots.push_back(spot);
        weights.push_back(weight);
    }
    // The largest first: the difference summed over the spot's frames; ties by band.
    std::vector<std::size_t> order(spots.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    // A spot that overlaps a larger one (the skirts of a partial, the click of its onset)
    // is that one's.
    std::vector<ResidualSpot> sorted;
    for (std::size_t i : order) {
        const ResidualSpot& spot = spots[i];
        const bool inside = std::any_of(sorted.begin(), sorted.end(), [&spot](const ResidualSpot& larger) {
            return spot.lowBand <= larger.highBand && spot.highBand >= larger.lowBand && spot.firstFrame <= larger.lastFrame &&
                spot.lastFrame >= larger.firstFrame;
        });
        if (!inside) {
            sorted.push_back(spot);
        }
    }
    return sorted;
}

CResidualProposer::CResidualProposer(const std::vector<double>& samples)
    : CResidualProposer(samples, analyseTarget(samples))
{
}

CResidualProposer::CResidualProposer(const std::vector<double>& samples, const TargetAnalysis& analysis)
    : layout(residualLayout()), target(scorer.profileOf(samples)), analysis(analysis)
{
}

void CResidualProposer::know(const Description& description, const SoundProfile& profile)
{
    known = description;
    knownProfile.levels.assign(profile.levels.begin(), profile.levels.end());
    knownProfile.partEnds = profile.partEnds;
    hasKnown = true;
}

Description CResidualProposer::propose(const Description& best, dsltool::CSeededRandom& random)
{
    if (!hasMatch || best != profiled) {
        if (hasKnown && best == known) {
            std::swap(match, knownProfile);
            hasKnown = false;
        } else {
            match = scorer.profileOf(best);
        }
        profiled = best;
        hasMatch = true;
        missing = residualSpots(target, match, layout);
        excess = residualSpots(match, target, layout);
    }
    const auto spotOf = [&random](const std::vector<ResidualSpot>& spots) {
        return spots[static_cast<std::size_t>(random.between(0, std::min<int>(SPOT_CHOICES, static_cast<int>(spots.size())) - 1))];
    };
    // A change that does not apply (nothing to take away, no band to limit, no repeat)
    // gives way to a partial added, so that no render is spent on the best again.
    Description changed = best;
    switch (random.between(0, 6)) {
    case 3: changed = missing.empty() ? best : retune(best, spotOf(missing), random); break;
    case 4: changed = excess.empty() ? best : quieten(best, spotOf(excess)); break;
    case 5: changed = limitBand(best, random); break;
    case 6: changed = repeat(best); break;
    default: break;
    }
    if (changed == best && !missing.empty()) {
        changed = addPartial(best, spotOf(missing), random);
    }
    return changed;
}

Description CResidualProposer::addPartial(const Description& best, const ResidualSpot& spot, dsltool::CSeededRandom& random) const
{
    Description sound = best;
    const int generator = appendRecord(sound, FieldGroup::GENERATOR);
    const int envelope = appendRecord(sound, FieldGroup::ENVELOPE);
    if (generator < 0 || envelope < 0) {
        return best;
    }
    clearRecord(sound, FieldGroup::GENERATOR, generator);
    clearRecord(sound, FieldGroup::ENVELOPE, envelope);
    const bool noise = spot.width >= WIDE_BANDS;
    for (const FieldInfo* wave : fieldsOf(FieldGroup::GENERATOR, Unit::WAVEFORM)) {
        dsl::setFieldValue(sound, *wave, generator, noise ? dsl::GeneratorDescription::NOISE : dsl::GeneratorDescription::SINE);
    }
    const double hz = spot.hz * DETUNE[random.between(0, 3)] / 1000.0;
    for (const FieldInfo* hertz : fieldsOf(FieldGroup::GENERATOR, Unit::HERTZ)) {
        dsl::setFieldValue(sound, *hertz, generator, clampedHertz(*hertz, hz));
    }
    // A sine of amplitude A puts A^2 / 2 in its band; a uniform noise's A^2 / 3 spreads
    // evenly to the top of the spectrum.
    const double bandHz = (layout.bandStarts[static_cast<std::size_t>(spot.band) + 1] -
                              layout.bandStarts[static_cast<std::size_t>(spot.band)]) * layout.binHz;
    const double powerPerSquare = noise ? bandHz / (3.0 * MATCH_RATE / 2.0) : 0.5;
    const int amplitude = amplitudeFor(spot.targetLevel + random.between(-3, 3), powerPerSquare);
    for (const FieldInfo* level : fieldsOf(FieldGroup::GENERATOR, Unit::LEVEL)) {
        dsl::setFieldValue(sound, *level, generator, std::min(amplitude, level->maximum));
    }
    for (const FieldInfo* link : fieldsOf(FieldGroup::GENERATOR, Unit::ENVELOPE_LINK)) {
        dsl::setFieldValue(sound, *link, generator, dsl::isFrequencyLink(*link) ? dsl::NO_LINK : envelope);
    }
    // Durations in their order: to the spot's first frame, a quick rise, half the spot
    // held, half falling to half the peak, and a quick end; levels: none, full, half.
    const double start = spot.firstFrame * HOP + HOP / 2 + random.between(-1, 1) * HOP / 2;
    const double span = (spot.lastFrame - spot.firstFrame + 1) * HOP;
    const double durations[] = {start, 0.0, span / 2, span / 2, 0.0, 0.0};
    const std::vector<const FieldInfo*> times = fieldsOf(FieldGroup::ENVELOPE, Unit::DURATION);
    for (std::size_t k = 0; k < times.size(); ++k) {
        const int byte = k < std::size(durations) ? durationByte(durations[k]) : 0;
        dsl::setFieldValue(sound, *times[k], envelope, std::clamp(std::max(byte, k == 0 ? 0 : 1), times[k]->minimum, times[k]->maximum));
    }
    const std::vector<const FieldInfo*> levels = fieldsOf(FieldGroup::ENVELOPE, Unit::LEVEL);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const int value = k == 0 ? levels[k]->minimum : k == 1 ? levels[k]->maximum : levels[k]->maximum / 2;
        dsl::setFieldValue(sound, *levels[k], envelope, value);
    }
    return sound;
}

Description CResidualProposer::retune(const Description& best, const ResidualSpot& spot, dsltool::CSeededRandom& random) const
{
    Description sound = best;
    const int generator = nearestGenerator(sound, spot.hz, true);
    if (generator < 0) {
        return best;
    }
    const double hz = spot.hz * DETUNE[random.between(0, 3)] / 1000.0;
    for (const FieldInfo* hertz : fieldsOf(FieldGroup::GENERATOR, Unit::HERTZ)) {
        dsl::setFieldValue(sound, *hertz, generator, clampedHertz(*hertz, hz));
    }
    return sound;
}

Description CResidualProposer::quieten(const Description& best, const ResidualSpot& spot) const
{
    Description sound = best;
    const int generator = nearestGenerator(sound, spot.hz, spot.width < WIDE_BANDS);
    if (generator < 0) {
        return best;
    }
    for (const FieldInfo* level : fieldsOf(FieldGroup::GENERATOR, Unit::LEVEL)) {
        dsl::setFieldValue(sound, *level, generator, dsl::fieldValue(sound, *level, generator) / LEVEL_DIVISOR);
    }
    return sound;
}

Description CResidualProposer::limitBand(const Description& best, dsltool::CSeededRandom& random) const
{
    const FieldInfo* onOff = effectSwitch(Unit::HERTZ);
    if (onOff == nullptr || !layoutFits(match, layout)) {
        return best;
    }
    std::vector<double> targetSums(static_cast<std::size_t>(layout.bands()));
    std::vector<double> matchSums(targetSums.size());
    double matchTotal = 0.0;
    for (int frame = 0; frame < layout.frames; ++frame) {
        for (int band = 0; band < layout.bands(); ++band) {
            targetSums[static_cast<std::size_t>(band)] += levelAt(target, layout, frame, band);
            matchSums[static_cast<std::size_t>(band)] += levelAt(match, layout, frame, band);
            matchTotal += levelAt(match, layout, frame, band);
        }
    }
    const double largest = *std::max_element(targetSums.begin(), targetSums.end());
    int top = layout.bands() - 1;
    while (top > 0 && targetSums[static_cast<std::size_t>(top)] < TOP_SHARE * largest) {
        --top;
    }
    double above = 0.0;
    for (std::size_t band = static_cast<std::size_t>(top) + 1; band < matchSums.size(); ++band) {
        above += std::max(0.0, matchSums[band] - targetSums[band]);
    }
    if (largest <= 0.0 || above < ABOVE_SHARE * matchTotal) {
        return best;
    }
    Description sound = best;
    dsl::setFieldValue(sound, *onOff, 0, 1);
    const double hz = layout.upperEdgeHz(top) * DETUNE[random.between(0, 3)] / 1000.0;
    for (const FieldInfo* hertz : fieldsOf(onOff->group, Unit::HERTZ)) {
        dsl::setFieldValue(sound, *hertz, 0, clampedHertz(*hertz, hz));
    }
    // The table's initial setting, or halfway from it to the most: the filter is a
    // resonator that passes everything at its least.
    const bool more = random.chance(1, 2);
    for (const FieldInfo* percent : fieldsOf(onOff->group, Unit::PERCENT)) {
        dsl::setFieldValue(sound, *percent, 0, more ? (percent->initial + percent->maximum) / 2 : percent->initial);
    }
    return sound;
}

Description CResidualProposer::repeat(const Description& best) const
{
    const FieldInfo* onOff = effectSwitch(Unit::DURATION);
    if (onOff == nullptr || analysis.repeatSeconds <= 0.0) {
        return best;
    }
    Description sound = best;
    dsl::setFieldValue(sound, *onOff, 0, 1);
    for (const FieldInfo* delay : fieldsOf(onOff->group, Unit::DURATION)) {
        dsl::setFieldValue(sound, *delay, 0, std::clamp(durationByte(analysis.repeatSeconds * MATCH_RATE), std::max(1, delay->minimum), delay->maximum));
    }
    for (const FieldInfo* gain : fieldsOf(onOff->group, Unit::PERCENT)) {
        const int value = static_cast<int>(analysis.repeatGain * gain->percentScale + 0.5);
        dsl::setFieldValue(sound, *gain, 0, std::clamp(value, gain->minimum, gain->maximum));
    }
    return sound;
}

} // namespace dslmatch
