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
 * writes nothing) when renderer or samples is NULL, or data is NULL while size is not 0, or
 * when the rendering failed inside (no C++ exception leaves a function of this header). */
int dsl_render(dsl_renderer* renderer, const unsigned char* data, size_t size,
               int16_t samples[DSL_SAMPLE_RATE], dsl_message_fn on_message, void* context);

/* Like dsl_render, but writes the DSL_WAV_SIZE bytes of the WAV file dslrender writes
 * (its 44-byte header, then the samples little-endian) to wav. Returns 0, or -1 (and
 * writes nothing) when renderer or wav is NULL, or data is NULL while size is not 0. */
int dsl_render_wav(dsl_renderer* renderer, const unsigned char* data, size_t size,
                   unsigned char wav[DSL_WAV_SIZE], dsl_message_fn on_message, void* context);

/* The library's version, "MAJOR.MINOR.PATCH"; the string is never freed. */
const char* dsl_version(void);

/* ---- Status codes ---------------------------------------------------------------------
 * Every function below that can fail returns one of these (as an int, so that callers in
 * other languages need no enum type); the render functions above return DSL_OK or
 * DSL_ERROR_ARGUMENT. */
typedef enum dsl_status {
    DSL_OK = 0,
    DSL_ERROR_ARGUMENT = -1,      /* a NULL where a value is needed */
    DSL_ERROR_MEMORY = -2,        /* memory ran out */
    DSL_ERROR_TEXT = -3,          /* the text has errors: see dsl_description_message */
    DSL_ERROR_UNKNOWN_FIELD = -4, /* no field has that name */
    DSL_ERROR_RANGE = -5,         /* an index or a value outside its range */
    DSL_ERROR_CATEGORY = -6,      /* no recipe has that category */
    DSL_ERROR_INTERNAL = -7       /* a failure inside the library; nothing was changed */
} dsl_status;

/* What a status means, in a few words ("the text has errors"); never NULL and never freed,
 * "unknown status" for a number that is none of them. */
const char* dsl_status_name(int status);

/* ---- What the last rendering found ----------------------------------------------------
 * Each odd thing the renderer's loader found in the bytes of the last dsl_render or
 * dsl_render_wav of a renderer, in the order of the bytes. */
typedef enum dsl_finding_kind {
    DSL_FINDING_UNKNOWN_WAVEFORM = 0, /* generator record `index` (0..15) has waveform `value` (4..15) */
    DSL_FINDING_EXTRA_ENVELOPE = 1,   /* envelope record `index` (8..15) has no envelope to hold it */
    DSL_FINDING_EXTRA_GENERATOR = 2,  /* generator record `index` (8..15) has no generator to render it */
    DSL_FINDING_LINK_PAST_EIGHT = 3,  /* generator `index` (0..7) links envelope `value` (8..15) */
    DSL_FINDING_SHORT_DATA = 4,       /* the data ends `value` bytes before its layout does */
    DSL_FINDING_TRAILING_BYTES = 5    /* `value` bytes follow the layout */
} dsl_finding_kind;

typedef struct dsl_finding {
    int kind; /* a dsl_finding_kind */
    int index;
    int value;
    /* The message on_message received for it (the text dslrender prints after
     * "Read it: "), or "" for a finding the renderer does not report. Owned by the
     * renderer, valid until its next rendering. */
    const char* text;
} dsl_finding;

/* How many findings the renderer's last rendering had; 0 for a NULL renderer. */
size_t dsl_renderer_finding_count(const dsl_renderer* renderer);

/* Fills *finding with finding number index. Returns DSL_OK, DSL_ERROR_ARGUMENT (a NULL) or
 * DSL_ERROR_RANGE (index not below dsl_renderer_finding_count). */
int dsl_renderer_finding(const dsl_renderer* renderer, size_t index, dsl_finding* finding);

/* ---- The field table ------------------------------------------------------------------
 * Every field of an envelope, a generator and the effects. A field is named
 * "GROUP.FIELD" with the names of the text form: "envelope.sustain-level",
 * "generator.freq-env", "echo.delay"; an effect's switch is "echo.on". An envelope's and
 * a generator's fields take the index of the envelope or generator (0..7), an effect's 0. */
typedef enum dsl_unit {
    DSL_UNIT_DURATION = 0,     /* 1/255 s; a frequency envelope's is heard twice as long */
    DSL_UNIT_LEVEL = 1,        /* 0..255 of full scale, shown in percent of it */
    DSL_UNIT_HERTZ = 2,
    DSL_UNIT_PERCENT = 3,      /* of percent_scale */
    DSL_UNIT_WAVEFORM = 4,     /* 0 sine, 1 square, 2 sawtooth, 3 noise; 4..15 render silence */
    DSL_UNIT_ON_OFF = 5,       /* 1 on, 0 off */
    DSL_UNIT_ENVELOPE_LINK = 6 /* the envelope it names (0..15), or DSL_NO_LINK */
} dsl_unit;

#define DSL_NO_LINK (-1)            /* the value of a link that is switched off */
#define DSL_LONGEST_DESCRIPTION 122 /* the most bytes dsl_description_bytes writes */

typedef struct dsl_field_info {
    const char* name;      /* "echo.delay" */
    const char* group;     /* "echo": the text form's line, the JavaScript object */
    const char* text_name; /* "delay": in the text form */
    const char* js_name;   /* "delay": in JavaScript ("sustainLevel") */
    int count;             /* how many of its group a description holds: 8 or 1 */
    int minimum;           /* the range of its value */
    int maximum;
    int unit;              /* a dsl_unit */
    int percent_scale;     /* DSL_UNIT_PERCENT and DSL_UNIT_LEVEL: the value that is 100 % */
    int bits;              /* its width in the binary form */
} dsl_field_info;

/* The number of fields; they are numbered 0 .. dsl_field_count() - 1 in the order of the
 * text form. */
size_t dsl_field_count(void);

/* Fills *info for field number field; the strings are never freed. Returns DSL_OK,
 * DSL_ERROR_ARGUMENT or DSL_ERROR_RANGE. */
int dsl_field(size_t field, dsl_field_info* info);

/* What an editor gives field number field in an envelope, generator or effect it adds
 * (0 for an unknown field). */
int dsl_field_initial(size_t field);

/* For a link, what the envelope it names shapes: "amplitude" or "frequency"; "" for any
 * other field. Never NULL, never freed. */
const char* dsl_field_shapes(size_t field);

/* The number of the field with that name ("echo.delay"; ASCII case does not matter), or
 * DSL_ERROR_UNKNOWN_FIELD (or DSL_ERROR_ARGUMENT for NULL). */
int dsl_field_find(const char* name);

/* A value of the field as a person reads it ("117.6 ms", "47.1%", "3000 Hz", "sine",
 * "none", "on"); heard (not 0) gives a duration as a frequency envelope is heard, twice as
 * long. Writes at most capacity bytes with the terminating NUL and returns the length
 * the whole text needs (without the NUL), or 0 for an unknown field. */
size_t dsl_field_show(size_t field, int value, int heard, char* text, size_t capacity);

/* ---- Descriptions ---------------------------------------------------------------------
 * A description held by the library: read from bytes or text, invented, nudged, edited
 * field by field, and written as bytes or text. Like a renderer, one is used by one thread
 * at a time, and separate ones share nothing. The texts a description hands out belong to
 * it and stay valid until the next call that changes it, or until it is freed. */
typedef struct dsl_description dsl_description;

/* A new description: one envelope and one generator, all zeros (silent), no effects;
 * NULL when memory runs out. */
dsl_description* dsl_description_new(void);

/* A copy, or NULL (for NULL, or when memory runs out). */
dsl_description* dsl_description_copy(const dsl_description* description);

/* Frees it; NULL is allowed and does nothing. */
void dsl_description_free(dsl_description* description);

/* Reads data[0 .. size) as the renderer reads it (any bytes are a description). Returns
 * DSL_OK, or DSL_ERROR_ARGUMENT for a NULL description or NULL data with a size. */
int dsl_description_read_bytes(dsl_description* description, const unsigned char* data, size_t size);

/* Reads the text form (docs/text-format.md), size bytes of text, naming it name (NULL:
 * "<text>") in its messages. Returns DSL_OK, or DSL_ERROR_TEXT leaving the description as
 * it was; either way its errors and warnings are then dsl_description_message's. */
int dsl_description_read_text(dsl_description* description, const char* text, size_t size, const char* name);

/* Reads the contents of a file named name (NULL: standard input, "<stdin>" in messages) as
 * dsltool reads it: a name ending in .dsl is binary, one ending in .txt is text, and any
 * other name, and standard input, is text when it is valid UTF-8 made of printable
 * characters and white space, binary otherwise. Returns what dsl_description_read_bytes or
 * dsl_description_read_text returns; dsl_description_text then says "built from its text"
 * for a text, as dsltool dump does. */
int dsl_description_read(dsl_description* description, const unsigned char* data, size_t size, const char* name);

/* The bytes of the description as dsltool writes them (version 2, at most
 * DSL_LONGEST_DESCRIPTION): returns their number, and writes them to bytes when capacity
 * is at least that. 0 for a NULL description. */
size_t dsl_description_bytes(const dsl_description* description, unsigned char* bytes, size_t capacity);

/* The text `dsltool dump NAME` prints for a file NAME holding the description's bytes
 * (those read by dsl_description_read_bytes while no field has changed, else
 * dsl_description_bytes'), with *length (when length is not NULL) its length. Warnings
 * about values the text cannot carry are then dsl_description_message's. NULL for a NULL
 * description, or when memory runs out. */
const char* dsl_description_text(dsl_description* description, const char* name, size_t* length);

/* Replaces the description with a sound of the category (dsl_category) invented from the
 * seed, as `dsltool new CATEGORY --seed SEED` does. Returns DSL_OK, DSL_ERROR_ARGUMENT or
 * DSL_ERROR_CATEGORY. */
int dsl_description_new_sound(dsl_description* description, const char* category, uint64_t seed);

/* Nudges the description as `dsltool mutate --seed SEED --amount AMOUNT` does; amount is
 * from 0 to 1 and is taken to the nearest thousandth. Returns DSL_OK, DSL_ERROR_ARGUMENT
 * or DSL_ERROR_RANGE (amount outside 0..1, or not a number). */
int dsl_description_mutate(dsl_description* description, uint64_t seed, double amount);

/* The number of envelopes and generators the description holds (1..8 each), its version
 * (what was read; the bytes written are always version 2); 0 for NULL. */
int dsl_description_envelope_count(const dsl_description* description);
int dsl_description_generator_count(const dsl_description* description);
int dsl_description_version(const dsl_description* description);

/* Sets how many envelopes and generators it holds (1..8 each). Returns DSL_OK,
 * DSL_ERROR_ARGUMENT or DSL_ERROR_RANGE. */
int dsl_description_set_counts(dsl_description* description, int envelopes, int generators);

/* Reads or writes one field by name ("generator.amplitude") of envelope or generator
 * index (0 for an effect). A link reads as DSL_NO_LINK while switched off, and writing
 * DSL_NO_LINK switches it off. Return DSL_OK, DSL_ERROR_ARGUMENT, DSL_ERROR_UNKNOWN_FIELD
 * or DSL_ERROR_RANGE (the index, or the value outside the field's range). */
int dsl_description_get(const dsl_description* description, const char* field, int index, int* value);
int dsl_description_set(dsl_description* description, const char* field, int index, int value);

/* One message of the last dsl_description_read_text or dsl_description_text. */
typedef struct dsl_text_message {
    int line;     /* 1 and up; 0 for the text as a whole */
    int is_error; /* 1 an error, 0 a warning */
    /* As dsltool prints it, without the newline: "zap.txt:7: error: generator 0,
     * amplitude: 300 is out of range (0 to 255)". */
    const char* text;
} dsl_text_message;

/* How many messages the description's last reading or writing of text gave; 0 for NULL. */
size_t dsl_description_message_count(const dsl_description* description);

/* Fills *message with message number index, in the order dsltool prints them. Returns
 * DSL_OK, DSL_ERROR_ARGUMENT or DSL_ERROR_RANGE. */
int dsl_description_message(const dsl_description* description, size_t index, dsl_text_message* message);

/* The recipes of dsl_description_new_sound, in the order `dsltool new --help` lists them:
 * how many, and the name of number index (NULL past the last); never freed. */
size_t dsl_category_count(void);
const char* dsl_category(size_t index);

#ifdef __cplusplus
}
#endif

#endif /* DSLSYNTH_H */
