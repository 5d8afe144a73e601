/*
 * Refills a fixed buffer from a descriptor, keeping the end of the input apart from a failed read.
 */
#include "tool/standard_input.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace dsltool {

CDescriptorInput::int_type CDescriptorInput::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    ssize_t got = 0;
    // A signal can interrupt read before it delivers a byte; that is retried, not reported.
    do {
        got = ::read(descriptor, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        throw std::system_error(error, std::generic_category(), "read");
    }
    if (got == 0) {
        return traits_type::eof();
    }
    setg(buffer.data(), buffer.data(), buffer.data() + got);
    return traits_type::to_int_type(buffer[0]);
}

} // namespace dsltool
