/*
 * Judges the value of a search argument, answering with an empty string or the sentence that
 * refuses it. textProblem parses text and hands the number to the same range checks that serve
 * callers holding numbers. Text that does not parse is handed on as a number those checks refuse,
 * so a malformed value and one out of range get the same sentence. The functions share no state,
 * and the text shown in a sentence is passed apart from the number that is judged.
 */
#include "match/match_arguments.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dslmatch {

namespace {

constexpr const char* DIGITS = "0123456789";
constexpr std::size_t LONGEST_WHOLE = 20; // digits of 2^64 - 1

// A whole number of digits alone, at most largest.
bool parseWhole(const std::string& text, std::uint64_t largest, std::uint64_t& value)
{
    // The digit test keeps out the spaces and signs that strtoull accepts; "-1" would otherwise
    // wrap to 2^64 - 1. Leading zeros count towards the length.
    if (text.empty() || text.size() > LONGEST_WHOLE || text.find_first_not_of(DIGITS) != std::string::npos) {
        return false;
    }
    // strtoull leaves errno alone on success, so an old ERANGE has to be cleared first. Twenty
    // digits can still overflow, as twenty nines do.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed > largest) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

std::string secondsProblem(double seconds, const std::string& shown)
{
    // Written so that NaN fails too.
    if (seconds > 0.0 && seconds <= MOST_SECONDS) {
        return "";
    }
    return "the seconds '" + shown + "' are not a positive number";
}

std::string evaluationsProblem(long long evaluations, const std::string& shown)
{
    if (evaluations >= 1 && evaluations <= MOST_EVALUATIONS) {
        return "";
    }
    return "the evaluations '" + shown + "' are not a whole number from 1";
}

std::string threadsProblem(long long threads, const std::string& name, const std::string& shown)
{
    if (threads >= 1 && threads <= MOST_THREADS) {
        return "";
    }
    return "the " + name + " '" + shown + "' are not a whole number from 1 to " + std::to_string(MOST_THREADS);
}

std::string seedProblem(const std::string& shown)
{
    return "the seed '" + shown + "' is not a whole number from 0 to 18446744073709551615";
}

std::string startProblem(double start, const std::string& shown)
{
    if (std::isfinite(start) && start >= 0.0) {
        return "";
    }
    return "the start '" + shown + "' is not a number of seconds from 0";
}

std::string bothLimitsProblem(const std::string& prefix)
{
    return prefix + "seconds and " + prefix + "evaluations are two ways to end the search: give one";
}

std::string textProblem(const std::string& name, const std::string& text, double& seconds, std::uint64_t& value)
{
    if (name == "seconds" || name == "start") {
        char* end = nullptr;
        // Keeps out what strtod would also take: signs, exponents, hexadecimal, "inf" and "nan".
        // "1.2.3" gets past this test, but strtod stops at the second point, so end is not at the
        // terminator and the text counts as unread.
        const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
        seconds = plain ? std::strtod(text.c_str(), &end) : 0.0;
        const bool read = plain && end != nullptr && *end == '\0';
        if (name == "start") {
            // Unread text becomes -1 here because 0 is a valid start; for seconds 0 is itself
            // refused.
            return startProblem(read ? seconds : -1.0, text);
        }
        return secondsProblem(read ? seconds : 0.0, text);
    }
    if (name == "seed") {
        return parseWhole(text, UINT64_MAX, value) ? "" : seedProblem(text);
    }
    if (name == "evaluations") {
        const bool whole = parseWhole(text, static_cast<std::uint64_t>(MOST_EVALUATIONS), value);
        // "0" parses but is refused by the range check, as is the 0 that stands for unread text.
        return evaluationsProblem(whole ? static_cast<long long>(value) : 0, text);
    }
    if (name == "jobs" || name == "threads") {
        const bool whole = parseWhole(text, static_cast<std::uint64_t>(MOST_THREADS), value);
        return threadsProblem(whole ? static_cast<long long>(value) : 0, name, text);
    }
    return "there is no argument '" + name + "'";
}

std::string limitsProblem(double renders, double seconds)
{
    if (renders == 0.0) {
        return secondsProblem(seconds, shownNumber(seconds));
    }
    // A count is whole and in range before it is cast, so that the cast is defined.
    const bool whole = std::isfinite(renders) && renders == std::floor(renders) && renders >= 1.0
        && renders <= static_cast<double>(MOST_EVALUATIONS);
    // The 0 only forces the refusal, while the sentence shows the caller's number, such as 2.5.
    return whole ? "" : evaluationsProblem(0, shownNumber(renders));
}

std::string shownNumber(double value)
{
    // The fewest significant digits that read back as the value (std::to_chars of a double
    // is not in every standard library this is built with).
    std::array<char, 40> text{};
    // 17 significant digits identify any double, so the loop ends with a faithful text: 0.25 fails
    // with one digit and stops at two. A value that is not finite leaves after the first pass,
    // since NaN never equals itself.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text.data(), text.size(), "%.*g", digits, value);
        if (!std::isfinite(value) || std::strtod(text.data(), nullptr) == value) {
            break;
        }
    }
    return text.data();
}

} // namespace dslmatch
