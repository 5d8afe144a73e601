#pragma once

// The natural logarithm and exponential that the target's analysis reads, from a fixed
// series of + - * / and exact scalings by powers of two, so that they give the same bits
// wherever double is IEEE (the C library's log and exp, glibc's natively and musl's in the
// browser, may differ in the last bit, and a seed built from the analysis must not).

namespace dslmatch {

// ln x for a finite x > 0, within a few ulp.
double exactLog(double x);
// e^x for x from -700 to 700, within a few ulp.
double exactExp(double x);

} // namespace dslmatch
