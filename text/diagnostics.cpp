/*
 * Makes unseen characters in text visible as escapes, turns such escapes back into the original
 * bytes, and gathers messages to be printed in line order. Both escaping functions share one
 * left-to-right loop and differ only in whether a backslash is doubled, which is what makes a name
 * readable again without ambiguity. Messages are stored as they were given; sorting and escaping
 * happen only when they are formatted.
 */
#include "text/diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace dsltool {

namespace {

// Used both ways: indexed to write a digit, searched to read one. The order gives the values, and
// hexValue lowers its input first, so the letters must stay lower case.
const char HEX_DIGITS[] = "0123456789abcdef";

std::string hexByte(unsigned char byte)
{
    return std::string("\\x") + HEX_DIGITS[byte >> 4] + HEX_DIGITS[byte & 0x0F];
}

// Characters that show as nothing or as a plain space, which a reader cannot tell apart
// from a space or from no character at all.
bool isInvisible(std::uint32_t code)
{
    return (code >= 0x80 && code <= 0xA0) || code == 0xAD || code == 0x34F || code == 0x61C || code == 0x180E
        || (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F)
        || (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF;
}

// The length of the UTF-8 sequence at text[position] and its code point, or 0 when the
// bytes there are no well-formed sequence.
std::size_t decodeUtf8(const std::string& text, std::size_t position, std::uint32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // leads above 0xF4 would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (position + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800. By now code has been
    // written even if 0 is returned, so callers must test the length first.
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

// The value of the hex digits text[position..position + count), or -1.
long hexValue(const std::string& text, std::size_t position, std::size_t count)
{
    if (position + count > text.size()) {
        return -1;
    }
    long value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char* digit = std::strchr(HEX_DIGITS, std::tolower(static_cast<unsigned char>(text[i])));
        // strchr also finds the terminating null, so without the first test a null character would
        // count as a digit of value 16.
        if (text[i] == '\0' || digit == nullptr) {
            return -1;
        }
        value = value * 16 + (digit - HEX_DIGITS);
    }
    return value;
}

// Only code points below 0x10000 are ever escaped (isInvisible), so three bytes suffice.
void appendUtf8(std::string& text, std::uint32_t code)
{
    // For example, 0xA0 becomes C2 A0 and 0x200B becomes E2 80 8B.
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0u | (code >> 6));
        text += static_cast<char>(0x80u | (code & 0x3Fu));
    } else {
        text += static_cast<char>(0xE0u | (code >> 12));
        text += static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
        text += static_cast<char>(0x80u | (code & 0x3Fu));
    }
}

std::string escape(const std::string& text, bool escapeBackslash)
{
    std::string shown;
    for (std::size_t position = 0; position < text.size();) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte == '\\' && escapeBackslash) {
            shown += "\\\\";
            ++position;
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
            ++position;
        } else if (byte == '\t' || byte == '\r') {
            shown += byte == '\t' ? "\\t" : "\\r";
            ++position;
        } else if (byte < 0x80) {
            shown += hexByte(byte);
            ++position;
        } else {
            std::uint32_t code = 0;
            const std::size_t length = decodeUtf8(text, position, code);
            if (length == 0) {
                // Only one byte is consumed, so a valid sequence starting at the next byte is
                // still recognised.
                shown += hexByte(byte);
                ++position;
            } else if (isInvisible(code)) {
                shown += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) {
                    shown += HEX_DIGITS[(code >> shift) & 0x0F];
                }
                position += length;
            } else {
                shown.append(text, position, length);
                position += length;
            }
        }
    }
    return shown;
}

} // namespace

std::string escapeInvisible(const std::string& text)
{
    return escape(text, false);
}

std::string escapeName(const std::string& name)
{
    return escape(name, true);
}

std::string readEscapedName(const std::string& escaped)
{
    std::string name;
    for (std::size_t position = 0; position < escaped.size();) {
        const char c = escaped[position];
        // A backslash at the very end sees a null here, matches no escape and is copied as it is.
        const char next = position + 1 < escaped.size() ? escaped[position + 1] : '\0';
        long value = -1;
        // Doubled backslashes are taken as a pair before any other escape can start at the second
        // one, so \\x41 reads back as the four characters \x41, not as A.
        if (c == '\\' && (next == '\\' || next == 't' || next == 'r')) {
            name += next == '\\' ? '\\' : next == 't' ? '\t' : '\r';
            position += 2;
        } else if (c == '\\' && next == 'x' && (value = hexValue(escaped, position + 2, 2)) >= 0) {
            name += static_cast<char>(value);
            position += 4;
        } else if (c == '\\' && next == 'u' && (value = hexValue(escaped, position + 2, 4)) >= 0) {
            appendUtf8(name, static_cast<std::uint32_t>(value));
            position += 6;
        } else {
            name += c;
            ++position;
        }
    }
    return name;
}

void CDiagnostics::error(int line, const std::string& field, const std::string& text)
{
    messages.push_back(Message{Severity::ERROR, line, field, text});
    ++errors;
}

void CDiagnostics::warning(int line, const std::string& field, const std::string& text)
{
    messages.push_back(Message{Severity::WARNING, line, field, text});
}

std::string CDiagnostics::format(const Message& message) const
{
    std::string result = fileName;
    if (message.line > 0) {
        result += ":" + std::to_string(message.line);
    }
    result += message.severity == Severity::ERROR ? ": error: " : ": warning: ";
    if (!message.field.empty()) {
        result += message.field + ": ";
    }
    // Escaping the joined line covers the file name and field too. The newline is added
    // afterwards, or it would come out as \x0a.
    return escapeInvisible(result + message.text) + "\n";
}

std::string CDiagnostics::format() const
{
    // Some checks can only run at the end of the file; readers expect line order.
    std::vector<Message> sorted = messages;
    // Stable, so messages on the same line keep the order in which they were reported.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Message& a, const Message& b) { return a.line < b.line; });
    std::string result;
    for (const Message& each : sorted) {
        result += format(each);
    }
    return result;
}

} // namespace dsltool
