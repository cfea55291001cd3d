// AVX-512 versions of the scheme's hot loops, each with exactly the integers
// of the portable code it replaces for the inputs the scheme produces (and so
// of the AVX2 kernel it supersedes). Defined in the two scheme units built
// with -mavx512f -mavx512vl -mavx512bw -mavx512dq: the ring kernels in
// scheme/avx512/poly_avx512.cpp, the sampler in scheme/avx512/sample_avx512.cpp
// (which has the AVX2 set's flags too, for the sequential steps it shares with
// the AVX2 unit); reached only through the tables of scheme/kernels.cpp. The
// contracts are those of the same names in scheme/avx2/kernels.hpp. The set
// runs its own largest-sum count (opmask population counts); only the small
// sparse product, whose 16-bit lanes gain nothing on zmm over ymm, stays the
// AVX2 one.
#pragma once

#include <array>
#include <cstdint>

#include "scheme/lanes/entry_points.hpp"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan::avx512 {

template <class P>
void ntt(int64_t *a, const int64_t *w);
template <class P>
void nttinv(int64_t *a, const int64_t *w);
template <class P>
void pointwise(int64_t *result, const int64_t *x, const int64_t *y);
// nttinv(result, w) of pointwise(result, x, y) in one pass less.
template <class P>
void pointwise_nttinv(int64_t *result, const int64_t *x, const int64_t *y, const int64_t *w);
template <class P>
void add(int64_t *result, const int64_t *x, const int64_t *y);
template <class P>
void sub(int64_t *result, const int64_t *x, const int64_t *y);
template <class P>
void sparse_mul_wide(int64_t *prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs);
template <class P>
void sub_sparse_mul_wide(int64_t *w, const uint32_t *wide, const int32_t *positions, const int16_t *signs);
template <class P>
void sub_sparse_mul_wide_round(uint8_t *rounded, int64_t *w, const uint32_t *wide, const int32_t *positions,
                               const int16_t *signs);
template <class P>
void round_coefficients(uint8_t *out, const int64_t *v, int count);
template <class P>
void unpack_y(int64_t *y, const uint8_t *buf);
template <class P>
bool z_within_bound(const int64_t *z);
template <class P>
bool w_within_bounds(const int64_t *w);
template <class P>
int32_t largest_sum(const int64_t *c);
template <class P>
int uniform_accept(int64_t *a, int i, const uint8_t *buf, int bytes);
// Unlike the AVX2 forms these read no byte past the packed fields.
template <class P>
void unpack_t(uint32_t *t, const uint8_t *pk);
// public_key_reduced<P>: every field of t below q.
template <class P>
bool t_reduced(const uint8_t *pk);
template <class P>
void unpack_z(int64_t *z, const uint8_t *sig);

// The sampler with eight blocks in zmm lanes (scheme/avx512/sample_avx512.cpp):
// sample_gauss_poly and sample_secrets as scheme/lanes/entry_points.hpp
// describes them.
struct zmm_lanes;
template <class P>
inline constexpr auto sample_gauss_poly = &lanes::entry_points<P, zmm_lanes>::sample_gauss_poly;
template <class P>
inline constexpr auto sample_secrets = &lanes::entry_points<P, zmm_lanes>::sample_secrets;

#define VORLAN_AVX512_DECLARE(P)                                                                              \
  extern template void ntt<P>(int64_t *, const int64_t *);                                                    \
  extern template void nttinv<P>(int64_t *, const int64_t *);                                                 \
  extern template void pointwise_nttinv<P>(int64_t *, const int64_t *, const int64_t *, const int64_t *);     \
  extern template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);                             \
  extern template void add<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  extern template void sub<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  extern template void sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *);     \
  extern template void sub_sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *); \
  extern template void sub_sparse_mul_wide_round<P>(uint8_t *, int64_t *, const uint32_t *, const int32_t *,  \
                                                    const int16_t *);                                         \
  extern template void round_coefficients<P>(uint8_t *, const int64_t *, int);                                \
  extern template void unpack_y<P>(int64_t *, const uint8_t *);                                               \
  extern template bool z_within_bound<P>(const int64_t *);                                                    \
  extern template bool w_within_bounds<P>(const int64_t *);                                                   \
  extern template int32_t largest_sum<P>(const int64_t *);                                                    \
  extern template int uniform_accept<P>(int64_t *, int, const uint8_t *, int);                                \
  extern template void unpack_t<P>(uint32_t *, const uint8_t *);                                              \
  extern template bool t_reduced<P>(const uint8_t *);                                                         \
  extern template void unpack_z<P>(int64_t *, const uint8_t *);
VORLAN_AVX512_DECLARE(P1)
VORLAN_AVX512_DECLARE(P3)
#undef VORLAN_AVX512_DECLARE

}  // namespace vorlan::avx512
