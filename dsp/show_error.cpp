#include "dsp/show_error.h"

#include <cstdarg>
#include <cstdio>

namespace dsl {

namespace {

void writeToStandardError(const char* text)
{
    std::fprintf(stderr, "Read it: %s\n", text);
    std::fflush(stderr);
}

ErrorHandler currentHandler = writeToStandardError;

} // namespace

void showError(const char* format, ...)
{
    char text[ERROR_TEXT_SIZE];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf always terminates and never writes past the buffer; a longer text is cut.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    currentHandler(text);
}

ErrorHandler setErrorHandler(ErrorHandler handler)
{
    ErrorHandler previous = currentHandler;
    currentHandler = handler != nullptr ? handler : writeToStandardError;
    return previous;
}

} // namespace dsl
