/* Renders a description file into the WAV file dslrender would write for it, through the
 * C interface, and prints each problem found in it on standard output as "IN.dsl: TEXT":
 *   ./embed_example_c zap.dsl zap.wav */
#include "dslsynth.h"

#include <stdio.h>
#include <stdlib.h>

/* What the callback is handed with each problem: the caller's own context. */
struct listener {
    const char* name;
};

static void on_message(void* context, const char* text)
{
    const struct listener* listener = (const struct listener*)context;
    printf("%s: %s\n", listener->name, text);
}

/* The whole file in a block of its own (*size bytes), or NULL. */
static unsigned char* read_file(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    unsigned char* bytes = NULL;
    size_t capacity = 0;
    *size = 0;
    if (file == NULL) {
        return NULL;
    }
    for (;;) {
        if (*size == capacity) {
            unsigned char* larger = (unsigned char*)realloc(bytes, capacity + 4096);
            if (larger == NULL) {
                break;
            }
            bytes = larger;
            capacity += 4096;
        }
        {
            const size_t got = fread(bytes + *size, 1, capacity - *size, file);
            *size += got;
            if (got == 0) {
                break;
            }
        }
    }
    if (ferror(file) || bytes == NULL) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    return bytes;
}

int main(int argc, char** argv)
{
    static unsigned char wav[DSL_WAV_SIZE];
    struct listener listener;
    dsl_renderer* renderer;
    unsigned char* description;
    size_t size;
    FILE* out;
    int status;

    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.dsl OUT.wav (dslsynth %s)\n", argv[0], dsl_version());
        return 2;
    }
    description = read_file(argv[1], &size);
    if (description == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    renderer = dsl_renderer_new();
    if (renderer == NULL) {
        free(description);
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    listener.name = argv[1];
    status = dsl_render_wav(renderer, description, size, wav, on_message, &listener);
    dsl_renderer_free(renderer);
    free(description);
    if (status != 0) {
        return 1;
    }

    out = fopen(argv[2], "wb");
    if (out == NULL || fwrite(wav, 1, sizeof wav, out) != sizeof wav) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        if (out != NULL) {
            fclose(out);
        }
        return 1;
    }
    if (fclose(out) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
