/*
 * Checks how description bytes turn into settings and sound by loading short hand-written
 * descriptions and comparing the parsed fields or the 16-bit output. The order of calls is load(),
 * render(), then getOutput(). Records follow one another without separators, so several tests put
 * known values after a surplus record to show that reading stayed in step. A plain 440 Hz sine
 * from a fresh sample serves as the reference for several outputs, and error messages are captured
 * where a faulty generator is expected to report one.
 */
#include "sample/sample.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using dsl::CSample;
using dsl::SAMPLE_RATE;
using dsltest::Bytes;
using dsltest::describe;
using dsltest::fromHex;

std::unique_ptr<CSample> loaded(const Bytes& bytes)
{
    auto sample = std::make_unique<CSample>();
    sample->load(bytes.data(), bytes.size());
    sample->render();
    return sample;
}

std::vector<std::int16_t> outputOf(const Bytes& bytes)
{
    const auto sample = loaded(bytes);
    // The samples are copied out because the sample object is destroyed when this function
    // returns.
    return std::vector<std::int16_t>(sample->getOutput(), sample->getOutput() + SAMPLE_RATE);
}

// An empty vector would also count as silent; the callers here pass SAMPLE_RATE values.
bool silent(const std::vector<std::int16_t>& output)
{
    return std::all_of(output.begin(), output.end(), [](std::int16_t value) { return value == 0; });
}

// 17 bytes: version 2, one header byte, a 9-byte envelope, the 5-byte generator record 00 ff 01 b8
// 00 (sine, amplitude 255, 0x01b8 = 440 Hz, no envelope in use) and a mixer flags byte of 0.
const Bytes sine440 = fromHex("020000000000000000000000ff01b80000");

TEST(CSampleLoad, VersionOneHasNoMixerSectionAndSoundsTheSame)
{
    const std::vector<std::int16_t> version2 = outputOf(sine440);
    // The same bytes with version 1 and without the final flags byte.
    const std::vector<std::int16_t> version1 = outputOf(fromHex("010000000000000000000000ff01b800"));
    EXPECT_EQ(version1, version2);
    EXPECT_EQ(version2[0], 0);
    EXPECT_GT(version2[25], 32000); // 440 Hz peaks near sample 25
    EXPECT_EQ(loaded(sine440)->getVersion(), 2);

    // Version 1 ignores effect bytes that follow: they are not part of its layout.
    EXPECT_EQ(outputOf(fromHex("010000000000000000000000ff01b8000402ff")), version2);
}

// Byte 0 of a record holds the waveform in its low nibble, with bit 6 switching on the amplitude
// envelope and bit 5 the frequency envelope. Then come the amplitude, a two-byte frequency, and
// one byte with the amplitude envelope's number in the high nibble and the frequency envelope's in
// the low one. So 60 80 ffff 21 gives waveform 0, both envelopes on, 128, 65535, and envelopes 2
// and 1.
TEST(CSampleLoad, GeneratorRecordFields)
{
    const struct {
        const char* record;
        int waveform, useAmplitude, useFrequency, amplitudeEnvelope, frequencyEnvelope;
        float amplitude;
        int frequency;
    } cases[] = {
        {"43c8000010", 3, 1, 0, 1, 0, 200.0f, 0},       // noise on envelope 1, frequency envelope off
        {"6080ffff21", 0, 1, 1, 2, 1, 128.0f, 65535},   // both envelopes, high byte first
        {"2001012321", 0, 0, 1, 0, 1, 1.0f, 0x0123},    // the off envelope's nibble is dropped
        {"92ff00640f", 2, 0, 0, 0, 0, 255.0f, 100},     // bits 4 and 7 ignored
        {"7f00000000", 15, 1, 1, 0, 0, 0.0f, 0},        // waveform nibble kept as read
    };
    for (const auto& each : cases) {
        dsltest::CapturedErrors errors;
        auto sample = std::make_unique<CSample>();
        // Three envelopes are supplied so that the numbers 1 and 2 in the records refer to loaded
        // ones.
        const Bytes bytes = describe({Bytes(9, 0), Bytes(9, 0), Bytes(9, 0)}, {fromHex(each.record)}, {0});
        // There is no render() here: the fields are checked straight after loading, which lets
        // even waveform 15 be seen as stored.
        sample->load(bytes.data(), bytes.size());
        const dsl::CSampleGenerator& generator = sample->generator(0);
        EXPECT_EQ(generator.waveform, each.waveform) << each.record;
        EXPECT_EQ(generator.useAmplitudeEnvelope, each.useAmplitude) << each.record;
        EXPECT_EQ(generator.useFrequencyEnvelope, each.useFrequency) << each.record;
        EXPECT_EQ(generator.amplitudeEnvelope, each.amplitudeEnvelope) << each.record;
        EXPECT_EQ(generator.frequencyEnvelope, each.frequencyEnvelope) << each.record;
        EXPECT_EQ(generator.amplitude, each.amplitude) << each.record;
        EXPECT_EQ(generator.frequency, each.frequency) << each.record;
    }
}

// In the flags byte, 4 switches on the echo, 2 the shaper and 1 the filter, and the settings
// follow in that order for the effects that are on. 05 11 22 3344 55 therefore reads echo gain
// 0x11, delay 0x22, filter frequency 0x3344 and resonance 0x55, and leaves the final 66 unused.
// Settings of an effect that is off are expected to be 0.
TEST(CSampleLoad, MixerFlagsSelectWhichSettingsFollow)
{
    const struct {
        const char* section;
        int echoOn, echoGain, echoDelay, shaperOn, threshold, level, filterOn, frequency, resonance;
    } cases[] = {
        {"05112233445566", 1, 0x11, 0x22, 0, 0, 0, 1, 0x3344, 0x55}, // echo and filter, no shaper bytes
        {"02aabb", 0, 0, 0, 1, 0xaa, 0xbb, 0, 0, 0},
        {"0701020304050607", 1, 1, 2, 1, 3, 4, 1, 0x0506, 7},
        {"f8ffff", 0, 0, 0, 0, 0, 0, 0, 0, 0}, // other bits are ignored
    };
    for (const auto& each : cases) {
        const Bytes bytes = describe({}, {fromHex("00ff01b800")}, fromHex(each.section));
        const auto sample = loaded(bytes);
        const dsl::CBufferMixer& mixer = sample->mixer;
        EXPECT_EQ(mixer.echoOn, each.echoOn) << each.section;
        EXPECT_EQ(mixer.echoGain, each.echoGain) << each.section;
        EXPECT_EQ(mixer.echoDelay, each.echoDelay) << each.section;
        EXPECT_EQ(mixer.shaperOn, each.shaperOn) << each.section;
        EXPECT_EQ(mixer.shaperThreshold, each.threshold) << each.section;
        EXPECT_EQ(mixer.shaperLevel, each.level) << each.section;
        EXPECT_EQ(mixer.filterOn, each.filterOn) << each.section;
        EXPECT_EQ(mixer.filterFrequency, each.frequency) << each.section;
        EXPECT_EQ(mixer.filterResonance, each.resonance) << each.section;
    }
}

TEST(CSampleLoad, AGeneratorPastTheEighthIsRenderedAndRefusedByTheMixer)
{
    // Ten generator records; the mixer section after them must still be read in step.
    std::vector<Bytes> generators(8, fromHex("0010000000")); // amplitude 16, frequency 0: silent
    // The ninth generator is a full-amplitude sine, so the silence checked at the end would fail
    // if it reached the mix. The tenth adds an invalid waveform.
    generators.push_back(fromHex("00ff01b800"));
    generators.push_back(fromHex("07ff01b800"));
    const Bytes bytes = describe({}, generators, fromHex("041122"));
    dsltest::CapturedErrors errors;
    const auto sample = loaded(bytes);
    // The messages show the order of work: the mixer refuses the ninth buffer, then the tenth
    // generator fails in generate() and its buffer is still offered and refused.
    ASSERT_EQ(errors.texts().size(), 3u);
    // rfind() with position 0 tests for a prefix; the pointer that ends the message is not
    // predictable.
    EXPECT_EQ(errors.texts()[0].rfind("CBufferMixer::addBuffer - wrong param (8, ", 0), 0u);
    EXPECT_EQ(errors.texts()[1], "CSampleGenerator::generate - wrong base form (7).");
    EXPECT_EQ(errors.texts()[2].rfind("CBufferMixer::addBuffer - wrong param (8, ", 0), 0u);
    // Ten records were read, but the last index stops at 7, the highest of the eight that are
    // kept.
    EXPECT_EQ(sample->getLastGenerator(), 7);
    // If the two surplus records were not consumed, 10 bytes in all, the mixer flags would be read
    // from the start of the ninth record.
    EXPECT_EQ(sample->mixer.echoGain, 0x11);
    EXPECT_EQ(sample->mixer.echoDelay, 0x22);
    EXPECT_TRUE(silent(std::vector<std::int16_t>(sample->getOutput(), sample->getOutput() + SAMPLE_RATE)));
}

TEST(CSampleLoad, AnEnvelopePastTheEighthIsReadAndDropped)
{
    std::vector<Bytes> envelopes(9, Bytes{0, 0, 0, 0, 0, 0, 255, 0, 0});
    // A filler unlike the other envelopes: if these nine bytes were not consumed, the generator
    // record would be read from them and its frequency would not be 440.
    envelopes[8] = Bytes(9, 0x77);
    const Bytes bytes = describe(envelopes, {fromHex("00ff01b800")}, {0});
    const auto sample = loaded(bytes);
    EXPECT_EQ(sample->getLastEnvelope(), 7);
    EXPECT_EQ(sample->generator(0).frequency, 440);
    EXPECT_EQ(std::vector<std::int16_t>(sample->getOutput(), sample->getOutput() + SAMPLE_RATE), outputOf(sine440));
}

TEST(CSampleLoad, EnvelopeIndicesPastTheLastOrAboveSevenAreSilent)
{
    const Bytes full{0, 0, 0, 0, 0, 0, 255, 0, 0};
    const std::vector<Bytes> oneEnvelope{full};
    // The control case: the same record with envelope 0 does sound, so the silence below comes
    // from the envelope number alone.
    EXPECT_FALSE(silent(outputOf(describe(oneEnvelope, {fromHex("40ff01b800")}, {0}))));
    EXPECT_TRUE(silent(outputOf(describe(oneEnvelope, {fromHex("40ff01b830")}, {0}))));  // index 3: never loaded
    EXPECT_TRUE(silent(outputOf(describe(oneEnvelope, {fromHex("40ff01b8f0")}, {0}))));  // index 15
    const std::vector<Bytes> eight(8, full);
    EXPECT_TRUE(silent(outputOf(describe(eight, {fromHex("40ff01b890")}, {0}))));        // index 9 of 8
    // Here the frequency envelope is the missing one. At frequency 0 the sine stays at its
    // starting value, which is 0.
    EXPECT_TRUE(silent(outputOf(describe(eight, {fromHex("20ff01b809")}, {0}))));        // frequency 0
}

TEST(CSampleLoad, InvalidWaveformSilencesOnlyItsGenerator)
{
    dsltest::CapturedErrors errors;
    const std::vector<std::int16_t> output = outputOf(describe({}, {fromHex("0bff01b800"), fromHex("00ff01b800")}, {0}));
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "CSampleGenerator::generate - wrong base form (11).");
    // The faulty generator contributes nothing, and the valid one after it sounds exactly as it
    // does alone.
    EXPECT_EQ(output, outputOf(sine440));
}

TEST(CSampleLoad, ReadsZerosPastTheEndAndNothingOfAnEarlierDescription)
{
    // The loader keeps nothing from one description to the next: a short one after a full
    // one renders exactly as in a fresh sample.
    const Bytes noisy = describe({Bytes{0, 0, 0, 0, 0, 0, 255, 0, 0}}, {fromHex("43ff000000"), fromHex("00ff01b800")},
        fromHex("0401ff"));
    const Bytes truncated(sine440.begin(), sine440.begin() + 14); // the frequency's low byte and later are missing
    // The 14 bytes end with the frequency's high byte, 01, so a zero low byte gives 0x0100, or 256
    // Hz. Padding up to the longest layout writes out the zeros that the loader should assume for
    // itself.
    Bytes padded = truncated;
    padded.resize(dsl::LONGEST_LAYOUT, 0);

    auto sample = std::make_unique<CSample>();
    sample->load(noisy.data(), noisy.size());
    sample->render();
    sample->load(truncated.data(), truncated.size());
    sample->render();
    // Copied after the second render(), so it holds the short description's sound from a sample
    // that has already played another one.
    const std::vector<std::int16_t> reused(sample->getOutput(), sample->getOutput() + SAMPLE_RATE);
    EXPECT_EQ(reused, outputOf(padded));
    EXPECT_EQ(sample->generator(0).frequency, 0x0100);
    EXPECT_EQ(sample->getLastGenerator(), 0);
    EXPECT_EQ(sample->mixer.echoOn, 0);
}

TEST(CSampleReset, ReturnsToSilence)
{
    auto sample = loaded(describe({}, {fromHex("00ff01b800"), fromHex("43ff000000")}, fromHex("0401ff")));
    sample->reset();
    sample->render();
    EXPECT_TRUE(silent(std::vector<std::int16_t>(sample->getOutput(), sample->getOutput() + SAMPLE_RATE)));
    EXPECT_EQ(sample->getLastGenerator(), 0);
    EXPECT_EQ(sample->getLastEnvelope(), 0);
    EXPECT_EQ(sample->mixer.echoOn, 0);
    // A last index of 0 also describes a sample with one generator, so the input count is what
    // shows that render() gave the mixer nothing after the reset.
    EXPECT_EQ(sample->mixer.getInputCount(), 0);
}

} // namespace
