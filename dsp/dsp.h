#pragma once

// Shared constants and the numeric helpers every stage of the signal chain uses.
//
// Buffers hold 32-bit floats; all arithmetic between two stored values is done in
// double precision and rounded back to float only where a value is stored.

#include <cstdint>

namespace dsl {

// Samples per second and also the length of every buffer: one buffer is one second.
constexpr int SAMPLE_RATE = 44100;

// The 32-bit float with bits 0x40C90FDA (6.2831850051879883). It is deliberately not the
// float nearest to 2*pi (0x40C90FDB): every phase and filter frequency is built on it.
constexpr float TWO_PI_APPROX = 6.283185f;

// 1 for x > 0, 0 for x == 0, -1 otherwise, including NaN.
float sign(float x);

// Replaces each value x of a buffer by sign(float(floatSin(x))), what a square wave takes
// from its sine, with exactly that result for every float, NaN and infinities included.
// Where x lies well clear of a multiple of pi the side it lies on decides the sign and no
// sine is evaluated; elsewhere the sine is.
void replaceBySineSigns(float* values, int length);

// sin, cos and sqrt of a float argument, computed and returned in double precision;
// the caller decides where the result is rounded.
double floatSin(float x);
double floatCos(float x);
double floatSqrt(float x);

// Truncates toward zero to a 32-bit integer. Values that are not finite or do not fit
// give 0 for NaN and saturate at INT32_MIN/INT32_MAX otherwise, so no conversion is undefined.
std::int32_t truncateToInt32(double x);

} // namespace dsl
