/* dslmatch: finds the sound description whose rendering is nearest a recording, and
 * measures the distance between two sounds, from C or any language that can call C
 * (Python's dslsynth.match uses it). libdslmatch.so renders through libdslsynth.so.
 * docs/matching.md describes the search and the distance; docs/embedding.md this
 * interface. Compiles as C99 and as C++. No C++ exception leaves a function of it. */
#ifndef DSLMATCH_H
#define DSLMATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSL_MATCH_DESCRIPTION_MAX 122 /* bytes of the longest description */
#define DSL_MATCH_PROBLEM_MAX 256

/* What the functions return. */
#define DSL_MATCH_OK 0
#define DSL_MATCH_STOPPED 1         /* stopped early (callback or dsl_match_stop_request): the best so far */
#define DSL_MATCH_NO_TARGET (-1)    /* the target cannot be matched (not a sound, silent, ...) */
#define DSL_MATCH_BAD_ARGUMENT (-2) /* NULL where a value is needed, or a value out of range */
#define DSL_MATCH_FAILED (-3)       /* out of memory, or another failure inside */

/* The limits of the arguments, as dsltool match has them. A search always has a limit:
 * renders (evaluations) or time (seconds); there is no unlimited search. */
#define DSL_MATCH_MOST_SECONDS 1e7
#define DSL_MATCH_MOST_EVALUATIONS (1LL << 50)
#define DSL_MATCH_MOST_THREADS 1024

/* The first interface's options; dsl_match_settings has these and more. */
typedef struct dsl_match_options {
    double seconds;        /* time to spend, more than 0 and at most DSL_MATCH_MOST_SECONDS */
    long long evaluations; /* renders to spend, 1 to DSL_MATCH_MOST_EVALUATIONS, which makes the
                              result reproducible; 0: none, the seconds limit the search */
    uint64_t seed;
    int threads;           /* 1 to DSL_MATCH_MOST_THREADS; 0: every core */
} dsl_match_options;

typedef struct dsl_match_result {
    unsigned char description[DSL_MATCH_DESCRIPTION_MAX];
    size_t size;            /* bytes of description used */
    double distance;        /* 0..1 */
    long long renders;
    double seconds;
    char warning[DSL_MATCH_PROBLEM_MAX]; /* "" or what the user should hear of (a cut, more voices than a
                                            description plays), one a line */
    char problem[DSL_MATCH_PROBLEM_MAX]; /* why it failed, when it did */
} dsl_match_result;

/* How far a search has come, after a generation of candidates. */
typedef struct dsl_match_progress {
    long long renders;
    double distance;                  /* the best so far, 0..1 */
    double seconds;                   /* since the search began */
    const unsigned char* description; /* the best so far: size bytes, valid during the call */
    size_t size;
} dsl_match_progress;

/* Called after every generation on the thread that called the match; nonzero stops the
 * search, which then returns DSL_MATCH_STOPPED with the best so far. */
typedef int (*dsl_match_progress_fn)(void* context, const dsl_match_progress* progress);

/* A request to stop, which another thread may make while a search runs. */
typedef struct dsl_match_stop dsl_match_stop;
dsl_match_stop* dsl_match_stop_new(void); /* NULL when out of memory */
void dsl_match_stop_free(dsl_match_stop* stop);
/* The searches given this stop end within one generation; safe from any thread. */
void dsl_match_stop_request(dsl_match_stop* stop);

/* The options of dsl_match_file_with and dsl_match_samples_with. Fill it with
 * dsl_match_settings_init, which also sets size: a later version of this library adds
 * fields after these and reads only as many as size says the caller knows. */
typedef struct dsl_match_settings {
    size_t size;           /* sizeof(dsl_match_settings) of the caller's header */
    double seconds;        /* as in dsl_match_options; default 30 */
    long long evaluations; /* as in dsl_match_options; default 0 */
    uint64_t seed;         /* default 1 */
    int threads;           /* as in dsl_match_options; default 0 */
    double start;          /* seconds into the recording where the matched second begins; default 0 */
    dsl_match_progress_fn progress; /* or NULL */
    void* context;                  /* handed to progress */
    dsl_match_stop* stop;           /* or NULL */
} dsl_match_settings;

void dsl_match_settings_init(dsl_match_settings* settings);

/* Matches the sound file at path (anything libsndfile reads). Returns DSL_MATCH_OK or
 * DSL_MATCH_STOPPED with the result, or a negative status with the reason in
 * result->problem (when result is not NULL). */
int dsl_match_file_with(const char* path, const dsl_match_settings* settings, dsl_match_result* result);

/* The same for frames x channels interleaved samples at rate Hz, full scale +-1. */
int dsl_match_samples_with(const float* samples, size_t frames, int channels, int rate,
                           const dsl_match_settings* settings, dsl_match_result* result);

/* As dsl_match_file_with with options (NULL: the defaults); returns 0, or -1 on any failure. */
int dsl_match_file(const char* path, const dsl_match_options* options, dsl_match_result* result);

/* As dsl_match_samples_with with options (NULL: the defaults); returns 0, or -1. */
int dsl_match_samples(const float* samples, size_t frames, int channels, int rate, const dsl_match_options* options,
                      dsl_match_result* result);

/* A sound to compare: set one of path (a sound file), description (size bytes of a
 * description, rendered) or samples (frames x channels interleaved at rate Hz). A file
 * or samples are taken from their first second as a target is. */
typedef struct dsl_match_sound {
    const char* path;
    const unsigned char* description;
    size_t size;
    const float* samples;
    size_t frames;
    int channels;
    int rate;
} dsl_match_sound;

/* The distance the search minimises between two sounds, 0 (the same) to 1, into
 * *distance, as dsltool compare prints it. Returns DSL_MATCH_OK, or a negative status with
 * the reason in problem (DSL_MATCH_PROBLEM_MAX bytes, or NULL). */
int dsl_match_compare(const dsl_match_sound* a, const dsl_match_sound* b, double* distance, char* problem);

/* Checks an argument written as text, by dsltool match's rules: name is "seconds",
 * "evaluations", "threads", "seed" or "start". Returns DSL_MATCH_OK, or DSL_MATCH_BAD_ARGUMENT with
 * the sentence dsltool would print in problem (DSL_MATCH_PROBLEM_MAX bytes, or NULL). For
 * callers whose values may not fit the C types (a Python int, a command line). */
int dsl_match_check_argument(const char* name, const char* text, char* problem);

#ifdef __cplusplus
}
#endif

#endif /* DSLMATCH_H */
