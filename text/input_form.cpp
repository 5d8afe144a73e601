/*
 * Decides whether a file's contents are to be read as text or as bytes. The name is tried first
 * and settles the matter when it has one of two known endings. Otherwise the contents are decoded
 * one UTF-8 character at a time, and the scan stops at the first byte or code point that text may
 * not hold. Nothing is kept between calls, and one bad byte at the very end is enough to make the
 * whole file binary.
 */
#include "text/input_form.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dsltool {

namespace {

// Only the letters of the name are folded, so suffix must be in lower case: "A.TXT" matches
// ".txt", but nothing could match ".TXT".
bool endsWithInAnyCase(const std::string& name, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    if (name.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[name.size() - length + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

// Valid UTF-8 (no overlong form, surrogate or code point past U+10FFFF) whose characters
// are all printable or white space: no control character of C0 or C1, no DEL.
bool isPrintableText(const std::string& contents)
{
    constexpr unsigned CONTINUATION_MASK = 0xC0;
    constexpr unsigned CONTINUATION_BITS = 0x80;
    std::size_t at = 0;
    while (at < contents.size()) {
        const auto lead = static_cast<unsigned char>(contents[at]);
        std::uint32_t codePoint = 0;
        std::size_t length = 0;
        // The lowest code point that needs this many bytes. The pair C0 80 decodes to 0, which is
        // below 0x80, so it is refused as overlong.
        std::uint32_t smallest = 0;
        if (lead < 0x80) {
            codePoint = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            codePoint = lead & 0x1Fu;
            length = 2;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            codePoint = lead & 0x0Fu;
            length = 3;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            codePoint = lead & 0x07u;
            length = 4;
            smallest = 0x10000;
        } else {
            return false; // a continuation byte without a lead, or no UTF-8 lead at all
        }
        // Must come before the loop below, which reads up to length - 1 bytes past the lead; a
        // character cut off by the end of the contents makes them binary.
        if (at + length > contents.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(contents[at + i]);
            if ((next & CONTINUATION_MASK) != CONTINUATION_BITS) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        const bool space = codePoint == '\t' || codePoint == '\n' || codePoint == '\r' || codePoint == '\f'
            || codePoint == '\v';
        // Tested on the decoded code point, not on bytes: C2 85 decodes to 0x85 and is refused,
        // while C3 85 decodes to 0xC5 and passes.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (control && !space) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace

bool isTextInput(const char* name, const std::string& contents)
{
    if (name != nullptr) {
        if (endsWithInAnyCase(name, ".dsl")) {
            return false;
        }
        if (endsWithInAnyCase(name, ".txt")) {
            return true;
        }
    }
    // The scan accepts empty contents because its loop never runs, so they are ruled out here.
    return !contents.empty() && isPrintableText(contents);
}

} // namespace dsltool
