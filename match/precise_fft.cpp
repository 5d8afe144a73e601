/*
 * Builds the bit-reversal and twiddle tables once, then power() reuses them for each frame,
 * transforming in member buffers, so one object cannot serve two calls at once.
 */
#include "match/precise_fft.h"

#include "match/real_fft.h"

namespace dslmatch {

CPreciseFft::CPreciseFft(std::size_t size) : n(size), reversed(size), cosine(size / 2), sine(size / 2), re(size), im(size)
{
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < n) {
        ++bits;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            // Bit b moves to place bits - 1 - b: with n = 8, i = 3 (011) gives r = 6 (110).
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        }
        reversed[i] = r;
    }
    for (std::size_t k = 0; k < n / 2; ++k) {
        cosine[k] = turnCosine(k, n);
        sine[k] = turnSine(k, n);
    }
}

void CPreciseFft::power(const double* frame, const double* window, double* power)
{
    for (std::size_t i = 0; i < n; ++i) {
        re[reversed[i]] = frame[i] * window[i];
        // Clears what the previous frame's transform left here.
        im[reversed[i]] = 0.0;
    }
    for (std::size_t length = 2; length <= n; length *= 2) {
        const std::size_t half = length / 2;
        // Strides the n-point table: for n = 16 and length 4, step 4 reads entries 0 and 4.
        const std::size_t step = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t j = 0; j < half; ++j) {
                // The odd point times e^(-2 pi i j / length).
                const double c = cosine[j * step];
                const double s = sine[j * step];
                const std::size_t a = start + j;
                const std::size_t b = a + half;
                // The table holds +sin, so the negative exponent shows up as these signs.
                const double tr = re[b] * c + im[b] * s;
                const double ti = im[b] * c - re[b] * s;
                // b is written first, while a still holds its old value.
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }
    for (std::size_t k = 0; k <= n / 2; ++k) {
        power[k] = re[k] * re[k] + im[k] * im[k];
    }
}

} // namespace dslmatch
