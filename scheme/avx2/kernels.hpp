// AVX2 versions of the scheme's hot loops, each with exactly the integers of
// the portable code it replaces for the inputs the scheme produces. Defined in
// scheme/avx2/*.cpp, the only units built with -mavx2 -mbmi2, and built only
// for an x86-64 target; reached only through the table of scheme/kernels.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "scheme/lanes/entry_points.hpp"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan::avx2 {

// ntt<P> / nttinv<P> of scheme/poly.hpp.
template <class P>
void ntt(int64_t *a, const int64_t *w);
template <class P>
void nttinv(int64_t *a, const int64_t *w);

// poly_pointwise<P>, poly_add<P>, poly_sub<P>; result may alias an operand.
template <class P>
void pointwise(int64_t *result, const int64_t *x, const int64_t *y);
template <class P>
void add(int64_t *result, const int64_t *x, const int64_t *y);
template <class P>
void sub(int64_t *result, const int64_t *x, const int64_t *y);

// sparse_mul_small<P> (small in -128 .. 127) and sparse_mul_wide<P> (wide
// below 2^31), signs +-1, positions distinct in 0 .. n-1.
template <class P>
void sparse_mul_small(int64_t *prod, const int8_t *small, const int32_t *positions, const int16_t *signs);
template <class P>
void sparse_mul_wide(int64_t *prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs);
// w = barr_reduce(w - sparse_mul_wide(wide)), in one pass.
template <class P>
void sub_sparse_mul_wide(int64_t *w, const uint32_t *wide, const int32_t *positions, const int16_t *signs);

// out[j] = round_coefficient<P>(v[j]) for j < count (count a multiple of 32).
template <class P>
void round_coefficients(uint8_t *out, const int64_t *v, int count);

// sample_y's unpacking of 3n bytes; buf must have 3n + 8 readable bytes.
template <class P>
void unpack_y(int64_t *y, const uint8_t *buf);

// The signing tests: every |z[j]| <= B - L_S; every centred w[j] and its low
// part strictly within the bounds.
template <class P>
bool z_within_bound(const int64_t *z);
template <class P>
bool w_within_bounds(const int64_t *w);

// poly_uniform's acceptance over whole 16-byte groups of buf[0 .. bytes)
// (bytes a multiple of 32): each 32-bit word whose low q_log bits v are below
// q appends reduce(v * uniform_scale) at a[i], in order, up to a[kn - 1].
// Returns the new i.
template <class P>
int uniform_accept(int64_t *a, int i, const uint8_t *buf, int bytes);

// unpack_public_key's t: k n fields of q_log bits from pk (which must hold
// the 32-byte seed after them: the last fields are read with 8-byte loads).
template <class P>
void unpack_t(uint32_t *t, const uint8_t *pk);
// public_key_reduced<P>: every such field below q (the same loads).
template <class P>
bool t_reduced(const uint8_t *pk);

// unpack_signature's z: n fields of z_bits bits, sign-extended (sig must hold
// the digest after them).
template <class P>
void unpack_z(int64_t *z, const uint8_t *sig);

// The sampler, blocks squeezed four at a time and run in two groups of four
// ymm lanes (scheme/avx2/sample_avx2.cpp): sample_gauss_poly and
// sample_secrets as scheme/lanes/entry_points.hpp describes them.
struct ymm_lanes;
template <class P>
inline constexpr auto sample_gauss_poly = &lanes::entry_points<P, ymm_lanes>::sample_gauss_poly;
template <class P>
inline constexpr auto sample_secrets = &lanes::entry_points<P, ymm_lanes>::sample_secrets;

// Sum of the h largest absolute values of c, for |c[j]| <= 255 (sampler
// output lies in -149 .. 149).
template <class P>
int32_t largest_sum(const int64_t *c);

#define VORLAN_AVX2_DECLARE(P)                                                                                \
  extern template void ntt<P>(int64_t *, const int64_t *);                                                    \
  extern template void nttinv<P>(int64_t *, const int64_t *);                                                 \
  extern template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);                             \
  extern template void add<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  extern template void sub<P>(int64_t *, const int64_t *, const int64_t *);                                   \
  extern template void sparse_mul_small<P>(int64_t *, const int8_t *, const int32_t *, const int16_t *);      \
  extern template void sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *);     \
  extern template void sub_sparse_mul_wide<P>(int64_t *, const uint32_t *, const int32_t *, const int16_t *); \
  extern template void round_coefficients<P>(uint8_t *, const int64_t *, int);                                \
  extern template void unpack_y<P>(int64_t *, const uint8_t *);                                               \
  extern template bool z_within_bound<P>(const int64_t *);                                                    \
  extern template bool w_within_bounds<P>(const int64_t *);                                                   \
  extern template int32_t largest_sum<P>(const int64_t *);                                                    \
  extern template int uniform_accept<P>(int64_t *, int, const uint8_t *, int);                                \
  extern template void unpack_t<P>(uint32_t *, const uint8_t *);                                              \
  extern template bool t_reduced<P>(const uint8_t *);                                                         \
  extern template void unpack_z<P>(int64_t *, const uint8_t *);
VORLAN_AVX2_DECLARE(P1)
VORLAN_AVX2_DECLARE(P3)
#undef VORLAN_AVX2_DECLARE

}  // namespace vorlan::avx2
