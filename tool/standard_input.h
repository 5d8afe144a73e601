#pragma once

// dsltool's standard input as a stream that tells a failed read from the end of the input.
// std::cin reports both as the end, so a directory or a closed descriptor given as
// standard input would read as an empty description; here a failed read leaves the stream
// bad() and getError() says why.

#include <array>
#include <streambuf>

namespace dsltool {

class CDescriptorInput : public std::streambuf {
public:
    explicit CDescriptorInput(int descriptor) : descriptor(descriptor) {}

    // The errno of the read that failed, or 0.
    int getError() const { return error; }

protected:
    // Throws on a failed read, which the istream reading turns into its badbit.
    int_type underflow() override;

private:
    int descriptor;
    int error = 0;
    std::array<char, 4096> buffer{};
};

} // namespace dsltool
