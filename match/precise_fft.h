#pragma once

// The power spectrum of a real frame of N samples (N a power of two, 8 to 65536) in double
// precision: |X[k]|^2 for k = 0..N/2, X[k] = sum_n x[n] w[n] e^(-2 pi i k n / N). For the
// target's analysis, which reads spectral flatness (a geometric mean, so the quietest bins
// count) and peak positions from log powers, where CRealFft's single precision would lift
// the quiet bins to its rounding floor.
//
// A plain radix-2 complex FFT of the windowed frame, fixed algorithm and order, its
// twiddles from turnCosine/turnSine (+ - * / alone): the same bits natively and in the
// browser, as the matcher's seeds must be. It runs once per target, so clarity wins over
// the half-size real-input split.

#include <cstddef>
#include <vector>

namespace dslmatch {

class CPreciseFft {
public:
    explicit CPreciseFft(std::size_t size);

    std::size_t size() const { return n; }
    // frame and window: size() values; power: size() / 2 + 1 values.
    void power(const double* frame, const double* window, double* power);

private:
    std::size_t n;
    std::vector<std::size_t> reversed; // bit-reversed index of each point
    std::vector<double> cosine;        // cos and sin of 2 pi k / n, k < n / 2
    std::vector<double> sine;
    std::vector<double> re;            // the transform, in place
    std::vector<double> im;
};

} // namespace dslmatch
