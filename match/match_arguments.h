#pragma once

// The limits of a search's arguments and the words that refuse one, shared by dsltool
// match, the C interface (dslmatch.h), Python's dslsynth.match and the browser's module,
// so that each refuses the same values with the same sentence.
//
// A search always has a limit: either renders (evaluations, 1 to MOST_EVALUATIONS) or
// time (seconds, more than 0 and at most MOST_SECONDS). There is no unlimited search; a
// caller that wants to end it itself gives the most seconds and stops it.

#include <cstdint>
#include <string>

namespace dslmatch {

constexpr double MOST_SECONDS = 1e7;
constexpr long long MOST_EVALUATIONS = 1LL << 50;
constexpr int MOST_THREADS = 1024;

// Each check returns "" for a value the search takes, else the sentence that refuses it.
// shown is the value as the user wrote it; name is how the interface calls the argument
// where interfaces differ ("jobs" for dsltool's -j, "threads" elsewhere).
std::string secondsProblem(double seconds, const std::string& shown);
std::string evaluationsProblem(long long evaluations, const std::string& shown);
std::string threadsProblem(long long threads, const std::string& name, const std::string& shown);
std::string seedProblem(const std::string& shown);
// A start: finite, 0 or more (target_sound.h's rule), in seconds.
std::string startProblem(double start, const std::string& shown);
// The problem with giving both limits; prefix is "--" for dsltool's options.
std::string bothLimitsProblem(const std::string& prefix);

// The same checks of an argument's text, by dsltool's rules for it: seconds are digits and
// at most one decimal point; evaluations, jobs and a seed are digits alone. name is
// "seconds", "evaluations", "jobs", "threads", "seed" or "start" (which, as seconds do, receives
// its number in seconds); value receives the parsed number
// (a seed's is the whole 64 bits). Returns "" or the sentence.
std::string textProblem(const std::string& name, const std::string& text, double& seconds, std::uint64_t& value);

// The problem with the limits of a caller that gives both as numbers, renders being 0
// when not given (the browser's module): renders, when given, are whole, else seconds.
std::string limitsProblem(double renders, double seconds);

// A number as the shortest text that reads back as it ("0.5", "-1", "inf"), for the
// sentences of interfaces that take numbers rather than text.
std::string shownNumber(double value);

} // namespace dslmatch
