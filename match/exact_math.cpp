#include "match/exact_math.h"

#include <cmath>

namespace dslmatch {

namespace {

constexpr double LN2 = 0.69314718055994530942;
// ln 2 in two parts, the first with its low bits zero, so that k LN2_HIGH is exact for the
// k an exponent takes.
constexpr double LN2_HIGH = 6.93147180369123816490e-01;
constexpr double LN2_LOW = 1.90821492927058770002e-10;
constexpr double SQRT_HALF = 0.70710678118654752440;

} // namespace

double exactLog(double x)
{
    // x = m 2^e with m in [sqrt 1/2, sqrt 2), and ln m = 2 atanh s, s = (m - 1) / (m + 1):
    // |s| <= 0.172, so s^2 <= 0.0295 and 13 odd terms leave less than 1e-19.
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < SQRT_HALF) {
        m *= 2.0;
        --e;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 1.0 / 25.0;
    for (int k = 11; k >= 0; --k) {
        series = 1.0 / (2.0 * k + 1.0) + s2 * series;
    }
    return static_cast<double>(e) * LN2 + 2.0 * s * series;
}

double exactExp(double x)
{
    // x = k ln 2 + r with |r| <= ln 2 / 2 (0.347), and e^r from its Taylor series: the
    // term of r^18 is below 1e-24.
    const double k = std::floor(x / LN2 + 0.5);
    const double r = (x - k * LN2_HIGH) - k * LN2_LOW;
    double series = 1.0;
    for (int i = 18; i >= 1; --i) {
        series = 1.0 + series * r / static_cast<double>(i);
    }
    return std::ldexp(series, static_cast<int>(k));
}

} // namespace dslmatch
