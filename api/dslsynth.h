/* dslsynth: renders sound descriptions (the bytes of a *.dsl file) held in memory into
 * exactly the audio dslrender writes for them, from C, C++ or any language that can call
 * C. Compiles as C99 and as C++; docs/embedding.md shows it in use.
 *
 * A renderer owns every buffer a rendering needs (about 3 MB, allocated once), so
 * rendering allocates nothing and touches nothing global: separate renderers may be used
 * on separate threads at once. One renderer is used by one thread at a time. */
#ifndef DSLSYNTH_H
#define DSLSYNTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSL_SAMPLE_RATE 44100   /* samples in one rendering */
#define DSL_WAV_SIZE 88244      /* bytes of the WAV file dslrender writes */

/* The state of one renderer; only a pointer to it is ever handed out. */
typedef struct dsl_renderer dsl_renderer;

/* Receives each problem found in a description: the caller's context and the text
 * dslrender prints after "Read it: ", without a newline. The text lives only during the
 * call. It is called from inside dsl_render, on the caller's thread, and must not use the
 * renderer that called it. */
typedef void (*dsl_message_fn)(void* context, const char* text);

/* A new renderer; NULL when memory runs out. */
dsl_renderer* dsl_renderer_new(void);

/* Frees a renderer and everything it holds; NULL is allowed and does nothing. */
void dsl_renderer_free(dsl_renderer* renderer);

/* Renders data[0] .. data[size - 1] as dslrender renders a file of those bytes and writes
 * the DSL_SAMPLE_RATE samples (one second of mono 16-bit audio at 44100 Hz) to samples.
 * Reads nothing outside data[0..size): a description shorter than its layout reads as if
 * zero bytes followed, and bytes past its layout (at most 234 bytes) are ignored, so any
 * size is fine. Each problem's text goes to on_message with context, in the order
 * dslrender shows them; a NULL on_message drops them. Returns 0, or -1 (and renders and
 * writes nothing) when renderer or samples is NULL, or data is NULL while size is not 0. */
int dsl_render(dsl_renderer* renderer, const unsigned char* data, size_t size,
               int16_t samples[DSL_SAMPLE_RATE], dsl_message_fn on_message, void* context);

/* Like dsl_render, but writes the DSL_WAV_SIZE bytes of the WAV file dslrender writes
 * (its 44-byte header, then the samples little-endian) to wav. Returns 0, or -1 (and
 * writes nothing) when renderer or wav is NULL, or data is NULL while size is not 0. */
int dsl_render_wav(dsl_renderer* renderer, const unsigned char* data, size_t size,
                   unsigned char wav[DSL_WAV_SIZE], dsl_message_fn on_message, void* context);

/* The library's version, "MAJOR.MINOR.PATCH"; the string is never freed. */
const char* dsl_version(void);

#ifdef __cplusplus
}
#endif

#endif /* DSLSYNTH_H */
