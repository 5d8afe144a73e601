// The C interface to descriptions and the field table: the description value, its binary
// and text forms, the recipes and the mutator, each call a thin layer over the C++ part
// that dsltool uses, so that a program in any language gets dsltool's results.

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
#include "api/dslsynth.h"
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#include "description/binary_codec.h"
#include "description/description.h"
#include "design/mutator.h"
#include "design/sound_designer.h"
#include "text/diagnostics.h"
#include "text/input_form.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Holds a description as an editable value and lets C callers fill it, change it field by field
// and write it out. Reading, inventing, mutating and setting all end in the same value, and a flag
// tells whether the bytes it came from still describe it; the dump shows those bytes while the
// flag holds and encodes the value afresh once it doesn't. Fields are found by full name, whose
// position in the name list is also the row number in the field table. Calls that may throw run
// inside wrappers that turn exceptions into a status or a failure value.
static_assert(DSL_NO_LINK == dsl::NO_LINK, "a link that is switched off");
static_assert(DSL_LONGEST_DESCRIPTION == dsl::LONGEST_DESCRIPTION, "the longest description written");
// dsl_field passes the unit on as a plain int cast from the C++ enum, so a reordering on either
// side would mislabel fields without any sign. These checks stop the build instead.
static_assert(DSL_UNIT_DURATION == static_cast<int>(dsl::Unit::DURATION) && DSL_UNIT_LEVEL == static_cast<int>(dsl::Unit::LEVEL)
        && DSL_UNIT_HERTZ == static_cast<int>(dsl::Unit::HERTZ) && DSL_UNIT_PERCENT == static_cast<int>(dsl::Unit::PERCENT)
        && DSL_UNIT_WAVEFORM == static_cast<int>(dsl::Unit::WAVEFORM) && DSL_UNIT_ON_OFF == static_cast<int>(dsl::Unit::ON_OFF)
        && DSL_UNIT_ENVELOPE_LINK == static_cast<int>(dsl::Unit::ENVELOPE_LINK),
    "the C interface numbers the units as the field table does");

// Every member is a value, so the implicit copy constructor makes a full copy, source bytes and
// messages included. Code that changes value must also clear fromSource, or the next dump shows
// the old bytes.
struct dsl_description {
    dsl::Description value;
    // The bytes last read, which dsl_description_text shows as long as no field changed.
    std::vector<std::uint8_t> source;
    // True only while source still stands for value. Once it is false, source may hold stale bytes
    // that nobody reads.
    bool fromSource = false;
    // Means something only while fromSource is true; the edits clear just that flag and may leave
    // this one set.
    bool builtFromText = false; // source is what dsl_description_read built from a text
    struct Message {
        int line;
        bool isError;
        std::string text;
    };
    // Replaced as a whole by each reading or writing of text, so pointers given out by
    // dsl_description_message do not survive the next one.
    std::vector<Message> messages;
    // Keeps the last dump alive, because dsl_description_text returns a pointer into it.
    std::string text;
};

namespace {

// A field's full name: "echo.delay".
std::string fullName(const dsl::FieldInfo& field)
{
    return std::string(dsl::groupInfo(field.group).keyword) + "." + field.textName;
}

// Built once, on first use, in the order of dsl::FIELDS, so names[i] belongs to FIELDS[i]. The
// list never changes afterwards, which lets dsl_field hand out c_str() pointers that the caller
// need not free.
const std::vector<std::string>& fullNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const dsl::FieldInfo& field : dsl::FIELDS) {
            all.push_back(fullName(field));
        }
        return all;
    }();
    return names;
}

// Works on A to Z alone rather than through tolower, so the process's locale cannot change which
// names match: "Echo.Delay" becomes "echo.delay", and bytes outside ASCII stay as they are.
std::string asciiLowercase(const char* text)
{
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The field's row, or nullptr (with *status the reason).
const dsl::FieldInfo* fieldAt(const char* name, int index, int& status)
{
    // The result serves two purposes: zero and up is a row number, below zero is already the
    // status to return.
    const int found = dsl_field_find(name);
    if (found < 0) {
        status = found;
        return nullptr;
    }
    const dsl::FieldInfo& field = dsl::FIELDS[static_cast<std::size_t>(found)];
    // The index is checked against the group's fixed capacity, not against how many envelopes or
    // generators the description uses now. So "generator.amplitude" at index 7 is accepted even
    // with one generator in use, while "echo.delay" accepts only index 0.
    if (index < 0 || index >= dsl::groupInfo(field.group).count) {
        status = DSL_ERROR_RANGE;
        return nullptr;
    }
    status = DSL_OK;
    return &field;
}

// Runs body, turning a failed allocation into DSL_ERROR_MEMORY and any other exception into
// DSL_ERROR_INTERNAL: none leaves the C interface.
template <typename Body>
int guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return DSL_ERROR_MEMORY;
    } catch (...) {
        return DSL_ERROR_INTERNAL;
    }
}

// The same for a function whose failure is a value (0, NULL): failed on any exception.
template <typename Value, typename Body>
Value orOnFailure(Value failed, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

} // namespace

extern "C" {

const char* dsl_status_name(int status)
{
    switch (status) {
    case DSL_OK:
        return "no error";
    case DSL_ERROR_ARGUMENT:
        return "a required argument is NULL";
    case DSL_ERROR_MEMORY:
        return "out of memory";
    case DSL_ERROR_TEXT:
        return "the text has errors";
    case DSL_ERROR_UNKNOWN_FIELD:
        return "no field has that name";
    case DSL_ERROR_RANGE:
        return "an index or a value is out of range";
    case DSL_ERROR_CATEGORY:
        return "no recipe has that category";
    case DSL_ERROR_INTERNAL:
        return "the library failed inside";
    default:
        return "unknown status";
    }
}

size_t dsl_field_count(void)
{
    return dsl::FIELD_COUNT;
}

int dsl_field(size_t field, dsl_field_info* info)
{
    if (info == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    if (field >= dsl::FIELD_COUNT) {
        return DSL_ERROR_RANGE;
    }
    const dsl::FieldInfo& row = dsl::FIELDS[field];
    const dsl::GroupInfo& group = dsl::groupInfo(row.group);
    *info = dsl_field_info{fullNames()[field].c_str(), group.keyword, row.textName, row.jsName, group.count, row.minimum,
        row.maximum, static_cast<int>(row.unit), row.percentScale, row.place.bits};
    return DSL_OK;
}

int dsl_field_initial(size_t field)
{
    // An unknown field gives 0, which may also be a real initial value, so a caller that needs to
    // tell them apart compares the number with dsl_field_count first.
    return field < dsl::FIELD_COUNT ? dsl::FIELDS[field].initial : 0;
}

const char* dsl_field_shapes(size_t field)
{
    // The range test must come first, as it keeps the table from being indexed past its end.
    if (field >= dsl::FIELD_COUNT || dsl::FIELDS[field].unit != dsl::Unit::ENVELOPE_LINK) {
        return "";
    }
    return dsl::isFrequencyLink(dsl::FIELDS[field]) ? "frequency" : "amplitude";
}

int dsl_field_find(const char* name)
{
    if (name == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    return guarded([&] {
        const std::string lower = asciiLowercase(name);
        const std::vector<std::string>& names = fullNames();
        const auto found = std::find(names.begin(), names.end(), lower);
        // The distance from the start of the list is the field number, because the names stand in
        // table order.
        return found != names.end() ? static_cast<int>(found - names.begin()) : DSL_ERROR_UNKNOWN_FIELD;
    });
}

size_t dsl_field_show(size_t field, int value, int heard, char* text, size_t capacity)
{
    if (field >= dsl::FIELD_COUNT) {
        return 0;
    }
    return orOnFailure<size_t>(0, [&] {
        const std::string shown = dsl::showValue(dsl::FIELDS[field], value, heard != 0);
        if (text != nullptr && capacity > 0) {
            // One byte is kept for the NUL. With capacity 4, "3000 Hz" is cut to "300" plus the
            // NUL, and with capacity 1 only the NUL is written.
            const std::size_t copied = std::min(shown.size(), capacity - 1);
            std::memcpy(text, shown.data(), copied);
            text[copied] = '\0';
        }
        // The full length is returned even when the text was cut or text is NULL, so a caller can
        // measure first, then allocate that length plus one.
        return shown.size();
    });
}

dsl_description* dsl_description_new(void)
{
    return new (std::nothrow) dsl_description;
}

dsl_description* dsl_description_copy(const dsl_description* description)
{
    if (description == nullptr) {
        return nullptr;
    }
    try {
        return new dsl_description(*description);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void dsl_description_free(dsl_description* description)
{
    delete description;
}

int dsl_description_read_bytes(dsl_description* description, const unsigned char* data, size_t size)
{
    // NULL data is accepted with size 0, which reads as an empty description; only NULL with a
    // size is an error.
    if (description == nullptr || (data == nullptr && size != 0)) {
        return DSL_ERROR_ARGUMENT;
    }
    return guarded([&] {
        // The bytes are kept exactly as given, because encoding the value again need not reproduce
        // them: the encoder writes version 2 whatever version was read.
        description->source.assign(data, data + size);
        description->value = dsl::decodeDescription(data, size).description;
        description->fromSource = true;
        description->builtFromText = false;
        description->messages.clear();
        return DSL_OK;
    });
}

int dsl_description_read_text(dsl_description* description, const char* text, size_t size, const char* name)
{
    if (description == nullptr || (text == nullptr && size != 0)) {
        return DSL_ERROR_ARGUMENT;
    }
    return guarded([&] {
        dsltool::CDiagnostics diagnostics(name != nullptr ? name : "<text>");
        // The text is read into a local value, so one with errors leaves the description's value
        // and its source flag untouched.
        dsl::Description read;
        const bool good = dsltool::CTextReader().read(text != nullptr ? std::string(text, size) : std::string(), read, diagnostics);
        // In the order dsltool prints them: by line, those about the whole text first.
        std::vector<dsltool::CDiagnostics::Message> sorted = diagnostics.getMessages();
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const dsltool::CDiagnostics::Message& a, const dsltool::CDiagnostics::Message& b) { return a.line < b.line; });
        // Messages are replaced before the result is looked at, so a failed reading still explains
        // itself through dsl_description_message.
        description->messages.clear();
        for (const dsltool::CDiagnostics::Message& each : sorted) {
            std::string line = diagnostics.format(each);
            line.pop_back(); // its newline
            description->messages.push_back({each.line, each.severity == dsltool::CDiagnostics::Severity::ERROR, line});
        }
        if (!good) {
            return DSL_ERROR_TEXT;
        }
        description->value = read;
        description->fromSource = false;
        return DSL_OK;
    });
}

int dsl_description_read(dsl_description* description, const unsigned char* data, size_t size, const char* name)
{
    if (description == nullptr || (data == nullptr && size != 0)) {
        return DSL_ERROR_ARGUMENT;
    }
    return guarded([&] {
        // A std::string must not be built from a null pointer, hence the separate case for empty
        // input.
        const std::string contents
            = data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
        if (!dsltool::isTextInput(name, contents)) {
            return dsl_description_read_bytes(description, data, size);
        }
        const int status = dsl_description_read_text(description, contents.data(), contents.size(), name != nullptr ? name : "<stdin>");
        if (status == DSL_OK) {
            // Must follow the text reading, which clears fromSource. The encoded bytes then act as
            // the source, so that a dump can say they were built from a text, until the first edit
            // clears the flag again.
            description->source = dsl::encodeDescription(description->value);
            description->fromSource = true;
            description->builtFromText = true;
        }
        return status;
    });
}

size_t dsl_description_bytes(const dsl_description* description, unsigned char* bytes, size_t capacity)
{
    if (description == nullptr) {
        return 0;
    }
    return orOnFailure<size_t>(0, [&] {
        const std::vector<std::uint8_t> encoded = dsl::encodeDescription(description->value);
        // Writes all the bytes or none: with too little room the buffer stays untouched and only
        // the needed size is returned. The caller has to compare the result with its capacity to
        // know whether anything was written.
        if (bytes != nullptr && capacity >= encoded.size()) {
            std::copy(encoded.begin(), encoded.end(), bytes);
        }
        return encoded.size();
    });
}

// Takes a non-const description because the dump and its warnings are stored in it, replacing the
// earlier ones.
const char* dsl_description_text(dsl_description* description, const char* name, size_t* length)
{
    if (description == nullptr) {
        return nullptr;
    }
    try {
        const std::vector<std::uint8_t> bytes
            = description->fromSource ? description->source : dsl::encodeDescription(description->value);
        // Even an edited value goes through bytes and back, so the text shows what the binary form
        // holds, and the heading can draw on the decoder's result and the byte count.
        const dsl::DecodedDescription decoded = dsl::decodeDescription(bytes.data(), bytes.size());
        const std::string shownName = name != nullptr ? name : "<description>";
        std::vector<std::string> problems;
        std::vector<std::string> heading = dsltool::CTextWriter::heading(decoded, bytes.size(), shownName);
        if (description->fromSource && description->builtFromText) {
            heading[0] += " built from its text";
        }
        description->text = dsltool::CTextWriter().write(decoded.description, heading, problems);
        description->messages.clear();
        for (const std::string& each : problems) {
            description->messages.push_back({0, false, dsltool::escapeInvisible(shownName) + ": warning: " + each});
        }
    } catch (...) {
        return nullptr;
    }
    if (length != nullptr) {
        *length = description->text.size();
    }
    return description->text.c_str();
}

int dsl_description_new_sound(dsl_description* description, const char* category, uint64_t seed)
{
    if (description == nullptr || category == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    return guarded([&] {
        // The recipe fills a local value, so an unknown category leaves the description as it was.
        dsl::Description invented;
        if (!dsltool::CSoundDesigner().design(category, seed, invented)) {
            return DSL_ERROR_CATEGORY;
        }
        description->value = invented;
        description->fromSource = false;
        description->messages.clear();
        return DSL_OK;
    });
}

int dsl_description_mutate(dsl_description* description, uint64_t seed, double amount)
{
    if (description == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    // Written as a negated range test so that NaN is refused too: both comparisons are false for
    // it, whereas testing amount < 0 || amount > 1 would let it through.
    if (!(amount >= 0.0 && amount <= 1.0)) {
        return DSL_ERROR_RANGE;
    }
    return guarded([&] {
        // Rounds to the nearest step rather than cutting off, so 0.0126 counts as 13 thousandths,
        // not 12.
        const int thousandths = static_cast<int>(std::lround(amount * dsltool::CMutator::AMOUNT_SCALE));
        dsltool::CMutator().mutate(description->value, seed, thousandths);
        description->fromSource = false;
        return DSL_OK;
    });
}

int dsl_description_envelope_count(const dsl_description* description)
{
    return description != nullptr ? description->value.envelopeCount() : 0;
}

int dsl_description_generator_count(const dsl_description* description)
{
    return description != nullptr ? description->value.generatorCount() : 0;
}

int dsl_description_version(const dsl_description* description)
{
    return description != nullptr ? description->value.version : 0;
}

int dsl_description_set_counts(dsl_description* description, int envelopes, int generators)
{
    if (description == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    if (envelopes < 1 || envelopes > dsl::MAX_ENVELOPES || generators < 1 || generators > dsl::MAX_GENERATORS) {
        return DSL_ERROR_RANGE;
    }
    // The value stores the index of the last record, not the count: 3 envelopes are stored as 2.
    // The records themselves are not touched, so one that comes into use keeps whatever fields it
    // already had.
    description->value.lastEnvelope = envelopes - 1;
    description->value.lastGenerator = generators - 1;
    description->fromSource = false;
    return DSL_OK;
}

int dsl_description_get(const dsl_description* description, const char* field, int index, int* value)
{
    if (description == nullptr || value == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    // fieldAt sets the status on every path, and *value is written only when the field and index
    // are valid.
    int status = DSL_OK;
    const dsl::FieldInfo* row = fieldAt(field, index, status);
    if (row != nullptr) {
        *value = dsl::fieldValue(description->value, *row, index);
    }
    return status;
}

int dsl_description_set(dsl_description* description, const char* field, int index, int value)
{
    if (description == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    int status = DSL_OK;
    const dsl::FieldInfo* row = fieldAt(field, index, status);
    if (row == nullptr) {
        return status;
    }
    // The value is refused, not clamped, and the check comes before any change, so a failed call
    // leaves the description and its source bytes as they were.
    if (value < row->minimum || value > row->maximum) {
        return DSL_ERROR_RANGE;
    }
    dsl::setFieldValue(description->value, *row, index, value);
    // Cleared even when the new value equals the old one, so from here on a dump shows newly
    // encoded bytes.
    description->fromSource = false;
    return DSL_OK;
}

size_t dsl_description_message_count(const dsl_description* description)
{
    return description != nullptr ? description->messages.size() : 0;
}

int dsl_description_message(const dsl_description* description, size_t index, dsl_text_message* message)
{
    if (description == nullptr || message == nullptr) {
        return DSL_ERROR_ARGUMENT;
    }
    if (index >= description->messages.size()) {
        return DSL_ERROR_RANGE;
    }
    // The text handed out points into this stored message; nothing is copied for the caller.
    const dsl_description::Message& each = description->messages[index];
    *message = dsl_text_message{each.line, each.isError ? 1 : 0, each.text.c_str()};
    return DSL_OK;
}

size_t dsl_category_count(void)
{
    return orOnFailure<size_t>(0, [] { return dsltool::CSoundDesigner::categories().size(); });
}

const char* dsl_category(size_t index)
{
    return orOnFailure<const char*>(nullptr, [index] {
        const std::vector<std::string>& names = dsltool::CSoundDesigner::categories();
        // An index past the end gives NULL, so a caller can also walk the names until NULL. The
        // pointer refers to the string in the designer's own list, which therefore has to outlive
        // the call.
        return index < names.size() ? names[index].c_str() : nullptr;
    });
}

} // extern "C"
