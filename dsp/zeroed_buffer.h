#pragma once

// Buffers that cost nothing until they are written. Their memory comes from calloc, which
// hands out large blocks as fresh pages that the system zeroes only when one is first
// touched, so a buffer a sound never writes is never brought into memory. silentSecond()
// is one shared second of +0.0 that nothing ever writes, for every buffer that is silent.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "dsp/dsp.h"

namespace dsl {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// count values whose bytes are all zero (+0.0 for a float), for trivial types only.
template <typename T>
ZeroedArray<T> allocateZeroed(std::size_t count)
{
    void* memory = std::calloc(count, sizeof(T));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return ZeroedArray<T>(static_cast<T*>(memory));
}

// SAMPLE_RATE values of +0.0.
inline const float* silentSecond()
{
    static const float silence[SAMPLE_RATE] = {};
    return silence;
}

} // namespace dsl
