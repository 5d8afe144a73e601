// The text form forgives what does not change the meaning (case, spaces around '=', a
// byte-order mark), shows invisible characters in its messages, and gives one message
// for one mistake.

#include "description/binary_codec.h"
#include "dsltool_run.h"
#include "test_support.h"
#include "text/diagnostics.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using dsltest::Bytes;

const std::string CANONICAL =
    "envelope 0 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n"
    "generator 0 wave=sine amplitude=200 frequency=440Hz amp-env=0 freq-env=none\n"
    "generator 1 wave=square amplitude=20 frequency=1000Hz amp-env=none freq-env=0\n"
    "filter frequency=900Hz resonance=30\n"
    "echo gain=7 delay=8\n";

struct Built {
    int exitStatus;
    Bytes bytes;
    std::string messages;
};

Built build(const std::string& text)
{
    dsltest::ScratchDirectory scratch;
    std::ofstream(scratch / "sound.txt", std::ios::binary) << text;
    const dsltest::ToolRun run = dsltest::runTool({"build", scratch / "sound.txt", "-o", scratch / "sound.dsl"});
    std::string messages = run.err;
    // Without the scratch directory's name, so that the tests can compare whole lines.
    for (std::size_t at = messages.find(scratch.path()); at != std::string::npos; at = messages.find(scratch.path())) {
        messages.erase(at, scratch.path().size() + 1);
    }
    return {run.exitStatus, dsltest::readFile(scratch / "sound.dsl"), messages};
}

TEST(DsltoolText, caseSpacesAroundEqualsAndAByteOrderMarkDoNotChangeTheDescription)
{
    const Built canonical = build(CANONICAL);
    ASSERT_EQ(canonical.exitStatus, 0) << canonical.messages;
    ASSERT_EQ(canonical.messages, "");
    const std::vector<std::pair<const char*, std::string>> variants = {
        {"keywords in upper case",
            "ENVELOPE 0 DELAY=0 Attack=1 hold=2 decay=3 sustain=4 release=5 Base-Level=0 peak-level=255 sustain-level=9\n"
            "Generator 0 Wave=Sine AMPLITUDE=200 Frequency=440hz Amp-Env=0 freq-env=None\n"
            "GENERATOR 1 wave=SQUARE amplitude=20 frequency=1000HZ amp-env=NONE freq-env=0\n"
            "Filter frequency=900hZ resonance=30\nECHO gain=7 delay=8\n"},
        {"spaces around =",
            "envelope 0 delay = 0 attack =1 hold= 2 decay\t=\t3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n"
            "generator 0 wave = sine amplitude = 200 frequency = 440Hz amp-env = 0 freq-env = none\n"
            "generator 1 wave= square amplitude =20 frequency=1000Hz amp-env=none freq-env=0\n"
            "filter frequency = 900Hz resonance = 30\necho gain = 7 delay = 8\n"},
        {"a byte-order mark and line ends of CR LF", "\xEF\xBB\xBF" + [] {
             std::string crlf;
             for (const char c : CANONICAL) {
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return crlf;
         }()},
    };
    for (const auto& [what, text] : variants) {
        SCOPED_TRACE(what);
        const Built variant = build(text);
        EXPECT_EQ(variant.exitStatus, 0) << variant.messages;
        EXPECT_EQ(variant.messages, "");
        EXPECT_EQ(variant.bytes, canonical.bytes);
    }
}

TEST(DsltoolText, messagesShowInvisibleCharactersEscaped)
{
    const std::string head = "envelope 0 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {head + "generator 0 wave=sine\xC2\xA0 amplitude=1 frequency=1 amp-env=none freq-env=none\n",
            "sound.txt:2: error: generator 0, wave: unknown waveform 'sine\\u00a0' (sine, square, sawtooth or noise)\n"},
        {head + "\xEF\xBB\xBFgenerator 0 wave=sine amplitude=1 frequency=1 amp-env=none freq-env=none\n",
            "sound.txt:2: error: '\\ufeffgenerator': unknown line kind"},
        {head + "echo gain=1\x01 delay=2\n", "sound.txt:2: error: echo, gain: '1\\x01' is not a whole number\n"},
        {head + "echo gain=1 del\xE2\x80\x8B" "ay=2\n", "sound.txt:2: error: echo, del\\u200bay: unknown field"},
        {head + "echo gain=\xFF delay=2\n", "sound.txt:2: error: echo, gain: '\\xff' is not a whole number\n"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        const Built built = build(text);
        EXPECT_EQ(built.exitStatus, 1);
        EXPECT_NE(built.messages.find(message), std::string::npos) << built.messages;
    }
    // Visible characters outside ASCII are shown as they are.
    const Built accented = build(head + "echo gain=1 délai=2\n");
    EXPECT_NE(accented.messages.find("echo, délai: unknown field"), std::string::npos) << accented.messages;
}

TEST(DsltoolText, oneMistakeGivesOneMessage)
{
    const std::string envelope0 = "envelope 0 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n";
    const std::string envelope1 = "envelope 1 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n";
    const std::string generator = "generator 0 wave=sine amplitude=200 frequency=440Hz amp-env=1 freq-env=none\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        // The only generator is lost to a misspelt kind: no "no generator is given" as well.
        {"a misspelt line kind", envelope0 + "genrator 0 wave=sine amplitude=200 frequency=440 amp-env=0 freq-env=none\n"},
        // The envelope a generator links is lost: no "envelope 1 is not given" as well.
        {"a misspelt envelope", envelope0 + "envelop 1 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n" + generator},
        // Envelope 1 is missing: envelopes 2 and 3 are not out of order as well.
        {"an envelope left out", envelope0 + [] {
             std::string later;
             for (const char* index : {"2", "3"}) {
                 later += std::string("envelope ") + index + " delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n";
             }
             return later;
         }() + generator},
        // A field without its '=': no "'200' is not NAME=VALUE" and no "amplitude: missing".
        {"a field without its =", envelope0 + envelope1 + "generator 0 wave=sine amplitude 200 frequency=440Hz amp-env=1 freq-env=none\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        const Built built = build(text);
        EXPECT_EQ(built.exitStatus, 1);
        std::size_t lines = 0;
        for (const char c : built.messages) {
            lines += c == '\n' ? 1 : 0;
        }
        // The mistake, then the closing count.
        EXPECT_EQ(lines, 2u) << built.messages;
        EXPECT_NE(built.messages.find("1 error, nothing written"), std::string::npos) << built.messages;
    }
    const Built missingEquals = build(envelope0 + envelope1 + "generator 0 wave=sine amplitude 200 frequency=440Hz amp-env=1 freq-env=none\n");
    EXPECT_NE(missingEquals.messages.find("sound.txt:3: error: generator 0: 'amplitude' is not NAME=VALUE (write amplitude=200)\n"),
        std::string::npos)
        << missingEquals.messages;
    const Built leftOut = build(envelope0 + "envelope 2 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n"
        + "envelope 1 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0 peak-level=255 sustain-level=9\n" + generator);
    EXPECT_NE(leftOut.messages.find("sound.txt:3: error: envelope 1: out of order: it belongs before line 2\n"), std::string::npos)
        << leftOut.messages;
}

// A frequency envelope is read at half speed, so the comments give its times as heard:
// twice the stored ones; an envelope that drives both an amplitude and a frequency shows
// both, one that drives only amplitudes (or nothing) the stored times.
TEST(DsltoolText, envelopeTimesAreShownAsHeard)
{
    const std::string text =
        "envelope 0 delay=0 attack=0 hold=0 decay=30 sustain=0 release=0 base-level=0 peak-level=255 sustain-level=0\n"
        "envelope 1 delay=0 attack=0 hold=0 decay=30 sustain=0 release=0 base-level=0 peak-level=255 sustain-level=0\n"
        "envelope 2 delay=0 attack=0 hold=0 decay=30 sustain=0 release=0 base-level=0 peak-level=255 sustain-level=0\n"
        "envelope 3 delay=0 attack=0 hold=100 decay=30 sustain=0 release=0 base-level=0 peak-level=255 sustain-level=0\n"
        "generator 0 wave=sine amplitude=200 frequency=440Hz amp-env=0 freq-env=1\n"
        "generator 1 wave=sine amplitude=200 frequency=440Hz amp-env=2 freq-env=2\n"
        "generator 2 wave=sine amplitude=200 frequency=440Hz amp-env=none freq-env=3\n";
    const dsltest::ToolRun built = dsltest::runTool({"build", "-", "-o", "-"}, text);
    ASSERT_EQ(built.exitStatus, 0) << built.err;
    const std::string dump = dsltest::runTool({"dump", "-"}, built.out).out;
    const std::string stored = "delay 0.0 ms, attack 0.0 ms, hold 0.0 ms, decay 117.6 ms, sustain 0.0 ms, release 0.0 ms; "
                               "back at base level at 117.6 ms\n";
    const std::string heard = "delay 0.0 ms, attack 0.0 ms, hold 0.0 ms, decay 235.3 ms, sustain 0.0 ms, release 0.0 ms; "
                              "back at base level at 235.3 ms\n";
    EXPECT_NE(dump.find("# envelope 0: amplitude of generator 0\n#   " + stored), std::string::npos) << dump;
    EXPECT_NE(dump.find("frequency of generator 0 (read at half speed, so each time lasts twice as long)\n#   heard: " + heard),
        std::string::npos) << dump;
    EXPECT_NE(dump.find("#   amplitude: " + stored + "#   frequency, heard: " + heard), std::string::npos) << dump;
    // 130 bytes are 509.8 ms stored, past the second when heard.
    EXPECT_NE(dump.find("decay 235.3 ms, sustain 0.0 ms, release 0.0 ms; runs past the end of the second"), std::string::npos)
        << dump;
}

} // namespace

namespace {

// A heading line is data: a line break in it, and a whole description line after one,
// stay inside the comment, and the text reads back to the description alone.
TEST(DsltoolText, aHeadingLineCannotAddLinesToTheText)
{
    const dsl::Description kick = dsl::decodeDescription(dsltest::sine440().data(), dsltest::sine440().size()).description;
    std::vector<std::string> problems;
    const std::string text = dsltool::CTextWriter().write(kick,
        {"one\ntwo", "x\rgenerator 1  wave=noise amplitude=255 frequency=100Hz amp-env=0"}, problems);
    EXPECT_EQ(text.rfind("# one\\x0atwo\n# x\\r", 0), 0u) << text;
    dsl::Description read;
    dsltool::CDiagnostics diagnostics("heading.txt");
    ASSERT_TRUE(dsltool::CTextReader().read(text, read, diagnostics)) << diagnostics.format();
    EXPECT_EQ(diagnostics.format(), "");
    EXPECT_EQ(dsl::encodeDescription(read), dsltest::sine440());
}

} // namespace
