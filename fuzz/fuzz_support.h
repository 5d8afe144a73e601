#pragma once

// What the harnesses share.

#include <cstddef>
#include <cstdint>

namespace dslfuzz {

// FNV-1a: a cheap, fixed choice of which inputs get the costlier checks.
inline std::uint32_t hashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

} // namespace dslfuzz
