#pragma once

// Writes a description in the text form CTextReader reads, so that reading the text back
// and encoding it gives the bytes the binary codec writes for the original.
//
// Fields carry the raw values (bytes 0..255, frequencies in Hz); comments add what the
// raw values mean: envelope times in milliseconds as they are heard (a frequency
// envelope's twice as long as stored), which generator each envelope drives, effect
// settings in ms and percent, and what the renderer makes of values no author would
// write on purpose. Every field comes from the field table (description/description.h).

#include <string>
#include <vector>

#include "description/binary_codec.h"
#include "description/description.h"

namespace dsltool {

class CTextWriter {
public:
    // The text for the description, after the given comment lines (each written as
    // "# LINE", its control and invisible characters escaped, so that none ends the
    // comment). Adds to problems one sentence per value the text cannot carry back (an
    // envelope index above 7, which the reader refuses).
    std::string write(const dsl::Description& description, const std::vector<std::string>& heading,
        std::vector<std::string>& problems);

    // The heading dsltool dump writes above the text of a description read from size
    // bytes named name (escaped, so that no name starts a line of its own): its version and
    // size, what is odd about its length or counts, and how to write it back.
    static std::vector<std::string> heading(const dsl::DecodedDescription& decoded, std::size_t size, const std::string& name);
};

} // namespace dsltool
