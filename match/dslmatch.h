/* dslmatch: finds the sound description whose rendering is nearest a recording, and
 * measures the distance between two sounds, from C or any language that can call C
 * (Python's dslsynth.match uses it). libdslmatch.so renders through libdslsynth.so.
 * docs/matching.md describes the search and the distance. Compiles as C99 and as C++. */
#ifndef DSLMATCH_H
#define DSLMATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSL_MATCH_DESCRIPTION_MAX 122 /* bytes of the longest description */
#define DSL_MATCH_PROBLEM_MAX 256

typedef struct dsl_match_options {
    double seconds;        /* time to spend; 0 or less: no limit of time */
    long long evaluations; /* renders to spend, which makes the result reproducible; 0: none */
    uint64_t seed;
    int threads;           /* 0: every core */
} dsl_match_options;

typedef struct dsl_match_result {
    unsigned char description[DSL_MATCH_DESCRIPTION_MAX];
    size_t size;            /* bytes of description used */
    double distance;        /* 0..1 */
    long long renders;
    double seconds;
    char warning[DSL_MATCH_PROBLEM_MAX]; /* "" or what the user should hear of (a cut) */
    char problem[DSL_MATCH_PROBLEM_MAX]; /* why it failed, when it did */
} dsl_match_result;

/* Matches the sound file at path (anything libsndfile reads). Returns 0, or -1 with the
 * reason in result->problem (not a sound, silent, ...); -1 also for NULL arguments. */
int dsl_match_file(const char* path, const dsl_match_options* options, dsl_match_result* result);

/* Matches frames x channels interleaved samples at rate Hz, full scale +-1. */
int dsl_match_samples(const float* samples, size_t frames, int channels, int rate, const dsl_match_options* options,
                      dsl_match_result* result);

#ifdef __cplusplus
}
#endif

#endif /* DSLMATCH_H */
