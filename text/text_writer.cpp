#include "text/text_writer.h"

#include "dsp/dsp.h" // SAMPLE_RATE alone: the text form needs no synthesis
#include "text/text_fields.h"

namespace dsltool {

namespace {

std::string envelopeLink(bool use, int index)
{
    return use ? std::to_string(index) : std::string(NO_ENVELOPE);
}

std::string percent(int byte, int scale)
{
    return CTextWriter::tenths(static_cast<long long>(byte) * 100, scale) + "%";
}

// The samples a duration byte spans, truncated like the envelope's breakpoint times.
long long durationSamples(int durationByte)
{
    return static_cast<long long>(durationByte) * dsl::SAMPLE_RATE / 255;
}

} // namespace

std::string CTextWriter::tenths(long long numerator, long long denominator)
{
    const long long rounded = (numerator * 20 + denominator) / (denominator * 2);
    return std::to_string(rounded / 10) + "." + std::to_string(rounded % 10);
}

std::string CTextWriter::milliseconds(int durationByte)
{
    // samples / 44.1 = milliseconds
    return tenths(durationSamples(durationByte) * 10, dsl::SAMPLE_RATE / 100) + " ms";
}

std::string CTextWriter::write(const dsl::Description& description, const std::vector<std::string>& heading,
    std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& line : heading) {
        text += "# " + line + "\n";
    }

    const int envelopeCount = description.envelopeCount();
    const int generatorCount = description.generatorCount();
    for (int e = 0; e < envelopeCount; ++e) {
        std::string amplitudeUsers;
        std::string frequencyUsers;
        for (int g = 0; g < generatorCount; ++g) {
            const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
            if (generator.useAmplitudeEnvelope && generator.amplitudeEnvelope == e) {
                amplitudeUsers += (amplitudeUsers.empty() ? "" : ", ") + std::to_string(g);
            }
            if (generator.useFrequencyEnvelope && generator.frequencyEnvelope == e) {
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
        const dsl::EnvelopeDescription& envelope = description.envelopes[static_cast<std::size_t>(e)];
        std::string times;
        int total = 0;
        for (int k = 0; k < ENVELOPE_DURATION_COUNT; ++k) {
            const int byte = envelope.params[static_cast<std::size_t>(k)];
            total += byte;
            times += (k == 0 ? "" : ", ") + std::string(ENVELOPE_FIELDS[k]) + " " + milliseconds(byte);
        }
        text += "\n# envelope " + std::to_string(e) + ": " + (drives.empty() ? "drives nothing" : drives) + "\n";
        text += "#   " + times + "; "
            + (total <= 255 ? "back at base level at " + tenths(durationSamples(total) * 10, dsl::SAMPLE_RATE / 100) + " ms"
                            : "runs past the end of the second")
            + "\n";
        text += std::string(ENVELOPE_KEYWORD) + " " + std::to_string(e);
        for (int k = 0; k < dsl::ENVELOPE_PARAM_COUNT; ++k) {
            text += std::string(k == 0 || k == ENVELOPE_DURATION_COUNT ? "  " : " ") + ENVELOPE_FIELDS[k] + "="
                + std::to_string(envelope.params[static_cast<std::size_t>(k)]);
        }
        text += "\n";
    }

    text += "\n";
    for (int g = 0; g < generatorCount; ++g) {
        const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
        const std::string label = std::string(GENERATOR_KEYWORD) + " " + std::to_string(g);
        const int waveform = generator.waveform;
        if (!generator.hasValidWaveform()) {
            text += "# waveform " + std::to_string(waveform) + " is none the renderer knows: this generator is silent\n";
        }
        const int links[2] = {generator.useAmplitudeEnvelope ? generator.amplitudeEnvelope : -1,
            generator.useFrequencyEnvelope ? generator.frequencyEnvelope : -1};
        const char* linkFields[2] = {AMPLITUDE_ENVELOPE_FIELD, FREQUENCY_ENVELOPE_FIELD};
        for (int i = 0; i < 2; ++i) {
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
        text += label + "  " + WAVE_FIELD + "="
            + (generator.hasValidWaveform() ? std::string(WAVEFORM_NAMES[waveform]) : std::to_string(waveform))
            + " " + AMPLITUDE_FIELD + "=" + std::to_string(generator.amplitude)
            + " " + FREQUENCY_FIELD + "=" + std::to_string(generator.frequency) + HERTZ_SUFFIX
            + " " + AMPLITUDE_ENVELOPE_FIELD + "=" + envelopeLink(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope)
            + " " + FREQUENCY_ENVELOPE_FIELD + "=" + envelopeLink(generator.useFrequencyEnvelope, generator.frequencyEnvelope)
            + "\n";
    }

    const dsl::EffectsDescription& effects = description.effects;
    if (!effects.echoOn && !effects.filterOn && !effects.shaperOn) {
        text += "\n# no effects (add echo, filter or shaper lines to switch them on)\n";
        return text;
    }
    text += "\n# effects, applied in this order\n";
    if (effects.echoOn) {
        text += "# echo: repeats after " + tenths(static_cast<long long>(effects.echoDelay) * dsl::SAMPLE_RATE / 255 * 10,
                                             dsl::SAMPLE_RATE / 100)
            + " ms, each repeat at " + percent(effects.echoGain, 255) + " of the one before\n";
        text += std::string(ECHO_KEYWORD) + "  " + ECHO_GAIN_FIELD + "=" + std::to_string(effects.echoGain) + " "
            + ECHO_DELAY_FIELD + "=" + std::to_string(effects.echoDelay) + "\n";
    }
    if (effects.filterOn) {
        text += "# filter: resonant low-pass around " + std::to_string(effects.filterFrequency) + " Hz, resonance "
            + percent(effects.filterResonance, 256) + "\n";
        text += std::string(FILTER_KEYWORD) + "  " + FILTER_FREQUENCY_FIELD + "=" + std::to_string(effects.filterFrequency)
            + HERTZ_SUFFIX + " " + FILTER_RESONANCE_FIELD + "=" + std::to_string(effects.filterResonance) + "\n";
    }
    if (effects.shaperOn) {
        text += "# shaper: magnitudes above " + percent(effects.shaperThreshold, 255) + " of full scale bend towards "
            + percent(effects.shaperLevel, 255) + " at full scale\n";
        text += std::string(SHAPER_KEYWORD) + "  " + SHAPER_THRESHOLD_FIELD + "=" + std::to_string(effects.shaperThreshold)
            + " " + SHAPER_LEVEL_FIELD + "=" + std::to_string(effects.shaperLevel) + "\n";
    }
    return text;
}

} // namespace dsltool
