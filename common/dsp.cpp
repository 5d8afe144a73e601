#include "common/dsp.h"

#include <cmath>
#include <limits>

namespace dsl {

float sign(float x)
{
    if (x > 0.0f) {
        return 1.0f;
    }
    if (x == 0.0f) {
        return 0.0f;
    }
    return -1.0f;
}

double floatSin(float x)
{
    return std::sin(static_cast<double>(x));
}

double floatCos(float x)
{
    return std::cos(static_cast<double>(x));
}

double floatSqrt(float x)
{
    return std::sqrt(static_cast<double>(x));
}

std::int32_t truncateToInt32(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // Both bounds are exact doubles; anything outside them would not fit after truncation.
    if (x <= -2147483649.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (x >= 2147483648.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(x);
}

} // namespace dsl
