#include "match/real_fft.h"

#include <algorithm>
#include <cstring>

namespace dslmatch {

namespace {

constexpr double HALF_PI = 1.57079632679489661923;
constexpr int SERIES_TERMS = 11; // the 23rd power of pi/4 over 23! is below 2^-80

// Taylor series of cos and sin for 0 <= x <= pi/4, nested so that each step multiplies by
// x^2 / (m (m + 1)): + - * / alone, so the same bits on every IEEE machine.
double cosSeries(double x)
{
    const double square = x * x;
    double sum = 1.0;
    for (int k = SERIES_TERMS; k >= 1; --k) {
        sum = 1.0 - square / static_cast<double>((2 * k - 1) * (2 * k)) * sum;
    }
    return sum;
}

double sinSeries(double x)
{
    const double square = x * x;
    double sum = 1.0;
    for (int k = SERIES_TERMS; k >= 1; --k) {
        sum = 1.0 - square / static_cast<double>((2 * k) * (2 * k + 1)) * sum;
    }
    return x * sum;
}

// cos and sin of 2 pi k / n: the quarter turn and the angle within it are exact integer
// arithmetic, and within the quarter the series sees no more than pi/4.
void turn(std::size_t k, std::size_t n, double& cosine, double& sine)
{
    const std::size_t quarters = (k % n) * 4;
    const std::size_t quadrant = quarters / n;
    const std::size_t rest = quarters % n; // the angle within the quadrant, in n-ths of a quarter turn
    double c;
    double s;
    if (2 * rest <= n) {
        const double angle = HALF_PI * (static_cast<double>(rest) / static_cast<double>(n));
        c = cosSeries(angle);
        s = sinSeries(angle);
    } else {
        const double angle = HALF_PI * (static_cast<double>(n - rest) / static_cast<double>(n));
        c = sinSeries(angle);
        s = cosSeries(angle);
    }
    switch (quadrant) {
    case 0: cosine = c; sine = s; break;
    case 1: cosine = -s; sine = c; break;
    case 2: cosine = -c; sine = -s; break;
    default: cosine = s; sine = -c; break;
    }
}

using Real = CRealFft::Real;

// Butterflies of one block: a + w b and a - w b for count values. The four runs never
// overlap, so the compiler may do j, j + 1, ... side by side in vector registers, each lane
// the same IEEE operations as alone.
void butterflies(Real* __restrict ar, Real* __restrict ai, Real* __restrict br, Real* __restrict bi,
    const Real* __restrict wr, const Real* __restrict wi, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j) {
        const Real tr = wr[j] * br[j] - wi[j] * bi[j];
        const Real ti = wr[j] * bi[j] + wi[j] * br[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] = ar[j] + tr;
        ai[j] = ai[j] + ti;
    }
}

// |Y|^2 of Y = re + i im, in the transform's precision: one frame's Real or the lanes' vectors,
// the same operations in each.
template <typename Value> Value squaredMagnitude(const Value& re, const Value& im)
{
    return re * re + im * im;
}

// The four quarters of a block of two stages.
struct Quarters {
    Real* __restrict q0;
    Real* __restrict q1;
    Real* __restrict q2;
    Real* __restrict q3;
};

// Two stages at once: the butterflies of length len over (q0, q1) and (q2, q3) with w1 =
// e^(-2 pi i j / len), then those of length 2 len over (q0, q2) with w2 = e^(-2 pi i j / 2len)
// and over (q1, q3) with e^(-2 pi i (j + len/2) / 2len) = -i w2. The last is formed as -i
// times (w2 b): the same bits as the product with the table's twiddle, whose cosine and sine
// are the sine and cosine of w2's (turn() makes them so), with a sign; a - (-b) is a + b.
void fusedButterflies(Quarters r, Quarters i, const Real* __restrict w1r, const Real* __restrict w1i,
    const Real* __restrict w2r, const Real* __restrict w2i, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j) {
        const Real t1r = w1r[j] * r.q1[j] - w1i[j] * i.q1[j];
        const Real t1i = w1r[j] * i.q1[j] + w1i[j] * r.q1[j];
        const Real b0r = r.q0[j] + t1r;
        const Real b0i = i.q0[j] + t1i;
        const Real b1r = r.q0[j] - t1r;
        const Real b1i = i.q0[j] - t1i;
        const Real t3r = w1r[j] * r.q3[j] - w1i[j] * i.q3[j];
        const Real t3i = w1r[j] * i.q3[j] + w1i[j] * r.q3[j];
        const Real b2r = r.q2[j] + t3r;
        const Real b2i = i.q2[j] + t3i;
        const Real b3r = r.q2[j] - t3r;
        const Real b3i = i.q2[j] - t3i;
        const Real u2r = w2r[j] * b2r - w2i[j] * b2i;
        const Real u2i = w2r[j] * b2i + w2i[j] * b2r;
        // -i (w2 b3) = (im, -re) of w2 b3.
        const Real u3r = w2r[j] * b3i + w2i[j] * b3r;
        const Real u3i = -(w2r[j] * b3r - w2i[j] * b3i);
        r.q0[j] = b0r + u2r;
        i.q0[j] = b0i + u2i;
        r.q2[j] = b0r - u2r;
        i.q2[j] = b0i - u2i;
        r.q1[j] = b1r + u3r;
        i.q1[j] = b1i + u3i;
        r.q3[j] = b1r - u3r;
        i.q3[j] = b1i - u3i;
    }
}

constexpr std::size_t LANES = CRealFft::LANES;
using Lanes = CRealFft::Lanes;

Lanes broadcast(Real value)
{
    return Lanes{} + value;
}

// The lanes' versions of the loops above: the loop over j of those becomes whole vectors
// here, the twiddle the same for every lane. Vector operations act lane by lane, each lane
// the IEEE operation of the one-frame loop body, in the same order, so each lane's results
// are that loop's bits.
void laneButterflies(Lanes& ar, Lanes& ai, Lanes& br, Lanes& bi, const Lanes& wr, const Lanes& wi)
{
    const Lanes tr = wr * br - wi * bi;
    const Lanes ti = wr * bi + wi * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

void laneFusedButterflies(Lanes* __restrict r, Lanes* __restrict i, std::size_t step, const Lanes& w1r,
    const Lanes& w1i, const Lanes& w2r, const Lanes& w2i)
{
    Lanes& r0 = r[0];
    Lanes& r1 = r[step];
    Lanes& r2 = r[2 * step];
    Lanes& r3 = r[3 * step];
    Lanes& i0 = i[0];
    Lanes& i1 = i[step];
    Lanes& i2 = i[2 * step];
    Lanes& i3 = i[3 * step];
    const Lanes t1r = w1r * r1 - w1i * i1;
    const Lanes t1i = w1r * i1 + w1i * r1;
    const Lanes b0r = r0 + t1r;
    const Lanes b0i = i0 + t1i;
    const Lanes b1r = r0 - t1r;
    const Lanes b1i = i0 - t1i;
    const Lanes t3r = w1r * r3 - w1i * i3;
    const Lanes t3i = w1r * i3 + w1i * r3;
    const Lanes b2r = r2 + t3r;
    const Lanes b2i = i2 + t3i;
    const Lanes b3r = r2 - t3r;
    const Lanes b3i = i2 - t3i;
    const Lanes u2r = w2r * b2r - w2i * b2i;
    const Lanes u2i = w2r * b2i + w2i * b2r;
    const Lanes u3r = w2r * b3i + w2i * b3r;
    const Lanes u3i = -(w2r * b3r - w2i * b3i);
    r0 = b0r + u2r;
    i0 = b0i + u2i;
    r2 = b0r - u2r;
    i2 = b0i - u2i;
    r1 = b1r + u3r;
    i1 = b1i + u3i;
    r3 = b1r - u3r;
    i3 = b1i - u3i;
}

// The first pass of complexTransform for one group of four points, lane by lane.
void laneFirstStages(const Lanes (&xr)[4], const Lanes (&xi)[4], Lanes* __restrict re, Lanes* __restrict im)
{
    const Lanes sumR01 = xr[0] + xr[1];
    const Lanes sumI01 = xi[0] + xi[1];
    const Lanes differenceR01 = xr[0] - xr[1];
    const Lanes differenceI01 = xi[0] - xi[1];
    const Lanes sumR23 = xr[2] + xr[3];
    const Lanes sumI23 = xi[2] + xi[3];
    const Lanes differenceR23 = xr[2] - xr[3];
    const Lanes differenceI23 = xi[2] - xi[3];
    re[0] = sumR01 + sumR23;
    im[0] = sumI01 + sumI23;
    re[2] = sumR01 - sumR23;
    im[2] = sumI01 - sumI23;
    re[1] = differenceR01 + differenceI23;
    im[1] = differenceI01 - differenceR23;
    re[3] = differenceR01 - differenceI23;
    im[3] = differenceI01 + differenceR23;
}

// Two lanes' doubles, for the windowing's products.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

// static_cast<Real>(frame[u] * window[u]) and the same of u + 1 of each lane's frame, into re
// and im: each lane's pair of samples and the pair of window values are one load each, the
// products those of two scalar multiplications.
void windowedPair(const double* const (&frames)[LANES], std::size_t u, const double* window, Lanes& re, Lanes& im)
{
    static_assert(LANES == 4, "four pairs");
    Pair w;
    std::memcpy(&w, window + u, sizeof w);
    Pair x[LANES];
    for (std::size_t l = 0; l < LANES; ++l) {
        std::memcpy(&x[l], frames[l] + u, sizeof x[l]);
    }
    Pair product[LANES];
    for (std::size_t l = 0; l < LANES; ++l) {
        product[l] = x[l] * w;
    }
    // u of frames 0 and 1, u + 1 of them, and the same of frames 2 and 3.
    const Pair low01 = __builtin_shufflevector(product[0], product[1], 0, 2);
    const Pair high01 = __builtin_shufflevector(product[0], product[1], 1, 3);
    const Pair low23 = __builtin_shufflevector(product[2], product[3], 0, 2);
    const Pair high23 = __builtin_shufflevector(product[2], product[3], 1, 3);
    re = __builtin_convertvector(__builtin_shufflevector(low01, low23, 0, 1, 2, 3), Lanes);
    im = __builtin_convertvector(__builtin_shufflevector(high01, high23, 0, 1, 2, 3), Lanes);
}

// |Y|^2 of bin k (0 < k < half), from Z[k] and Z[half - k].
Lanes splitPower(const Lanes& kr, const Lanes& ki, const Lanes& mr, const Lanes& mi, const Lanes& c, const Lanes& s)
{
    const Lanes evenR = kr + mr;
    const Lanes evenI = ki - mi;
    const Lanes oddR = ki + mi;
    const Lanes oddI = mr - kr;
    const Lanes yr = evenR + (c * oddR + s * oddI);
    const Lanes yi = evenI + (c * oddI - s * oddR);
    return squaredMagnitude(yr, yi);
}

// Where the twiddles of the stage of length len (8 or more) begin in the tables.
std::size_t twiddleOffset(std::size_t len)
{
    return len / 2 - 4;
}

} // namespace

double turnCosine(std::size_t k, std::size_t n)
{
    double cosine;
    double sine;
    turn(k, n, cosine, sine);
    return cosine;
}

double turnSine(std::size_t k, std::size_t n)
{
    double cosine;
    double sine;
    turn(k, n, cosine, sine);
    return sine;
}

CRealFft::CRealFft(std::size_t size)
    : n(size), half(size / 2), reversed(half), splitCos(half + 1), splitSin(half + 1), splitCosLanes(half + 1),
      splitSinLanes(half + 1), re(half), im(half),
      lanesRe(half), lanesIm(half)
{
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half) {
        ++bits;
    }
    for (std::size_t i = 0; i < half; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            r |= ((i >> b) & 1U) << (bits - 1 - b);
        }
        reversed[i] = r;
    }
    // Stage of length len (8, 16, ... half; those of 2 and 4 multiply by 1 and -i alone)
    // uses e^(-2 pi i j / len), j < len / 2.
    for (std::size_t len = 8; len <= half; len *= 2) {
        for (std::size_t j = 0; j < len / 2; ++j) {
            stageCos.push_back(static_cast<Real>(turnCosine(j, len)));
            stageSin.push_back(static_cast<Real>(-turnSine(j, len)));
        }
    }
    for (std::size_t k = 0; k <= half; ++k) {
        splitCos[k] = static_cast<Real>(turnCosine(k, n));
        splitSin[k] = static_cast<Real>(turnSine(k, n));
        splitCosLanes[k] = broadcast(splitCos[k]);
        splitSinLanes[k] = broadcast(splitSin[k]);
    }
}

void CRealFft::complexTransform(const double* frame, const double* window)
{
    // z[m] = x[2m] + i x[2m + 1], windowed, in bit-reversed order, and at once the stages
    // of lengths 2 and 4, whose twiddles are 1 and -i: no multiplication.
    for (std::size_t p = 0; p < half; p += 4) {
        Real xr[4];
        Real xi[4];
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t u = 2 * reversed[p + q];
            xr[q] = static_cast<Real>(frame[u] * window[u]);
            xi[q] = static_cast<Real>(frame[u + 1] * window[u + 1]);
        }
        const Real sumR01 = xr[0] + xr[1];
        const Real sumI01 = xi[0] + xi[1];
        const Real differenceR01 = xr[0] - xr[1];
        const Real differenceI01 = xi[0] - xi[1];
        const Real sumR23 = xr[2] + xr[3];
        const Real sumI23 = xi[2] + xi[3];
        const Real differenceR23 = xr[2] - xr[3];
        const Real differenceI23 = xi[2] - xi[3];
        re[p] = sumR01 + sumR23;
        im[p] = sumI01 + sumI23;
        re[p + 2] = sumR01 - sumR23;
        im[p + 2] = sumI01 - sumI23;
        // -i times the second difference.
        re[p + 1] = differenceR01 + differenceI23;
        im[p + 1] = differenceI01 - differenceR23;
        re[p + 3] = differenceR01 - differenceI23;
        im[p + 3] = differenceI01 + differenceR23;
    }
    // The other stages two at a time while two are left: one pass over the data where two
    // would read and write it twice.
    std::size_t len = 8;
    for (; 2 * len <= half; len *= 4) {
        const std::size_t step = len / 2;
        const Real* firstR = stageCos.data() + twiddleOffset(len);
        const Real* firstI = stageSin.data() + twiddleOffset(len);
        const Real* secondR = stageCos.data() + twiddleOffset(2 * len);
        const Real* secondI = stageSin.data() + twiddleOffset(2 * len);
        for (std::size_t start = 0; start < half; start += 2 * len) {
            Real* r = re.data() + start;
            Real* i = im.data() + start;
            fusedButterflies(Quarters{r, r + step, r + 2 * step, r + 3 * step},
                Quarters{i, i + step, i + 2 * step, i + 3 * step}, firstR, firstI, secondR, secondI, step);
        }
    }
    if (len <= half) {
        const std::size_t step = len / 2;
        const Real* wr = stageCos.data() + twiddleOffset(len);
        const Real* wi = stageSin.data() + twiddleOffset(len);
        for (std::size_t start = 0; start < half; start += len) {
            butterflies(re.data() + start, im.data() + start, re.data() + start + step, im.data() + start + step, wr, wi,
                step);
        }
    }
}

// The split: with Z the complex transform, E = (Z[k] + conj Z[half - k]) / 2 is the even
// samples' spectrum and O = (Z[k] - conj Z[half - k]) / 2i the odd samples', and X[k] =
// E + e^(-2 pi i k / n) O. Y = 2 X is formed (no halving), then scaled by 1/2 or 1/4 where
// it is used: exact, as a power of two.
void CRealFft::transform(const double* frame, const double* window, std::complex<double>* spectrum)
{
    complexTransform(frame, window);
    for (std::size_t k = 0; k <= half; ++k) {
        const std::size_t mirror = (half - k) % half;
        const Real evenR = re[k % half] + re[mirror];
        const Real evenI = im[k % half] - im[mirror];
        const Real oddR = im[k % half] + im[mirror];
        const Real oddI = re[mirror] - re[k % half];
        const Real yr = evenR + (splitCos[k] * oddR + splitSin[k] * oddI);
        const Real yi = evenI + (splitCos[k] * oddI - splitSin[k] * oddR);
        spectrum[k] = std::complex<double>(0.5 * static_cast<double>(yr), 0.5 * static_cast<double>(yi));
    }
}

void CRealFft::power(const double* frame, const double* window, Real* power)
{
    complexTransform(frame, window);
    const Real zr = re[0];
    const Real zi = im[0];
    // k = 0 and k = half both read Z[0] twice.
    const Real dc = (zr + zr) + (zi + zi);
    const Real nyquist = (zr + zr) - (zi + zi);
    power[0] = squaredMagnitude(dc, Real{0});
    for (std::size_t k = 1; k < half; ++k) {
        const std::size_t mirror = half - k;
        const Real evenR = re[k] + re[mirror];
        const Real evenI = im[k] - im[mirror];
        const Real oddR = im[k] + im[mirror];
        const Real oddI = re[mirror] - re[k];
        const Real yr = evenR + (splitCos[k] * oddR + splitSin[k] * oddI);
        const Real yi = evenI + (splitCos[k] * oddI - splitSin[k] * oddR);
        power[k] = squaredMagnitude(yr, yi);
    }
    power[half] = squaredMagnitude(nyquist, Real{0});
}

void CRealFft::complexTransforms(const double* signal, const std::size_t* firsts, const double* window)
{
    Lanes* const zr = lanesRe.data();
    Lanes* const zi = lanesIm.data();
    const double* const frames[LANES] = {
        signal + firsts[0], signal + firsts[1], signal + firsts[2], signal + firsts[3]};
    for (std::size_t p = 0; p < half; p += 4) {
        Lanes xr[4];
        Lanes xi[4];
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t u = 2 * reversed[p + q];
            windowedPair(frames, u, window, xr[q], xi[q]);
        }
        laneFirstStages(xr, xi, zr + p, zi + p);
    }
    // The stages as complexTransform has them, with the blocks' loop inside the twiddles'
    // so that each twiddle is broadcast once: a butterfly reads and writes its own points
    // alone, so the order of a stage's butterflies changes no result.
    std::size_t len = 8;
    for (; 2 * len <= half; len *= 4) {
        const std::size_t step = len / 2;
        const Real* firstR = stageCos.data() + twiddleOffset(len);
        const Real* firstI = stageSin.data() + twiddleOffset(len);
        const Real* secondR = stageCos.data() + twiddleOffset(2 * len);
        const Real* secondI = stageSin.data() + twiddleOffset(2 * len);
        for (std::size_t j = 0; j < step; ++j) {
            const Lanes w1r = broadcast(firstR[j]);
            const Lanes w1i = broadcast(firstI[j]);
            const Lanes w2r = broadcast(secondR[j]);
            const Lanes w2i = broadcast(secondI[j]);
            for (std::size_t start = j; start < half; start += 2 * len) {
                laneFusedButterflies(zr + start, zi + start, step, w1r, w1i, w2r, w2i);
            }
        }
    }
    if (len <= half) {
        const std::size_t step = len / 2;
        const Real* wr = stageCos.data() + twiddleOffset(len);
        const Real* wi = stageSin.data() + twiddleOffset(len);
        for (std::size_t j = 0; j < step; ++j) {
            const Lanes w1r = broadcast(wr[j]);
            const Lanes w1i = broadcast(wi[j]);
            for (std::size_t a = j; a < half; a += len) {
                laneButterflies(zr[a], zi[a], zr[a + step], zi[a + step], w1r, w1i);
            }
        }
    }
}

void CRealFft::bandPowers(const double* signal, const std::size_t* firsts, const double* window, const int* bandStarts,
    std::size_t bands, Lanes* sums)
{
    complexTransforms(signal, firsts, window);
    const Lanes* zr = lanesRe.data();
    const Lanes* zi = lanesIm.data();
    const Lanes none{};
    for (std::size_t band = 0; band < bands; ++band) {
        const std::size_t start = static_cast<std::size_t>(bandStarts[band]);
        const std::size_t end = static_cast<std::size_t>(bandStarts[band + 1]);
        Lanes sum{};
        if (start == 0) {
            sum += squaredMagnitude((zr[0] + zr[0]) + (zi[0] + zi[0]), none);
        }
        const std::size_t inner = std::min(end, half);
        for (std::size_t k = std::max(start, std::size_t{1}); k < inner; ++k) {
            sum += splitPower(zr[k], zi[k], zr[half - k], zi[half - k], splitCosLanes[k], splitSinLanes[k]);
        }
        if (end > half) {
            sum += squaredMagnitude((zr[0] + zr[0]) - (zi[0] + zi[0]), none);
        }
        sums[band] = sum;
    }
}

} // namespace dslmatch
