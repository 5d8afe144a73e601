/* Reads a description's text, edits it field by field and writes its bytes and its text,
 * through the C interface alone (compiled as C99 against libdslsynth.so):
 *
 *   edit_description IN.txt OUT.dsl
 *
 * switches the echo on (gain 100, delay 40), sets generator 0's amplitude to 200, writes
 * the bytes to OUT.dsl and prints the text `dsltool dump OUT.dsl` prints. On the way it
 * checks the interface's errors and its field table, and exits 1 at the first surprise. */
#include "dslsynth.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Stays 0 until an expectation fails, then 1 for the rest of the run; main returns it as the exit
   status. */
static int failures = 0;

/* A failed expectation is printed and remembered, but the caller carries on, so one run can report
   several. Unlike assert, this is a plain function whose argument is evaluated in every build,
   which matters because main makes its edits inside these calls. */
static void expect(int good, const char* what)
{
    if (!good) {
        fprintf(stderr, "edit_description: %s\n", what);
        failures = 1;
    }
}

/* Returns a malloc'd buffer that the caller frees, or NULL on failure. The contents get no
   terminating zero, so they must be used together with *size, which is left untouched when the
   file cannot be opened or measured. */
static char* readFile(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    char* contents = NULL;
    long length = 0;
    /* The length is the offset of the file's end. The chain stops at its first failure, so fseek
       never gets a NULL file, and a negative ftell result is caught before it is cast to size_t. */
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0) {
        if (file != NULL) {
            fclose(file);
        }
        return NULL;
    }
    /* With the extra byte an empty file still asks for 1 byte; malloc(0) may return NULL, which
       would look like a failure here. */
    contents = malloc((size_t)length + 1);
    if (contents != NULL && fread(contents, 1, (size_t)length, file) != (size_t)length) {
        free(contents);
        contents = NULL;
    }
    fclose(file);
    *size = (size_t)length;
    return contents;
}

/* The field table names every field once, and finds each by its name. */
static void checkFieldTable(void)
{
    size_t i;
    dsl_field_info info;
    char shown[32];
    for (i = 0; i < dsl_field_count(); ++i) {
        expect(dsl_field(i, &info) == DSL_OK, "dsl_field refuses a field it counts");
        /* Two fields sharing a name would fail here, since the lookup can give back just one of
           their indices. */
        expect(dsl_field_find(info.name) == (int)i, "dsl_field_find does not find a field by its name");
        expect(info.minimum <= info.maximum, "a field's range is empty");
    }
    expect(dsl_field(dsl_field_count(), &info) == DSL_ERROR_RANGE, "dsl_field takes a field past the last");
    expect(dsl_field_find("echo.dealy") == DSL_ERROR_UNKNOWN_FIELD, "a misspelt field is found");
    expect(dsl_field_find(NULL) == DSL_ERROR_ARGUMENT, "a NULL name is taken");
    dsl_field((size_t)dsl_field_find("echo.delay"), &info);
    expect(info.unit == DSL_UNIT_DURATION && info.maximum == 255, "the echo's delay is no duration byte");
    /* 30/255 s is 0.11765 s, hence 117.6 ms. The returned length, 8, leaves out the terminating
       zero. */
    expect(dsl_field_show((size_t)dsl_field_find("echo.delay"), 30, 0, shown, sizeof shown) == strlen("117.6 ms")
            && strcmp(shown, "117.6 ms") == 0,
        "30/255 s is not shown as 117.6 ms");
    expect(strcmp(dsl_status_name(DSL_ERROR_RANGE), dsl_status_name(DSL_ERROR_TEXT)) != 0, "two errors share a name");
}

/* A text with a mistake is refused with its line and message, and leaves the description alone. */
static void checkTextErrors(dsl_description* description)
{
    static const char bad[] = "envelope 0 delay=0 attack=1 hold=2 decay=3 sustain=4 release=5 base-level=0"
                              " peak-level=255 sustain-level=9\n"
                              "generator 0 wave=sine amplitdue=200 frequency=440 amp-env=0 freq-env=none\n";
    dsl_text_message message;
    int before = 0;
    int after = 0;
    dsl_description_get(description, "generator.amplitude", 0, &before);
    expect(dsl_description_read_text(description, bad, strlen(bad), "bad.txt") == DSL_ERROR_TEXT, "a bad text is read");
    /* The misspelling also leaves the generator without its amplitude, yet that must not add a
       second message. */
    expect(dsl_description_message_count(description) == 1, "one mistake gives other than one message");
    expect(dsl_description_message(description, 0, &message) == DSL_OK && message.line == 2 && message.is_error
            && strstr(message.text, "did you mean 'amplitude'?") != NULL,
        "the mistake is not told with its line and the nearest field");
    dsl_description_get(description, "generator.amplitude", 0, &after);
    expect(before == after, "a refused text changed the description");
}

int main(int argc, char** argv)
{
    size_t size = 0;
    char* text = NULL;
    dsl_description* description = NULL;
    unsigned char bytes[DSL_LONGEST_DESCRIPTION];
    size_t length = 0;
    const char* written = NULL;
    int value = 0;
    FILE* out = NULL;
    /* Wrong usage exits with 2, which keeps it apart from the 1 of a failed run. */
    if (argc != 3) {
        fprintf(stderr, "usage: edit_description IN.txt OUT.dsl\n");
        return 2;
    }
    text = readFile(argv[1], &size);
    description = dsl_description_new();
    if (text == NULL || description == NULL) {
        fprintf(stderr, "edit_description: cannot read %s\n", argv[1]);
        return 1;
    }
    checkFieldTable();
    if (dsl_description_read_text(description, text, size, argv[1]) != DSL_OK) {
        fprintf(stderr, "edit_description: %s has errors\n", argv[1]);
        return 1;
    }
    free(text);
    checkTextErrors(description);

    expect(dsl_description_set(description, "echo.on", 0, 1) == DSL_OK, "the echo cannot be switched on");
    /* The mixed case is deliberate: field names must be found whatever their case. */
    expect(dsl_description_set(description, "Echo.Gain", 0, 100) == DSL_OK, "the echo's gain cannot be set");
    expect(dsl_description_set(description, "echo.delay", 0, 40) == DSL_OK, "the echo's delay cannot be set");
    expect(dsl_description_set(description, "generator.amplitude", 0, 200) == DSL_OK, "the amplitude cannot be set");
    /* One past the field's maximum of 255. The delay read back below must still be 40, so a
       refused value may not be stored. */
    expect(dsl_description_set(description, "echo.delay", 0, 256) == DSL_ERROR_RANGE, "a delay of 256 is taken");
    /* Indices count from 0, so 8 is the ninth generator. */
    expect(dsl_description_set(description, "generator.amplitude", 8, 1) == DSL_ERROR_RANGE, "a ninth generator is taken");
    expect(dsl_description_set(NULL, "echo.delay", 0, 1) == DSL_ERROR_ARGUMENT, "a NULL description is taken");
    expect(dsl_description_get(description, "echo.delay", 0, &value) == DSL_OK && value == 40, "the delay does not read back");

    length = dsl_description_bytes(description, bytes, sizeof bytes);
    out = fopen(argv[2], "wb");
    /* The length is checked before fwrite, which would otherwise read past the end of bytes.
       fclose belongs to the test because buffered output may fail only when it is flushed there. */
    if (length == 0 || length > sizeof bytes || out == NULL || fwrite(bytes, 1, length, out) != length || fclose(out) != 0) {
        fprintf(stderr, "edit_description: cannot write %s\n", argv[2]);
        return 1;
    }
    /* The text is printed before the description is freed, and by its length instead of up to a
       terminating zero. */
    written = dsl_description_text(description, argv[2], &length);
    if (written == NULL || fwrite(written, 1, length, stdout) != length) {
        return 1;
    }
    dsl_description_free(description);
    return failures;
}
