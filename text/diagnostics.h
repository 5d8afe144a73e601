#pragma once

// Collects the errors and warnings found while reading a text description, each naming
// the file, the line (1-based; 0 for the file as a whole) and the field, and formats
// them the way compilers do: "kick.txt:4: error: envelope 0, attack: 300 is out of range (0..255)".
// What the text says is shown with its invisible characters escaped, so that a stray tab,
// no-break space or zero-width character can be seen in the message.

#include <string>
#include <vector>

namespace dsltool {

// The text with every character that cannot be seen written out: control bytes as \t, \r
// or \xNN, invisible and space-like Unicode characters (no-break and zero-width spaces,
// direction marks, byte-order marks) as \uNNNN, and bytes that are no UTF-8 as \xNN.
std::string escapeInvisible(const std::string& text);
// A file name as it is written into a text: escapeInvisible's escapes, and a backslash as
// \\, so that no name can start a line of its own and readEscapedName gives it back.
std::string escapeName(const std::string& name);
// The name whose escapeName is escaped. A backslash that starts no escape stays as it is.
std::string readEscapedName(const std::string& escaped);

class CDiagnostics {
public:
    enum class Severity { ERROR, WARNING };

    struct Message {
        Severity severity;
        int line;          // 0 when the message is about the file as a whole
        std::string field; // what the message is about: "envelope 0, attack", "generator 2"
        std::string text;
    };

    explicit CDiagnostics(std::string fileName) : fileName(std::move(fileName)) {}

    void error(int line, const std::string& field, const std::string& text);
    void warning(int line, const std::string& field, const std::string& text);

    int errorCount() const { return errors; }
    const std::vector<Message>& getMessages() const { return messages; }
    // One line per message in line order (messages about the whole file first), each
    // ending in a newline.
    std::string format() const;
    std::string format(const Message& message) const;

private:
    std::string fileName;
    std::vector<Message> messages;
    int errors = 0;
};

} // namespace dsltool
