#pragma once

// Writes the sound files the matcher's tests read: samples, frames x channels
// interleaved, as a file of the given libsndfile format.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <vector>

namespace dsltest {

inline void writeSound(const std::string& path, const std::vector<float>& samples, int rate, int channels, int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

} // namespace dsltest
