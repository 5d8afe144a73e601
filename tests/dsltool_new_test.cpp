// dsltool new: one seed gives the same bytes in every run and on every machine, and every
// category renders a sound that is audible, never clipped and shaped like its name.

#include "description/binary_codec.h"
#include "sample/sample.h"
#include "dsltool_run.h"
#include "test_support.h"
#include "design/sound_designer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <algorithm>
#include <memory>

namespace {

using dsltest::Bytes;

Bytes designed(const std::string& category, std::uint64_t seed)
{
    dsl::Description description;
    EXPECT_TRUE(dsltool::CSoundDesigner().design(category, seed, description));
    return dsl::encodeDescription(description);
}

TEST(DsltoolNew, theSameSeedGivesTheSameBytesAndAnotherSeedAnotherSound)
{
    dsltest::ScratchDirectory scratch;
    for (const std::string& category : dsltool::CSoundDesigner::categories()) {
        SCOPED_TRACE(category);
        for (const char* seed : {"0", "1", "18446744073709551615"}) {
            const dsltest::ToolRun first = dsltest::runTool({"new", category, "--seed", seed, "-o", scratch / "first.dsl"});
            const dsltest::ToolRun second = dsltest::runTool({"new", category, "--seed", seed, "-o", scratch / "second.dsl"});
            ASSERT_EQ(first.exitStatus, 0) << first.err;
            ASSERT_EQ(second.exitStatus, 0) << second.err;
            EXPECT_EQ(first.err, "");
            EXPECT_FALSE(dsltest::readFile(scratch / "first.dsl").empty());
            EXPECT_EQ(dsltest::readFile(scratch / "first.dsl"), dsltest::readFile(scratch / "second.dsl"));
        }
        EXPECT_NE(designed(category, 1), designed(category, 2));
    }
}

// Pins the bytes of seed 1 for every category. Every draw is integer arithmetic on a
// generator of our own in a fixed order, so any machine or compiler that gives other
// bytes has broken that promise; a change to a recipe changes this value on purpose.
TEST(DsltoolNew, seedOneGivesTheSameBytesOnEveryMachine)
{
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const std::string& category : dsltool::CSoundDesigner::categories()) {
        for (const std::uint8_t byte : designed(category, 1)) {
            hash = (hash ^ byte) * 1099511628211ULL;
        }
    }
    EXPECT_EQ(hash, 4313059780237253686ULL);
}

TEST(DsltoolNew, withoutASeedItPrintsTheOneItDrew)
{
    dsltest::ScratchDirectory scratch;
    const dsltest::ToolRun run = dsltest::runTool({"new", "blip", "-o", scratch / "drawn.dsl"});
    ASSERT_EQ(run.exitStatus, 0);
    const std::string prefix = "dsltool new: " + scratch / "drawn.dsl" + ": made with blip --seed ";
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    const std::string seed = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
    ASSERT_EQ(dsltest::runTool({"new", "blip", "--seed", seed, "-o", scratch / "again.dsl"}).exitStatus, 0);
    EXPECT_EQ(dsltest::readFile(scratch / "drawn.dsl"), dsltest::readFile(scratch / "again.dsl"));
}

struct Rendering {
    int peak = 0;             // largest magnitude, 0..32767
    double rms = 0.0;         // over the whole second
    int lengthMs = 0;         // until the last sample above 5% of the peak
    double earlyCrossings = 0.0; // zero crossings per second in the first quarter of that length
    double lateCrossings = 0.0;  // and in the last quarter
};

// A designed sample holds parameters only; loading its bytes renders its generators.
void load(dsl::CSample& sample, const Bytes& description)
{
    sample.load(description.data(), description.size());
}

// Mixes a loaded sample and measures the result.
Rendering render(dsl::CSample& sample)
{
    sample.render();
    const std::int16_t* output = sample.getOutput();
    Rendering result;
    double energy = 0.0;
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        result.peak = std::max(result.peak, std::abs(static_cast<int>(output[i])));
        energy += static_cast<double>(output[i]) * static_cast<double>(output[i]);
    }
    result.rms = std::sqrt(energy / dsl::SAMPLE_RATE);
    int last = 0;
    for (int i = 0; i < dsl::SAMPLE_RATE; ++i) {
        if (std::abs(static_cast<int>(output[i])) * 20 > result.peak) {
            last = i;
        }
    }
    result.lengthMs = last * 1000 / dsl::SAMPLE_RATE;
    auto crossings = [output](int from, int to) {
        int count = 0;
        for (int i = from + 1; i < to; ++i) {
            count += (output[i - 1] < 0) != (output[i] < 0) ? 1 : 0;
        }
        return to > from ? count * static_cast<double>(dsl::SAMPLE_RATE) / (to - from) : 0.0;
    };
    result.earlyCrossings = crossings(0, last / 4);
    result.lateCrossings = crossings(last * 3 / 4, last);
    return result;
}

struct Character {
    const char* category;
    int minimumMs;
    int maximumMs;
    // Bounds of late / early zero crossings: above 1 the pitch rises, below 1 it falls.
    double minimumRise;
    double maximumRise;
};

constexpr double ANY = 1e9;

// The length and the pitch's direction are judged without the echo, which repeats the
// whole sound; loudness and clipping with everything on.
TEST(DsltoolNew, everyCategoryRendersAnAudibleUnclippedSoundShapedLikeItsName)
{
    const std::vector<Character> characters = {
        {"pickup", 150, 700, 1.1, ANY},   // steps up by a fourth, a fifth, an octave or a major third
        {"laser", 100, 400, 0.0, 0.8},
        {"explosion", 400, 1000, 0.0, ANY},
        {"powerup", 200, 600, 1.25, ANY},
        {"hit", 60, 250, 0.0, ANY},
        {"jump", 120, 320, 1.25, ANY},
        {"blip", 20, 150, 0.9, 1.1},      // steady
        {"drum", 80, 400, 0.0, ANY},
    };
    ASSERT_EQ(characters.size(), dsltool::CSoundDesigner::categories().size());
    auto sample = std::make_unique<dsl::CSample>();
    for (const Character& character : characters) {
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(character.category) + " --seed " + std::to_string(seed));
            load(*sample, designed(character.category, seed));
            const Rendering full = render(*sample);
            EXPECT_LT(full.peak, 32767) << "clipped";
            EXPECT_GT(full.peak, 32767 / 4) << "too quiet";
            EXPECT_GT(full.rms, 1000.0) << "too little energy";

            sample->mixer.echoOn = 0;
            const Rendering dry = render(*sample);
            EXPECT_GE(dry.lengthMs, character.minimumMs);
            EXPECT_LE(dry.lengthMs, character.maximumMs);
            const double rise = dry.lateCrossings / dry.earlyCrossings;
            EXPECT_GE(rise, character.minimumRise) << dry.earlyCrossings << " -> " << dry.lateCrossings;
            EXPECT_LE(rise, character.maximumRise) << dry.earlyCrossings << " -> " << dry.lateCrossings;
        }
    }
}

// An explosion rumbles: its noise is dark (filtered well below a hit's bright burst).
TEST(DsltoolNew, explosionsAreDarkerThanHits)
{
    auto sample = std::make_unique<dsl::CSample>();
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        load(*sample, designed("explosion", seed));
        const double explosion = render(*sample).earlyCrossings;
        load(*sample, designed("hit", seed));
        const double hit = render(*sample).earlyCrossings;
        EXPECT_LT(explosion * 2, hit);
    }
}

} // namespace
