/*
 * Checks the translation between the binary description format and the Description value, in both
 * directions. Decoding yields a value, a list of findings about odd bytes and the length the bytes
 * declare; encoding writes the canonical version 2 form. The first tests pin single bytes, the
 * order of findings and the limits of what can be written. The later ones compare the codec with
 * CSample, which must save the same bytes, render the same sound and report the same problems
 * whether it is loaded from bytes or from a value.
 */
#include "description/binary_codec.h"
#include "full_description.h"
#include "sample/sample.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using dsl::Finding;
using dsltest::Bytes;

// The lengths docs/binary-format.md gives.
static_assert(dsl::LONGEST_LAYOUT == 234, "sixteen records of each and every effect");
// A layout is 2 head bytes, 9 per envelope, 5 per generator, then an effects byte with up to 2 for
// echo, 2 for shaper and 3 for filter. Eight records give 2 + 72 + 40 + 8 = 122; sixteen give 2 +
// 144 + 80 + 8 = 234.
static_assert(dsl::LONGEST_DESCRIPTION == 122, "eight records of each and every effect");

dsl::DecodedDescription decode(const Bytes& bytes)
{
    return dsl::decodeDescription(bytes.data(), bytes.size());
}

// Keeps order and repeats, so comparing the result also checks where and how often each kind was
// reported.
std::vector<Finding::Kind> kindsOf(const dsl::Findings& findings)
{
    std::vector<Finding::Kind> kinds;
    for (const Finding& each : findings) {
        kinds.push_back(each.kind);
    }
    return kinds;
}

// The 31 bytes are 2 head, 18 envelope, 5 generator and 6 effects bytes. The head's 0x10 holds the
// last indexes, envelope 1 and generator 0. In 0x53, 0x40 switches the amplitude envelope on, the
// unset 0x20 leaves the frequency envelope off, and the low nibble is waveform 3. Two-byte numbers
// have the high byte first: 0x01B8 is 440, 0x0BB8 is 3000. The envelope bytes all differ, so a
// shifted read shows.
TEST(BinaryCodec, readsEveryFieldWhereTheLayoutPutsIt)
{
    // Version 2, two envelopes, one generator: noise on amplitude envelope 1 with the
    // frequency envelope off (its link nibble is ignored), then echo and filter.
    const Bytes bytes{0x02, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19,
        0x53, 0xFF, 0x01, 0xB8, 0x1F, 0x05, 100, 30, 0x0B, 0xB8, 200};
    const dsl::DecodedDescription decoded = decode(bytes);
    const dsl::Description& d = decoded.description;
    EXPECT_TRUE(decoded.findings.empty());
    EXPECT_EQ(decoded.declaredLength, bytes.size());
    EXPECT_EQ(d.version, 2);
    EXPECT_EQ(d.lastEnvelope, 1);
    EXPECT_EQ(d.lastGenerator, 0);
    EXPECT_EQ(d.envelopes[1].params[8], 19);
    const dsl::GeneratorDescription& g = d.generators[0];
    EXPECT_EQ(g.waveform, 3); // bit 4 of byte 0 is ignored
    EXPECT_TRUE(g.useAmplitudeEnvelope);
    EXPECT_FALSE(g.useFrequencyEnvelope);
    EXPECT_EQ(g.amplitude, 255);
    EXPECT_EQ(g.frequency, 440);
    EXPECT_EQ(g.amplitudeEnvelope, 1);
    EXPECT_EQ(g.frequencyEnvelope, 0);
    EXPECT_TRUE(d.effects.echoOn);
    EXPECT_FALSE(d.effects.shaperOn);
    EXPECT_TRUE(d.effects.filterOn);
    EXPECT_EQ(d.effects.echoGain, 100);
    EXPECT_EQ(d.effects.echoDelay, 30);
    EXPECT_EQ(d.effects.filterFrequency, 3000);
    EXPECT_EQ(d.effects.filterResonance, 200);
    // Written back: bit 4 cleared and the link of the switched-off envelope 0.
    Bytes expected = bytes;
    expected[20] = 0x43;
    expected[24] = 0x10;
    // Not a byte-for-byte round trip: ignored bits are lost in decoding, so 0x53 comes back as
    // 0x43 and links 0x1F as 0x10.
    EXPECT_EQ(dsl::encodeDescription(d), expected);
}

// Findings follow the position of the bytes they concern, and the declared length is what the head
// and effects bytes ask for, whether or not that many bytes were given.
TEST(BinaryCodec, findsWhatIsOddAboutTheBytesInTheirOrder)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Finding::Kind> kinds;
        std::size_t declaredLength;
    };
    // Sixteen envelope and sixteen generator records, the tenth generator of waveform 9
    // and the first linking envelope 12; the effects byte is cut off.
    Bytes declaresSixteen{0x02, 0xFF};
    declaresSixteen.resize(2 + 16 * 9, 0);
    for (int i = 0; i < 16; ++i) {
        // 0x40 switches on the amplitude envelope of generator 0, which makes its link count; the
        // high nibble of 0xC0 is envelope 12. The other generators have both envelopes off, so
        // their links raise no finding.
        const std::uint8_t form = i == 9 ? 0x09 : (i == 0 ? 0x40 : 0x00);
        const std::uint8_t links = i == 0 ? 0xC0 : 0x00;
        declaresSixteen.insert(declaresSixteen.end(), {form, 10, 0, 100, links});
    }
    // Envelope records 8 to 15 give one finding each, then come the generators in turn. Generator
    // 9 yields two, the waveform before the extra record, which is why the loop adds its entry
    // first.
    std::vector<Finding::Kind> sixteenKinds(8, Finding::Kind::EXTRA_ENVELOPE);
    sixteenKinds.push_back(Finding::Kind::LINK_PAST_EIGHT);
    for (int i = 8; i < 16; ++i) {
        if (i == 9) {
            sixteenKinds.push_back(Finding::Kind::UNKNOWN_WAVEFORM);
        }
        sixteenKinds.push_back(Finding::Kind::EXTRA_GENERATOR);
    }
    sixteenKinds.push_back(Finding::Kind::SHORT_DATA);
    // The smallest layout is 2 + 9 + 5 = 16 bytes, and version 2 adds the effects byte for 17. An
    // effects byte of 7 turns on all three effects and asks for 7 more, hence 24. With sixteen of
    // each, 226 bytes are present and the missing effects byte makes 227, which is 234 less the 7
    // effect parameters.
    const std::vector<Case> table = {
        {"empty", {}, {Finding::Kind::SHORT_DATA}, 16},
        {"version 1 needs no effects byte", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 1, 184, 0}, {}, 16},
        {"version 2 reads one", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 1, 184, 0}, {Finding::Kind::SHORT_DATA}, 17},
        {"trailing bytes", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 255, 1, 184, 0, 9, 9}, {Finding::Kind::UNKNOWN_WAVEFORM,
            Finding::Kind::TRAILING_BYTES}, 16},
        {"every effect declared", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, {Finding::Kind::SHORT_DATA}, 24},
        {"sixteen of each", declaresSixteen, sixteenKinds, dsl::LONGEST_LAYOUT - 7}, // no effect is on
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        const dsl::DecodedDescription decoded = decode(c.bytes);
        EXPECT_EQ(kindsOf(decoded.findings), c.kinds);
        EXPECT_EQ(decoded.declaredLength, c.declaredLength);
    }
    const dsl::DecodedDescription sixteen = decode(declaresSixteen);
    // Extra records are counted in the declared length but not kept: the last indexes stop at 7.
    EXPECT_EQ(sixteen.description.lastEnvelope, 7);
    EXPECT_EQ(sixteen.description.lastGenerator, 7);
    // The link stays 12 in the value even though it was reported; decoding does not clamp it.
    EXPECT_EQ(sixteen.description.generators[0].amplitudeEnvelope, 12);
    const Finding* waveform = sixteen.findings.begin() + 10; // after 8 envelopes, a link, generator 8
    EXPECT_EQ(waveform->index, 9);
    EXPECT_EQ(waveform->value, 9);
    EXPECT_EQ((sixteen.findings.end() - 1)->value, 1); // the effects byte is missing
}

// A null pointer overrides the size passed with it: 1000 gives the same result as 0. The version
// then reads as 0, which needs no effects byte, so 16 bytes are reported missing. Encoding the
// value still gives a complete 17-byte version 2 description.
TEST(BinaryCodec, nullDataReadsAsNoBytes)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}}) {
        const dsl::DecodedDescription decoded = dsl::decodeDescription(nullptr, size);
        EXPECT_EQ(decoded.description.version, 0);
        EXPECT_EQ(kindsOf(decoded.findings), std::vector<Finding::Kind>{Finding::Kind::SHORT_DATA}) << size;
        EXPECT_EQ(decoded.findings.begin()->value, 16) << size;
        EXPECT_EQ(dsl::encodeDescription(decoded.description),
            dsltest::fromHex("0200000000000000000000000000000000"));
    }
}

TEST(BinaryCodec, theWorstDescriptionKeepsEveryFinding)
{
    // Sixteen of each, every generator record of waveform 15 linking envelopes 15 and 15,
    // cut off before its effects byte: the most findings bytes can bring.
    Bytes bytes{0x02, 0xFF};
    bytes.resize(2 + 16 * 9, 0);
    for (int i = 0; i < 16; ++i) {
        // 0x6F is both envelope switches, 0x40 and 0x20, plus waveform 15; 0xFF links both to
        // envelope 15.
        bytes.insert(bytes.end(), {0x6F, 0, 0, 0, 0xFF});
    }
    const dsl::DecodedDescription decoded = decode(bytes);
    // An exact match shows that the fixed capacity is just enough. Whoever adds a kind of finding
    // must raise it, or the final SHORT_DATA checked below may find no room.
    ASSERT_EQ(decoded.findings.size(), dsl::Findings::CAPACITY);
    const Finding& last = *(decoded.findings.end() - 1);
    EXPECT_EQ(last.kind, Finding::Kind::SHORT_DATA);
    EXPECT_EQ(last.value, 1);
}

// Encoding accepts any value and narrows it to fit: indexes are clamped, while waveform and links
// keep their low four bits.
TEST(BinaryCodec, writesOnlyWhatTheLayoutCanHold)
{
    dsl::Description d;
    d.version = 1;          // always written as 2
    d.lastEnvelope = 12;    // clamped to 7: eight envelope records follow
    d.lastGenerator = -3;   // clamped to 0
    d.envelopes[7].params.fill(7);
    dsl::GeneratorDescription& g = d.generators[0];
    g.waveform = 0x1B;      // its low four bits
    g.useFrequencyEnvelope = true;
    // Dropping the link of a switched-off envelope is decoding's work, as the first test shows;
    // the encoder writes what the value holds.
    g.amplitudeEnvelope = 5; // written although its envelope is off
    g.frequencyEnvelope = 0x13;
    d.effects.shaperOn = true;
    d.effects.shaperThreshold = 9;
    d.effects.shaperLevel = 10;
    Bytes expected{0x02, 0x70};
    expected.resize(2 + 7 * 9, 0);
    expected.insert(expected.end(), 9, 7);
    // 0x1B keeps 0x0B and gains 0x20 for the frequency envelope, giving 0x2B. Links 5 and 0x13
    // become 0x53. The effects byte 0x02 is the shaper alone, so just its two parameters follow.
    expected.insert(expected.end(), {0x2B, 0, 0, 0, 0x53, 0x02, 9, 10});
    EXPECT_EQ(dsl::encodeDescription(d), expected);
}

TEST(BinaryCodec, aCanonicalDescriptionRoundTrips)
{
    const Bytes full = dsltest::fullDescription();
    const dsl::DecodedDescription decoded = decode(full);
    EXPECT_TRUE(decoded.findings.empty());
    EXPECT_EQ(dsl::encodeDescription(decoded.description), full);
    EXPECT_EQ(full.size(), dsl::LONGEST_DESCRIPTION);
    // Compares values too, since equal bytes alone would not show a field that the encoder leaves
    // out.
    EXPECT_EQ(decode(dsl::encodeDescription(decoded.description)).description, decoded.description);
}

TEST(BinaryCodec, writesWhatTheSampleSaves)
{
    // Every reference description, through a sample and straight through the codec.
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty());
    dsltest::ScratchDirectory scratch;
    dsltest::CapturedErrors quiet;
    // One sample takes every description in turn, so a setting left from the previous load would
    // show in the saved bytes.
    auto sample = std::make_unique<dsl::CSample>();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Bytes bytes = dsltest::readFile(dsltest::referenceCasesDirectory() + "/" + name + ".dsl");
        sample->load(bytes.data(), bytes.size());
        ASSERT_EQ(sample->save((scratch / "saved.dsl").c_str()), 1);
        EXPECT_EQ(dsl::encodeDescription(decode(bytes).description), dsltest::readFile(scratch / "saved.dsl"));
    }
}

// Loading the value renders what loading its bytes renders, with the same messages, and
// the sample gives back exactly the value it loaded.
TEST(BinaryCodec, aSampleRendersADescriptionAsItsBytesAndGivesItBack)
{
    const std::vector<std::string> names = dsltest::referenceCaseNames();
    ASSERT_FALSE(names.empty());
    // Besides the longest description, one that declares eight of each but stops after its third
    // byte, and one with no bytes at all.
    std::vector<Bytes> cases{dsltest::fullDescription(), {0x02, 0x77, 0xFF}, {}};
    for (const std::string& name : names) {
        cases.push_back(dsltest::readFile(dsltest::referenceCasesDirectory() + "/" + name + ".dsl"));
    }
    struct Heard {
        std::vector<std::string> texts;
    };
    // Has no captures, so it converts to a plain function pointer; the list to fill arrives
    // through the context pointer. The text is copied into a string.
    const auto hear = [](void* context, const char* text) { static_cast<Heard*>(context)->texts.emplace_back(text); };
    auto fromBytes = std::make_unique<dsl::CSample>();
    auto fromValue = std::make_unique<dsl::CSample>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Heard bytesHeard;
        Heard valueHeard;
        // Set again for every case, because the lists live for one pass of the loop, and before
        // loading, because loading itself can report problems.
        fromBytes->setMessageHandler(hear, &bytesHeard);
        fromValue->setMessageHandler(hear, &valueHeard);
        const dsl::Description description = decode(cases[i]).description;
        fromBytes->load(cases[i].data(), cases[i].size());
        fromValue->load(description);
        fromBytes->render();
        fromValue->render();
        EXPECT_EQ(std::vector<std::int16_t>(fromValue->getOutput(), fromValue->getOutput() + dsl::SAMPLE_RATE),
            std::vector<std::int16_t>(fromBytes->getOutput(), fromBytes->getOutput() + dsl::SAMPLE_RATE));
        EXPECT_EQ(valueHeard.texts, bytesHeard.texts);
        EXPECT_EQ(fromValue->getDescription(), description);
        EXPECT_EQ(fromBytes->getDescription(), description);
    }
}

// A sample's own message handler receives each problem's text with its context; the
// process-wide handler hears nothing of it.
TEST(BinaryCodec, problemsReachTheSamplesOwnHandlerInOrder)
{
    // The low nibble 8 declares nine generators, one more than a description keeps. Generator 1
    // has waveform 5 and generator 8 has waveform 12, both unknown.
    Bytes bytes{0x02, 0x08};
    bytes.resize(2 + 9, 0);
    for (int i = 0; i < 9; ++i) {
        const std::uint8_t form = i == 1 ? 5 : (i == 8 ? 12 : 0);
        bytes.insert(bytes.end(), {form, 0, 0, 0, 0});
    }
    bytes.push_back(0);
    struct Heard {
        std::vector<std::string> texts;
    } heard;
    dsltest::CapturedErrors global;
    auto sample = std::make_unique<dsl::CSample>();
    sample->setMessageHandler(
        [](void* context, const char* text) { static_cast<Heard*>(context)->texts.emplace_back(text); }, &heard);
    sample->load(bytes.data(), bytes.size());
    // No render call is needed for the messages. The ninth generator is reported twice, for its
    // waveform and then when its buffer is refused by the mixer.
    ASSERT_EQ(heard.texts.size(), 3u);
    EXPECT_EQ(heard.texts[0], "CSampleGenerator::generate - wrong base form (5).");
    EXPECT_EQ(heard.texts[1], "CSampleGenerator::generate - wrong base form (12).");
    // Just the start is compared; what follows the 8 is left open.
    EXPECT_EQ(heard.texts[2].rfind("CBufferMixer::addBuffer - wrong param (8, ", 0), 0u) << heard.texts[2];
    EXPECT_TRUE(global.texts().empty());

    // A null handler takes the sample's own away, and its messages go to the process-wide one
    // again.
    sample->setMessageHandler(nullptr, nullptr);
    sample->load(bytes.data(), bytes.size());
    EXPECT_EQ(global.texts().size(), 3u);
}

} // namespace
