#include "match/real_fft.h"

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

// |Y / 2|^2 of Y = re + i im, in double: a float's square is exact in a double, and the
// quarter is a power of two, so it is what std::norm of the halved value gives.
double squared(Real re, Real im)
{
    const double r = static_cast<double>(re);
    const double i = static_cast<double>(im);
    return 0.25 * (r * r + i * i);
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
    : n(size), half(size / 2), reversed(half), splitCos(half + 1), splitSin(half + 1), re(half), im(half)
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

void CRealFft::power(const double* frame, const double* window, double* power)
{
    complexTransform(frame, window);
    const Real zr = re[0];
    const Real zi = im[0];
    // k = 0 and k = half both read Z[0] twice.
    const Real dc = (zr + zr) + (zi + zi);
    const Real nyquist = (zr + zr) - (zi + zi);
    power[0] = squared(dc, 0);
    for (std::size_t k = 1; k < half; ++k) {
        const std::size_t mirror = half - k;
        const Real evenR = re[k] + re[mirror];
        const Real evenI = im[k] - im[mirror];
        const Real oddR = im[k] + im[mirror];
        const Real oddI = re[mirror] - re[k];
        const Real yr = evenR + (splitCos[k] * oddR + splitSin[k] * oddI);
        const Real yi = evenI + (splitCos[k] * oddI - splitSin[k] * oddR);
        power[k] = squared(yr, yi);
    }
    power[half] = squared(nyquist, 0);
}

} // namespace dslmatch
