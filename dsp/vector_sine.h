#pragma once

// The sines of a sine generator, several at a time where the platform has a vector sine
// (glibc's libmvec on x86-64 processors with AVX2 and FMA), with exactly the result the
// scalar std::sin gives after the rounding to a float; std::sin everywhere else.

namespace dsl {

// Fills sines[i] with the sine of phases[i] (in double precision), for count phases.
using VectorSines = void (*)(const float* phases, double* sines, int count);

// The largest phase the vector sine is taken for: every phase a description can give
// lies below it, and the bound the exactness rests on is checked for every float from 0
// to here (bench/check_vector_sine).
constexpr double LARGEST_VECTOR_PHASE = 524288.0; // 2^19

// The platform's vector sine, or null where this build or this processor has none.
VectorSines platformVectorSines();
// Sets the vector sine replaceBySines uses (null: the scalar sine alone) and returns the
// one it replaces; at first it is platformVectorSines(). For tests and measurements; not
// to be called while another thread renders.
VectorSines useVectorSines(VectorSines sines);

// Replaces each phase x by static_cast<float>(std::sin(double(x)) * amplitude): the same
// bits, whichever sine computed them.
void replaceBySines(float* samples, int length, double amplitude);

} // namespace dsl
