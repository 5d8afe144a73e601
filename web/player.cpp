// The player's WebAssembly module: the renderer alone, over the C interface, for a game
// that only plays descriptions (web/package/player.js loads it). No text form, recipes or
// mutator are linked. The renderer is made at the first call, the description's bytes go
// into a buffer kept between calls (grown only for a longer one), the WAV file and the
// messages into fixed ones.

#include "dslsynth.h"
#include "dsp/show_error.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#define DSLPLAYER_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

// Every message the renderer can give for one description fits: at most one per generator
// slot the layout can declare, each cut at 256 bytes by the renderer.
constexpr std::size_t MESSAGES_SIZE = 16 * 1024;

struct Player {
    dsl_renderer* renderer = nullptr;
    unsigned char* input = nullptr;
    std::size_t inputCapacity = 0;
    std::size_t messagesSize = 0;
    char messages[MESSAGES_SIZE];
    alignas(4) unsigned char wav[DSL_WAV_SIZE];
};

Player player;

// Appends the text and a newline; a message that no longer fits is dropped whole.
void keepMessage(void*, const char* text)
{
    const std::size_t length = std::strlen(text);
    if (player.messagesSize + length + 1 <= MESSAGES_SIZE) {
        std::memcpy(player.messages + player.messagesSize, text, length);
        player.messagesSize += length;
        player.messages[player.messagesSize++] = '\n';
    }
}

// Appends the decimal digits of value at out[at..size - 1), as far as they fit.
std::size_t putDecimal(char* out, std::size_t size, std::size_t at, std::uintmax_t value, bool negative)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) {
        digits[count++] = '-';
    }
    while (count > 0) {
        if (at + 1 < size) {
            out[at] = digits[count - 1];
        }
        ++at;
        --count;
    }
    return at;
}

} // namespace

// The C library's formatter carries floating-point printing (some 8 kB of the 36) that no
// message of the renderer uses: they take %d, %ju and %s alone, which this one formats as
// the C library does, cut and terminated the same way. Anything else is copied as it stands.
extern "C" int vsnprintf(char* out, std::size_t size, const char* format, std::va_list arguments)
{
    std::size_t at = 0;
    for (const char* c = format; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 'd') {
            const int value = va_arg(arguments, int);
            const std::uintmax_t magnitude = value < 0 ? 0 - static_cast<std::uintmax_t>(value) : static_cast<std::uintmax_t>(value);
            at = putDecimal(out, size, at, magnitude, value < 0);
            c += 1;
        } else if (c[0] == '%' && c[1] == 'j' && c[2] == 'u') {
            at = putDecimal(out, size, at, va_arg(arguments, std::uintmax_t), false);
            c += 2;
        } else if (c[0] == '%' && c[1] == 's') {
            for (const char* s = va_arg(arguments, const char*); *s != '\0'; ++s, ++at) {
                if (at + 1 < size) {
                    out[at] = *s;
                }
            }
            c += 1;
        } else {
            if (at + 1 < size) {
                out[at] = *c;
            }
            ++at;
        }
    }
    if (size > 0) {
        out[at < size ? at : size - 1] = '\0';
    }
    return static_cast<int>(at);
}

namespace dsl {

// The process-wide handler of dsp/show_error.cpp, which the player builds without: it has
// no standard error, and its renderer sends every message to keepMessage instead.
void showError(const char*, ...) {}

ErrorHandler setErrorHandler(ErrorHandler)
{
    return nullptr;
}

} // namespace dsl

// The renderer is made once; a failure to make it traps, which the JavaScript side reports.
void* operator new(std::size_t size)
{
    void* memory = std::malloc(size > 0 ? size : 1);
    if (memory == nullptr) {
        __builtin_trap();
    }
    return memory;
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// Room for size bytes of description, kept for the next calls; null when memory is short.
DSLPLAYER_EXPORT unsigned char* dslplayer_input(std::size_t size)
{
    if (size > player.inputCapacity) {
        void* grown = std::realloc(player.input, size);
        if (grown == nullptr) {
            return nullptr;
        }
        player.input = static_cast<unsigned char*>(grown);
        player.inputCapacity = size;
    }
    return player.input;
}

// Renders the size bytes at dslplayer_input() as dslrender renders a file of them, into
// dslplayer_wav() and dslplayer_messages(). Returns 1, or 0 when the renderer could not be made.
DSLPLAYER_EXPORT int dslplayer_render(std::size_t size)
{
    if (player.renderer == nullptr) {
        player.renderer = dsl_renderer_new();
    }
    player.messagesSize = 0;
    if (player.renderer == nullptr || (size > 0 && size > player.inputCapacity)) {
        return 0;
    }
    return dsl_render_wav(player.renderer, player.input, size, player.wav, keepMessage, nullptr) == DSL_OK ? 1 : 0;
}

// The WAV file of the last rendering: DSL_WAV_SIZE bytes, the samples from byte 44 on.
DSLPLAYER_EXPORT const unsigned char* dslplayer_wav()
{
    return player.wav;
}

// The renderer's messages of the last rendering, each followed by a newline.
DSLPLAYER_EXPORT const char* dslplayer_messages()
{
    return player.messages;
}

DSLPLAYER_EXPORT std::size_t dslplayer_messages_size()
{
    return player.messagesSize;
}
