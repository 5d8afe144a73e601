/*
 * Collects errors and warnings in the order they are reported and formats them as lines of file
 * name, line, severity, field and text. Only errors add to the error count.
 */
#include "tool/diagnostics.h"

#include <algorithm>

namespace dsltool {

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
    return result + message.text + "\n";
}

std::string CDiagnostics::format() const
{
    // Some checks can only run at the end of the file; readers expect line order.
    std::vector<Message> sorted = messages;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Message& a, const Message& b) { return a.line < b.line; });
    std::string result;
    for (const Message& each : sorted) {
        result += format(each);
    }
    return result;
}

} // namespace dsltool
