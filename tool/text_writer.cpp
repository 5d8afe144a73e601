/*
 * Turns a sound sample into the text form of its description: lines with named fields, each group
 * explained by # comments. The writer appends to one string in a fixed order: heading, envelopes,
 * generators, then the effects that are switched on. The small formatting helpers work in
 * integers, so the times and percentages in the comments never depend on floating-point rounding.
 * A link the text has no way to express is added to the caller's problems list, and the full text
 * is still returned.
 */
#include "tool/text_writer.h"

#include "dsp/dsp.h"
#include "tool/text_fields.h"

namespace dsltool {

namespace {

// The stored index is ignored when the use flag is 0, so an index left behind a cleared flag never
// shows up as a link.
std::string envelopeLink(int use, int index)
{
    return use != 0 ? std::to_string(index) : std::string(NO_ENVELOPE);
}

// scale is the value that counts as 100%: percent(100, 255) asks tenths for 10000 / 255 and gives
// "39.2%".
std::string percent(int byte, int scale)
{
    return CTextWriter::tenths(static_cast<long long>(byte) * 100, scale) + "%";
}

// The samples a duration byte spans, truncated like the envelope's breakpoint times.
long long durationSamples(int durationByte)
{
    // Multiplying before dividing leaves one truncation at the end: byte 1 gives 44100 / 255 = 172
    // samples, not 173.
    return static_cast<long long>(durationByte) * dsl::SAMPLE_RATE / 255;
}

} // namespace

// Formats a quotient with one decimal, rounded half up. It expects a numerator of 0 or more and a
// positive denominator, because a negative remainder would put a minus sign after the point.
std::string CTextWriter::tenths(long long numerator, long long denominator)
{
    // This is ten times the quotient plus one half, over twice the denominator: 10000 / 255
    // becomes (200000 + 255) / 510 = 392, printed as 39.2.
    const long long rounded = (numerator * 20 + denominator) / (denominator * 2);
    return std::to_string(rounded / 10) + "." + std::to_string(rounded % 10);
}

// Scaling the samples by 10 and the divisor to 441 keeps both whole: byte 51 is 8820 samples, and
// 88200 / 441 prints as "200.0 ms".
std::string CTextWriter::milliseconds(int durationByte)
{
    // samples / 44.1 = milliseconds
    return tenths(durationSamples(durationByte) * 10, dsl::SAMPLE_RATE / 100) + " ms";
}

std::string CTextWriter::write(dsl::CSample& sample, const std::vector<std::string>& heading,
    std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& line : heading) {
        text += "# " + line + "\n";
    }

    const int envelopeCount = sample.getLastEnvelope() + 1;
    const int generatorCount = sample.getLastGenerator() + 1;
    // The links are stored in the generators, so each envelope has to scan them all to find its
    // users. A generator whose two links name the same envelope lands in both lists.
    for (int e = 0; e < envelopeCount; ++e) {
        std::string amplitudeUsers;
        std::string frequencyUsers;
        for (int g = 0; g < generatorCount; ++g) {
            const dsl::CSampleGenerator& generator = sample.generator(g);
            if (generator.useAmplitudeEnvelope != 0 && generator.amplitudeEnvelope == e) {
                amplitudeUsers += (amplitudeUsers.empty() ? "" : ", ") + std::to_string(g);
            }
            if (generator.useFrequencyEnvelope != 0 && generator.frequencyEnvelope == e) {
                frequencyUsers += (frequencyUsers.empty() ? "" : ", ") + std::to_string(g);
            }
        }
        std::string drives;
        if (!amplitudeUsers.empty()) {
            drives = "amplitude of generator " + amplitudeUsers;
        }
        if (!frequencyUsers.empty()) {
            drives += (drives.empty() ? "" : "; ") + std::string("frequency of generator ") + frequencyUsers
                + " (read at half speed, so each time lasts twice as long)";
        }
        const dsl::CEnvelope& envelope = sample.envelope(e);
        std::string times;
        // The bytes are summed first and converted once, so the total can differ a little from the
        // sum of the printed times: two bytes of 1 are 172 samples each, but a total of 2 is 345.
        int total = 0;
        for (int k = 0; k < ENVELOPE_DURATION_COUNT; ++k) {
            const int byte = envelope.params[static_cast<std::size_t>(k)];
            total += byte;
            times += (k == 0 ? "" : ", ") + std::string(ENVELOPE_FIELDS[k]) + " " + milliseconds(byte);
        }
        text += "\n# envelope " + std::to_string(e) + ": " + (drives.empty() ? "drives nothing" : drives) + "\n";
        // A sum of 255 spans exactly one second, the length of a rendering, so a larger sum cannot
        // finish.
        text += "#   " + times + "; "
            + (total <= 255 ? "back at base level at " + tenths(durationSamples(total) * 10, dsl::SAMPLE_RATE / 100) + " ms"
                            : "runs past the end of the second")
            + "\n";
        text += std::string(ENVELOPE_KEYWORD) + " " + std::to_string(e);
        for (int k = 0; k < dsl::CEnvelope::PARAM_COUNT; ++k) {
            text += std::string(k == 0 || k == ENVELOPE_DURATION_COUNT ? "  " : " ") + ENVELOPE_FIELDS[k] + "="
                + std::to_string(envelope.params[static_cast<std::size_t>(k)]);
        }
        text += "\n";
    }

    text += "\n";
    for (int g = 0; g < generatorCount; ++g) {
        const dsl::CSampleGenerator& generator = sample.generator(g);
        const std::string label = std::string(GENERATOR_KEYWORD) + " " + std::to_string(g);
        const int waveform = generator.waveform;
        if (waveform < 0 || waveform > dsl::CSampleGenerator::NOISE) {
            text += "# waveform " + std::to_string(waveform) + " is none the renderer knows: this generator is silent\n";
        }
        // -1 marks an unused link, so that neither check below reports an index nobody reads.
        const int links[2] = {generator.useAmplitudeEnvelope != 0 ? generator.amplitudeEnvelope : -1,
            generator.useFrequencyEnvelope != 0 ? generator.frequencyEnvelope : -1};
        const char* linkFields[2] = {AMPLITUDE_ENVELOPE_FIELD, FREQUENCY_ENVELOPE_FIELD};
        for (int i = 0; i < 2; ++i) {
            // An index can fail one check or both. With three envelopes, a link to 5 only gets a
            // comment in the text, while a link to 9 is also reported as a problem.
            if (links[i] >= dsl::MAX_ENVELOPES) {
                problems.push_back(label + ", " + linkFields[i] + ": envelope " + std::to_string(links[i])
                    + " cannot be written back (the text allows envelopes 0 to 7); it reads as all zeros,"
                      " like any envelope past envelope " + std::to_string(envelopeCount - 1));
            }
            if (links[i] >= envelopeCount) {
                text += std::string("# ") + linkFields[i] + " " + std::to_string(links[i])
                    + " names an envelope this description does not hold: it reads as all zeros\n";
            }
        }
        // A waveform outside the named range is written as its number, which keeps the value and
        // avoids reading past WAVEFORM_NAMES.
        text += label + "  " + WAVE_FIELD + "="
            + (waveform >= 0 && waveform <= dsl::CSampleGenerator::NOISE ? std::string(WAVEFORM_NAMES[waveform])
                                                                          : std::to_string(waveform))
            + " " + AMPLITUDE_FIELD + "=" + std::to_string(dsl::truncateToInt32(static_cast<double>(generator.amplitude)))
            + " " + FREQUENCY_FIELD + "=" + std::to_string(generator.frequency) + HERTZ_SUFFIX
            + " " + AMPLITUDE_ENVELOPE_FIELD + "=" + envelopeLink(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope)
            + " " + FREQUENCY_ENVELOPE_FIELD + "=" + envelopeLink(generator.useFrequencyEnvelope, generator.frequencyEnvelope)
            + "\n";
    }

    const dsl::CBufferMixer& mixer = sample.mixer;
    if (mixer.echoOn == 0 && mixer.filterOn == 0 && mixer.shaperOn == 0) {
        text += "\n# no effects (add echo, filter or shaper lines to switch them on)\n";
        return text;
    }
    text += "\n# effects, applied in this order\n";
    // An effect that is off gets no line, so its stored settings do not reach the text.
    if (mixer.echoOn != 0) {
        // The delay is cut to whole samples before the factor 10, as durationSamples does: 100
        // gives 17294 samples, shown as 392.2 ms.
        text += "# echo: repeats after " + tenths(static_cast<long long>(mixer.echoDelay) * dsl::SAMPLE_RATE / 255 * 10,
                                             dsl::SAMPLE_RATE / 100)
            + " ms, each repeat at " + percent(mixer.echoGain, 255) + " of the one before\n";
        text += std::string(ECHO_KEYWORD) + "  " + ECHO_GAIN_FIELD + "=" + std::to_string(mixer.echoGain) + " "
            + ECHO_DELAY_FIELD + "=" + std::to_string(mixer.echoDelay) + "\n";
    }
    if (mixer.filterOn != 0) {
        // Resonance is a fraction of 256 rather than 255, so 128 reads as 50.0% and 255 as 99.6%.
        text += "# filter: resonant low-pass around " + std::to_string(mixer.filterFrequency) + " Hz, resonance "
            + percent(mixer.filterResonance, 256) + "\n";
        text += std::string(FILTER_KEYWORD) + "  " + FILTER_FREQUENCY_FIELD + "=" + std::to_string(mixer.filterFrequency)
            + HERTZ_SUFFIX + " " + FILTER_RESONANCE_FIELD + "=" + std::to_string(mixer.filterResonance) + "\n";
    }
    if (mixer.shaperOn != 0) {
        text += "# shaper: magnitudes above " + percent(mixer.shaperThreshold, 255) + " of full scale bend towards "
            + percent(mixer.shaperLevel, 255) + " at full scale\n";
        text += std::string(SHAPER_KEYWORD) + "  " + SHAPER_THRESHOLD_FIELD + "=" + std::to_string(mixer.shaperThreshold)
            + " " + SHAPER_LEVEL_FIELD + "=" + std::to_string(mixer.shaperLevel) + "\n";
    }
    return text;
}

} // namespace dsltool
