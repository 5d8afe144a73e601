// dslrender: renders every *.dsl description in the working directory to a WAV file.
// Arguments are ignored.

#include "app/batch.h"

#include <cstdio>

int main()
{
    return dsl::renderDirectory(".", stdout);
}
