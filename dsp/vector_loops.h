#pragma once

// DSL_VECTOR_LOOPS before a free function compiles it twice, for the x86-64 baseline and
// for AVX2, and the program takes the processor's best when it starts. AVX2 only widens
// the vectors its loops work on: each lane does the very IEEE operation, in the same
// order, that the baseline does one or two at a time (fused multiply-add is not among the
// targets), so both give the same bits. Elsewhere, and with -DDSL_NO_VECTOR_CLONES, the
// function is compiled once.

#if defined(__x86_64__) && defined(__linux__) && defined(__ELF__) && !defined(DSL_NO_VECTOR_CLONES)
#define DSL_VECTOR_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define DSL_VECTOR_LOOPS
#endif
