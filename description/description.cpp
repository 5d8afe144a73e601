#include "description/description.h"

namespace dsl {

bool operator==(const EnvelopeDescription& a, const EnvelopeDescription& b)
{
    return a.params == b.params;
}

bool operator==(const GeneratorDescription& a, const GeneratorDescription& b)
{
    return a.waveform == b.waveform && a.amplitude == b.amplitude && a.frequency == b.frequency
        && a.useAmplitudeEnvelope == b.useAmplitudeEnvelope && a.useFrequencyEnvelope == b.useFrequencyEnvelope
        && a.amplitudeEnvelope == b.amplitudeEnvelope && a.frequencyEnvelope == b.frequencyEnvelope;
}

bool operator==(const EffectsDescription& a, const EffectsDescription& b)
{
    return a.echoOn == b.echoOn && a.echoGain == b.echoGain && a.echoDelay == b.echoDelay && a.shaperOn == b.shaperOn
        && a.shaperThreshold == b.shaperThreshold && a.shaperLevel == b.shaperLevel && a.filterOn == b.filterOn
        && a.filterFrequency == b.filterFrequency && a.filterResonance == b.filterResonance;
}

bool operator==(const Description& a, const Description& b)
{
    return a.version == b.version && a.lastEnvelope == b.lastEnvelope && a.lastGenerator == b.lastGenerator
        && a.envelopes == b.envelopes && a.generators == b.generators && a.effects == b.effects;
}

} // namespace dsl
