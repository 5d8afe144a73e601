// The functions the WebAssembly module exports to JavaScript (web/api.js wraps them).
//
// Everything a description is goes through the C interface (dslsynth.h), as any other
// program uses it: rendering, the text form with its messages, new and mutate, and the
// field table, which goes to JavaScript as data (JSON), so that JavaScript knows no
// field, slot or unit of its own. The editor's pictures are drawn from the engine itself:
// CEnvelope builds the envelope curves, and the oscillators' phase rule gives the pitch.
//
// Results are kept in the module until the next call of the same kind; JavaScript
// copies them out at once.

#include "description/binary_codec.h"
#include "dsp/dsp.h"
#include "dslsynth.h"
#include "synth/envelope.h"
#include "synth/oscillator_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define DSLWEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define DSLWEB_EXPORT extern "C"
#endif

namespace {

// The pitch and level curves: one point every PITCH_STRIDE samples, each the frequency
// heard over the stretch up to the next point.
constexpr int PITCH_STRIDE = 50;
constexpr int PITCH_POINTS = (dsl::SAMPLE_RATE - 1) / PITCH_STRIDE;
// What a generator's amplitude is a share of.
constexpr double FULL_AMPLITUDE = 255.0;

// The names JavaScript reads the units by, indexed by dsl_unit.
constexpr const char* UNIT_NAMES[] = {"duration", "level", "hertz", "percent", "waveform", "on-off", "envelope-link"};

// What the module keeps between calls. The renderer (about 3 MB with its buffers) is made
// once. The envelopes draw the curves of the description last inspected.
struct ModuleState {
    std::unique_ptr<dsl_renderer, void (*)(dsl_renderer*)> renderer{dsl_renderer_new(), dsl_renderer_free};
    std::unique_ptr<dsl_description, void (*)(dsl_description*)> description{dsl_description_new(), dsl_description_free};
    std::array<dsl::CEnvelope, dsl::MAX_ENVELOPES> envelopes;
    std::vector<unsigned char> wav = std::vector<unsigned char>(DSL_WAV_SIZE);
    std::string messages; // one per line, each ending in a newline
    std::string text;
    std::string bytes;
    std::string shown;
    std::vector<std::int32_t> values;
    std::vector<float> pitch = std::vector<float>(dsl::MAX_GENERATORS * PITCH_POINTS);
    std::vector<float> level = std::vector<float>(dsl::MAX_GENERATORS * PITCH_POINTS);
};

ModuleState& state()
{
    static ModuleState instance;
    return instance;
}

void collectMessage(void* context, const char* text)
{
    std::string& messages = *static_cast<std::string*>(context);
    messages += text;
    messages += '\n';
}

// The description's messages, one per line as "error|warning TAB line TAB message".
void keepMessages(const dsl_description* description)
{
    std::string& messages = state().messages;
    messages.clear();
    for (std::size_t i = 0; i < dsl_description_message_count(description); ++i) {
        dsl_text_message message{};
        dsl_description_message(description, i, &message);
        messages += std::string(message.is_error ? "error" : "warning") + "\t" + std::to_string(message.line) + "\t"
            + message.text + "\n";
    }
}

void keepBytes(const dsl_description* description)
{
    std::string& bytes = state().bytes;
    bytes.assign(dsl_description_bytes(description, nullptr, 0), '\0');
    dsl_description_bytes(description, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
}

// A name the text may give the file: no folders.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::uint64_t seedOf(std::uint32_t low, std::uint32_t high)
{
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The text as a JSON string, quoted and escaped.
std::string quotedJson(const char* text)
{
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') {
            quoted += '\\';
        }
        quoted += *c;
    }
    return quoted + "\"";
}

// The number of values dslweb_inspect gives and dslweb_encode takes: each field of
// each envelope, generator and effect, field after field in the table's order.
std::size_t valueCount()
{
    std::size_t count = 0;
    for (std::size_t f = 0; f < dsl_field_count(); ++f) {
        dsl_field_info info{};
        dsl_field(f, &info);
        count += static_cast<std::size_t>(info.count);
    }
    return count;
}

// Fills state().pitch and state().level for each generator of the description from the
// envelopes built for it: the frequency heard and the level reached at each point, NaN
// where no pitch is heard.
void tracePitch(const dsl::Description& description)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int g = 0; g < dsl::MAX_GENERATORS; ++g) {
        const dsl::GeneratorDescription& generator = description.generators[static_cast<std::size_t>(g)];
        float* pitch = state().pitch.data() + g * PITCH_POINTS;
        float* level = state().level.data() + g * PITCH_POINTS;
        const bool sounds = g < description.generatorCount() && generator.hasValidWaveform();
        const bool pitched = sounds && generator.waveform != dsl::GeneratorDescription::NOISE;
        // Every index a generator can name past the eighth reads as silence, as the
        // renderer reads it.
        auto curve = [](bool use, int index) -> const float* {
            return use && index < dsl::MAX_ENVELOPES ? state().envelopes[static_cast<std::size_t>(index)].getBuffer() : nullptr;
        };
        const float* frequencyCurve = curve(generator.useFrequencyEnvelope, generator.frequencyEnvelope);
        const float* amplitudeCurve = curve(generator.useAmplitudeEnvelope, generator.amplitudeEnvelope);
        const bool silentFrequency = generator.useFrequencyEnvelope && frequencyCurve == nullptr;
        const bool silentAmplitude = generator.useAmplitudeEnvelope && amplitudeCurve == nullptr;
        // The oscillators recompute each phase from the sample index as 2 pi f(i) i / rate,
        // so the pitch heard is the rate of change of f(i) i, not f(i) itself.
        auto cycles = [&generator, frequencyCurve](int i) {
            return static_cast<double>(dsl::frequencyAt(i, generator.frequency, frequencyCurve)) * i / dsl::SAMPLE_RATE;
        };
        for (int k = 0; k < PITCH_POINTS; ++k) {
            const int i = k * PITCH_STRIDE;
            const double heard = (cycles(i + PITCH_STRIDE) - cycles(i)) * dsl::SAMPLE_RATE / PITCH_STRIDE;
            const double envelopeLevel = amplitudeCurve != nullptr ? static_cast<double>(amplitudeCurve[i]) : 1.0;
            const double reached = sounds && !silentAmplitude && !silentFrequency
                ? static_cast<double>(generator.amplitude) / FULL_AMPLITUDE * envelopeLevel
                : 0.0;
            pitch[k] = pitched && !silentFrequency ? static_cast<float>(std::fabs(heard)) : nan;
            level[k] = static_cast<float>(reached);
        }
    }
}

} // namespace

// The field table as JSON: {"noLink": -1, "fields": [{"name": "echo.delay", "group":
// "echo", "text": "delay", "js": "delay", "count": 1, "min": 0, "max": 255, "initial": 30,
// "unit": "duration", "percentScale": 0, "shapes": ""}, ...]} in the table's order.
DSLWEB_EXPORT const char* dslweb_field_table()
{
    std::string& json = state().text;
    json = "{\"noLink\": " + std::to_string(DSL_NO_LINK) + ", \"fields\": [";
    for (std::size_t f = 0; f < dsl_field_count(); ++f) {
        dsl_field_info info{};
        dsl_field(f, &info);
        json += std::string(f == 0 ? "" : ", ") + "{\"name\": " + quotedJson(info.name) + ", \"group\": " + quotedJson(info.group)
            + ", \"text\": " + quotedJson(info.text_name) + ", \"js\": " + quotedJson(info.js_name)
            + ", \"count\": " + std::to_string(info.count) + ", \"min\": " + std::to_string(info.minimum)
            + ", \"max\": " + std::to_string(info.maximum) + ", \"initial\": " + std::to_string(dsl_field_initial(f))
            + ", \"unit\": " + quotedJson(UNIT_NAMES[info.unit]) + ", \"percentScale\": " + std::to_string(info.percent_scale)
            + ", \"shapes\": " + quotedJson(dsl_field_shapes(f)) + "}";
    }
    json += "]}";
    return json.c_str();
}

// A value of field number field as a person reads it ("117.6 ms", "47.1%", "sine");
// heard (not 0): a duration as a frequency envelope is heard.
DSLWEB_EXPORT const char* dslweb_show(int field, int value, int heard)
{
    std::string& shown = state().shown;
    const std::size_t index = field >= 0 ? static_cast<std::size_t>(field) : dsl_field_count();
    shown.assign(dsl_field_show(index, value, heard, nullptr, 0) + 1, '\0');
    dsl_field_show(index, value, heard, &shown[0], shown.size());
    shown.pop_back();
    return shown.c_str();
}

// Renders data as dslrender renders a file of those bytes into the WAV file it writes, at
// dslweb_wav(). Returns 1, or 0 when the renderer could not be made.
DSLWEB_EXPORT int dslweb_render(const unsigned char* data, std::size_t size)
{
    ModuleState& module = state();
    module.messages.clear();
    return dsl_render_wav(module.renderer.get(), data, size, module.wav.data(), collectMessage, &module.messages) == DSL_OK
        ? 1
        : 0;
}

// The WAV file of the last rendering: DSL_WAV_SIZE bytes, the samples little-endian from
// byte 44 on, as WebAssembly's memory holds 16-bit values.
DSLWEB_EXPORT const unsigned char* dslweb_wav()
{
    return state().wav.data();
}

// The messages of the last call, one per line: the renderer's (without "Read it: "), or
// the text form's as "error|warning TAB line TAB message".
DSLWEB_EXPORT const char* dslweb_messages()
{
    return state().messages.c_str();
}

// In bytes: a message may quote a text's NUL.
DSLWEB_EXPORT std::size_t dslweb_messages_size()
{
    return state().messages.size();
}

DSLWEB_EXPORT const char* dslweb_text()
{
    return state().text.c_str();
}

DSLWEB_EXPORT std::size_t dslweb_text_size()
{
    return state().text.size();
}

DSLWEB_EXPORT const unsigned char* dslweb_bytes()
{
    return reinterpret_cast<const unsigned char*>(state().bytes.data());
}

DSLWEB_EXPORT std::size_t dslweb_bytes_size()
{
    return state().bytes.size();
}

// The text `dsltool dump NAME` prints for a file NAME holding data (binary or text by
// dsltool's rule; NAME is only a name, no file is read), into dslweb_text(), its warnings
// into dslweb_messages(). Returns 0, 2 for a text with errors (in dslweb_messages()), or
// -1 for a name with a folder in it.
DSLWEB_EXPORT int dslweb_dump(const unsigned char* data, std::size_t size, const char* name)
{
    ModuleState& module = state();
    if (name == nullptr || !isPlainName(name)) {
        return -1;
    }
    dsl_description* description = module.description.get();
    if (dsl_description_read(description, data, size, name) != DSL_OK) {
        keepMessages(description);
        return 2;
    }
    std::size_t length = 0;
    const char* text = dsl_description_text(description, name, &length);
    module.text.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
    keepMessages(description);
    return text != nullptr ? 0 : 1;
}

// Reads size bytes of text as `dsltool build NAME` reads a file NAME holding them. On
// success the description is in dslweb_bytes(). dslweb_messages() holds its errors and
// warnings in the order build prints them. Returns 1 when there was no error, else 0.
DSLWEB_EXPORT int dslweb_build(const char* text, std::size_t size, const char* name)
{
    ModuleState& module = state();
    module.bytes.clear();
    dsl_description* description = module.description.get();
    const int status = dsl_description_read_text(description, text, size, name != nullptr ? name : "");
    keepMessages(description);
    if (status != DSL_OK) {
        return 0;
    }
    keepBytes(description);
    return 1;
}

// The bytes `dsltool new CATEGORY --seed SEED` writes, into dslweb_bytes(); the seed in
// two halves. Returns 1, or 0 for a category no recipe has.
DSLWEB_EXPORT int dslweb_new(const char* category, std::uint32_t seedLow, std::uint32_t seedHigh)
{
    dsl_description* description = state().description.get();
    if (dsl_description_new_sound(description, category, seedOf(seedLow, seedHigh)) != DSL_OK) {
        return 0;
    }
    keepBytes(description);
    return 1;
}

// The bytes `dsltool mutate - --seed SEED --amount AMOUNT` writes for data on its
// standard input (binary or text by dsltool's rule), into dslweb_bytes(); the amount in
// thousandths. Returns 1, 2 for a text with errors (in dslweb_messages()), or 0 for an
// amount past 1000.
DSLWEB_EXPORT int dslweb_mutate(const unsigned char* data, std::size_t size, std::uint32_t seedLow, std::uint32_t seedHigh,
    int thousandths)
{
    dsl_description* description = state().description.get();
    state().messages.clear();
    if (dsl_description_read(description, data, size, nullptr) != DSL_OK) {
        keepMessages(description);
        return 2;
    }
    if (dsl_description_mutate(description, seedOf(seedLow, seedHigh), thousandths / 1000.0) != DSL_OK) {
        return 0;
    }
    keepBytes(description);
    return 1;
}

// The categories of `dsltool new`, one per line, in the order its help lists them.
DSLWEB_EXPORT const char* dslweb_categories()
{
    std::string& names = state().text;
    names.clear();
    for (std::size_t i = 0; i < dsl_category_count(); ++i) {
        names += std::string(dsl_category(i)) + "\n";
    }
    return names.c_str();
}

DSLWEB_EXPORT int dslweb_value_count()
{
    return static_cast<int>(valueCount());
}

// Reads data as the renderer reads it into the fields' values (dslweb_value_count() whole
// numbers: each field of each envelope, generator and effect, in the table's order, a
// switched-off link as DSL_NO_LINK), the envelope curves (dslweb_envelope) and the pitch
// and level curves (dslweb_pitch, dslweb_level). Returns the values.
DSLWEB_EXPORT const std::int32_t* dslweb_inspect(const unsigned char* data, std::size_t size)
{
    ModuleState& module = state();
    dsl_description* description = module.description.get();
    dsl_description_read_bytes(description, data, size);
    module.values.clear();
    for (std::size_t f = 0; f < dsl_field_count(); ++f) {
        dsl_field_info info{};
        dsl_field(f, &info);
        for (int index = 0; index < info.count; ++index) {
            int value = 0;
            dsl_description_get(description, info.name, index, &value);
            module.values.push_back(value);
        }
    }

    const dsl::Description read = dsl::decodeDescription(data, size).description;
    for (int e = 0; e < dsl::MAX_ENVELOPES; ++e) {
        // Those past the description's own read as silence, as the renderer reads them.
        dsl::CEnvelope& envelope = module.envelopes[static_cast<std::size_t>(e)];
        envelope.reset();
        if (e < read.envelopeCount()) {
            envelope.params = read.envelopes[static_cast<std::size_t>(e)].params;
        }
        envelope.build();
    }
    tracePitch(read);
    return module.values.data();
}

// What the last inspection read: the version, and how many envelopes and generators.
DSLWEB_EXPORT int dslweb_version()
{
    return dsl_description_version(state().description.get());
}

DSLWEB_EXPORT int dslweb_envelope_count()
{
    return dsl_description_envelope_count(state().description.get());
}

DSLWEB_EXPORT int dslweb_generator_count()
{
    return dsl_description_generator_count(state().description.get());
}

// The curve (SAMPLE_RATE values, 0..1) of an envelope of the last inspection.
DSLWEB_EXPORT const float* dslweb_envelope(int index)
{
    return index >= 0 && index < dsl::MAX_ENVELOPES ? state().envelopes[static_cast<std::size_t>(index)].getBuffer() : nullptr;
}

// PITCH_POINTS values per generator, generator after generator, one every dslweb_pitch_stride() samples.
DSLWEB_EXPORT const float* dslweb_pitch()
{
    return state().pitch.data();
}

DSLWEB_EXPORT const float* dslweb_level()
{
    return state().level.data();
}

DSLWEB_EXPORT int dslweb_pitch_stride()
{
    return PITCH_STRIDE;
}

DSLWEB_EXPORT int dslweb_pitch_points()
{
    return PITCH_POINTS;
}

// Writes the values (as dslweb_inspect gives them) of a description holding the given
// numbers of envelopes and generators as dsltool writes it, into dslweb_bytes(). Returns
// 1, or 0 with the field and value out of range in dslweb_messages().
DSLWEB_EXPORT int dslweb_encode(const std::int32_t* values, int envelopes, int generators)
{
    ModuleState& module = state();
    module.bytes.clear();
    module.messages.clear();
    std::unique_ptr<dsl_description, void (*)(dsl_description*)> description{dsl_description_new(), dsl_description_free};
    if (dsl_description_set_counts(description.get(), envelopes, generators) != DSL_OK) {
        module.messages = "a description holds 1 to 8 envelopes and 1 to 8 generators\n";
        return 0;
    }
    std::size_t at = 0;
    for (std::size_t f = 0; f < dsl_field_count(); ++f) {
        dsl_field_info info{};
        dsl_field(f, &info);
        for (int index = 0; index < info.count; ++index, ++at) {
            if (dsl_description_set(description.get(), info.name, index, values[at]) != DSL_OK) {
                module.messages = std::string(info.name) + " " + std::to_string(index) + ": " + std::to_string(values[at])
                    + " is out of range (" + std::to_string(info.minimum) + " to " + std::to_string(info.maximum) + ")\n";
                return 0;
            }
        }
    }
    keepBytes(description.get());
    return 1;
}
