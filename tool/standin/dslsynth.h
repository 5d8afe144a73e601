/* STAND-IN, to be removed: the C interface of libdslsynth.so as its issue gives it, so that
 * dsltool can be written against it before the real library is on main (tool/standin/
 * holds the whole stand-in; see its .cpp). Compiles as C99 and as C++. */
#ifndef DSLSYNTH_H
#define DSLSYNTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSL_SAMPLE_RATE 44100 /* samples in one rendering */
#define DSL_WAV_SIZE 88244    /* bytes of the WAV file dslrender writes */

typedef struct dsl_renderer dsl_renderer;
/* Receives each problem of a description: the text dslrender shows after "Read it: ". */
typedef void (*dsl_message_fn)(void* context, const char* text);

/* A renderer with its buffers; NULL when memory runs out. */
dsl_renderer* dsl_renderer_new(void);
void dsl_renderer_free(dsl_renderer* renderer);
/* Renders data[0..size) as dslrender renders a file of those bytes; 0, or negative for a
 * null renderer or samples, or a null data with a non-zero size. */
int dsl_render(dsl_renderer* renderer, const unsigned char* data, size_t size,
               int16_t samples[DSL_SAMPLE_RATE], dsl_message_fn on_message, void* context);
/* The same rendering as the bytes of the WAV file dslrender writes. */
int dsl_render_wav(dsl_renderer* renderer, const unsigned char* data, size_t size,
                   unsigned char wav[DSL_WAV_SIZE], dsl_message_fn on_message, void* context);

#ifdef __cplusplus
}
#endif

#endif
