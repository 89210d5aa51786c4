#include "angdist/angle_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <immintrin.h>

namespace velmorin {

namespace {

// Each namespace defines D, lanes of double, with single(x), every lane rounded to single
// precision (the scalar sums' rounding of a stored value), load(p), as many floats widened,
// store(p, x), x rounded and stored as floats, splat(x), and madd(a, b, c) = a b + c. The
// build never contracts a product into a sum (-ffp-contract=off); madd is the one place that
// fuses them, where the product is exact.
// SSE2 is part of every x86-64 processor.
namespace sse2 {
typedef __m128d D;
inline D single(D x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
inline D load(const float* p) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); }
inline void store(float* p, D x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(x))); }
inline D load(const double* p) { return _mm_loadu_pd(p); }
inline void store(double* p, D x) { _mm_storeu_pd(p, x); }
inline D splat(double x) { return _mm_set1_pd(x); }
inline D madd(D a, D b, D c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
#include "angdist/angle_kernel_lanes.inc"
}  // namespace sse2

// AVX2 with FMA3, which every AVX2 processor but a few early ones has: a b + c in one rounding,
// and with a and b single-precision values that is the same double as the product and the sum.
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
typedef __m256d D;
inline D single(D x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
inline D load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline void store(float* p, D x) { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }
inline D load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, D x) { _mm256_storeu_pd(p, x); }
inline D splat(double x) { return _mm256_set1_pd(x); }
inline D madd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
#include "angdist/angle_kernel_lanes.inc"
}  // namespace avx2
#pragma GCC pop_options

}  // namespace

AngleKernel chooseAngleKernel() {
    AngleKernel best = AngleKernel::sse2;
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) best = AngleKernel::avx2;
#endif
    const char* env = std::getenv("VELMORIN_KERNEL");
    if (env == nullptr) return best;
    const std::string_view want(env);
    if (want == "scalar") return AngleKernel::scalar;
    if (want == "sse2") return AngleKernel::sse2;
    return best;
}

const char* angleKernelName(AngleKernel k) {
    switch (k) {
        case AngleKernel::scalar: return "scalar";
        case AngleKernel::sse2: return "sse2";
        case AngleKernel::avx2: return "avx2";
    }
    return "?";
}

void sumAngleBlocks(AngleKernel k, const AngleSums& s, const double* B, int wavenumbers, const float* D,
                    int first, int last, double* const* sum, bool wide) {
    switch (k) {
        case AngleKernel::avx2: avx2::blocks(s, B, wavenumbers, D, first, last, sum, wide); return;
        case AngleKernel::sse2: sse2::blocks(s, B, wavenumbers, D, first, last, sum, wide); return;
        case AngleKernel::scalar: break;  // the engine's own angle loop
    }
}

}  // namespace velmorin
