#pragma once

// Reports a problem found inside a description ("Read it" messages).
//
// The text is formatted printf-style into a 256-character buffer (longer texts are cut)
// and handed to the current handler. The default handler writes "Read it: TEXT" and a
// newline to standard error and returns at once, so a batch run never waits for anyone.
// A program that embeds the renderer, or a test, installs its own handler.

namespace dsl {

constexpr int ERROR_TEXT_SIZE = 256;

using ErrorHandler = void (*)(const char* text);

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void showError(const char* format, ...);

// Installs a handler (null restores the default) and returns the one it replaces.
ErrorHandler setErrorHandler(ErrorHandler handler);

} // namespace dsl
