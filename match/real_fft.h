#pragma once

// The spectrum of a real frame of N samples (N a power of two, 8 to 65536), X[k] =
// sum_n x[n] w[n] e^(-2 pi i k n / N) for k = 0..N/2 (the rest mirrors them), with a window
// w multiplied in on the way. A radix-2 complex FFT of N/2 points over the even and odd
// samples (its stages two to a pass over the data), then one pass that splits it into the
// real input's spectrum.
//
// bandPowers() runs the same arithmetic on LANES frames at once, each frame in a lane of a
// vector register: every stage of every size, the smallest included, then works on whole
// vectors with no shuffles, and a twiddle is a broadcast. Vector operations act lane by lane,
// so each lane performs exactly the IEEE operations of the one-frame computation in the same
// order (-ffp-contract=off keeps them unfused): the results are power()'s bits, and the
// levels, and hence the matches, are what one frame at a time gives.
//
// Its results depend on the input alone, so that a match gives the same bytes on every
// machine, for any number of threads and in the browser: one fixed algorithm, plain IEEE
// arithmetic in a fixed order (no code chosen by CPU, no plan measured on the machine), and
// twiddles from turnCosine/turnSine, which use + - * / alone, in place of the C library's
// cos and sin (glibc and emscripten's musl may round those differently). FFTW breaks that
// (its measured plans and SIMD dispatch give other bits from run to run and machine to
// machine) and is GPL, which a library that tools and games embed cannot take. Eigen's
// transform takes its twiddles from the C library, allocates its plan on first use of each
// size and writes the mirrored half of every spectrum, which the band sums never read.

#include <complex>
#include <cstddef>
#include <vector>

namespace dslmatch {

// cos and sin of 2 pi k / n, within 2 ulp, the same bits wherever + - * / are IEEE
// double; k any value, n > 0 a multiple of 4.
double turnCosine(std::size_t k, std::size_t n);
double turnSine(std::size_t k, std::size_t n);

class CRealFft {
public:
    // The arithmetic of the transform and of the band sums. Single precision: four lanes to a
    // vector register where double has two, and the levels it gives differ from double's by
    // about 1e-5 dB (a band of up to 160 bins summed in float adds under 1e-5 of its power).
    using Real = float;

    explicit CRealFft(std::size_t size);

    std::size_t size() const { return n; }
    // frame and window: size() values; spectrum: size() / 2 + 1 values.
    void transform(const double* frame, const double* window, std::complex<double>* spectrum);
    // |2 X[k]|^2 for k = 0..size() / 2 in the transform's precision, without forming X: one
    // frame, the plain computation that bandPowers() gives the bits of.
    void power(const double* frame, const double* window, Real* power);

    // How many frames bandPowers() transforms at once, one to a lane of the vector registers.
    static constexpr std::size_t LANES = 4;
    // One value of each of the LANES frames: a GCC and Clang vector, one SSE2 register
    // natively and one WebAssembly SIMD register in the browser, from the same source.
    using Lanes = Real __attribute__((vector_size(LANES * sizeof(Real))));
    // For the LANES frames signal + firsts[l], each |2 X[k]|^2 summed over the bins
    // bandStarts[b] <= k < bandStarts[b + 1] of every band b < bands, into lane l of sums[b];
    // bandStarts ascending, the last at most size() / 2 + 1. The same bits as power() and the
    // sums in ascending order of k in the transform's precision, frame by frame.
    void bandPowers(const double* signal, const std::size_t* firsts, const double* window, const int* bandStarts,
        std::size_t bands, Lanes* sums);

private:
    void complexTransform(const double* frame, const double* window);
    void complexTransforms(const double* signal, const std::size_t* firsts, const double* window);

    std::size_t n;
    std::size_t half;                 // the complex transform's size, n / 2
    std::vector<std::size_t> reversed; // bit-reversed index of each of the half points
    std::vector<Real> stageCos; // every stage's twiddles one after another: len/2 each
    std::vector<Real> stageSin;
    std::vector<Real> splitCos; // cos and sin of 2 pi k / n, k = 0..half
    std::vector<Real> splitSin;
    std::vector<Lanes> splitCosLanes; // the same in every lane
    std::vector<Lanes> splitSinLanes;
    std::vector<Real> re;       // the complex transform, in place
    std::vector<Real> im;
    std::vector<Lanes> lanesRe; // LANES complex transforms, in place, point by point
    std::vector<Lanes> lanesIm;
};

} // namespace dslmatch
