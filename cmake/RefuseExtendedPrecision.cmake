# Refuses to configure where floats are evaluated in a wider precision than their type
# (FLT_EVAL_METHOD not 0: the x87 arithmetic of a 32-bit x86 build by default). There every
# product and sum is kept in 80 bits until the compiler happens to store it, so the output
# bytes would change with the optimiser's choices (on 32-bit x86 most of the test
# descriptions render differently). Checked with the flags the library is built with, every
# time the project is configured, since the flags may have changed since the last time.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "${DSL_EXACT_FLAGS}")
string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
set(CMAKE_REQUIRED_QUIET ON)
unset(DSL_FLOATS_IN_THEIR_OWN_PRECISION CACHE)
check_cxx_source_compiles([=[
#include <cfloat>
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "floats are evaluated in extended precision"
#endif
int main() { return 0; }
]=] DSL_FLOATS_IN_THEIR_OWN_PRECISION)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_QUIET)
if(NOT DSL_FLOATS_IN_THEIR_OWN_PRECISION)
  message(FATAL_ERROR
    "This compiler evaluates floats in extended precision (FLT_EVAL_METHOD is not 0), as 32-bit x86 "
    "does with its default x87 arithmetic; the renderer would not give the same bytes as everywhere "
    "else. Use SSE arithmetic: add -msse2 -mfpmath=sse to the flags, for example\n"
    "  cmake -S . -B build -DCMAKE_CXX_FLAGS='-m32 -msse2 -mfpmath=sse'")
endif()
