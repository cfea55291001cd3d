// NEON versions of the transforms and the pointwise product, each with exactly
// the integers of the portable code of scheme/poly.hpp for the inputs the
// scheme produces. Defined in scheme/neon/poly_neon.cpp, built only for an
// aarch64 target; reached only through the table of scheme/kernels.cpp.
#pragma once

#include <cstdint>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan::neon {

// ntt<P> / nttinv<P> over a table of twiddles in [0, 2^31).
template <class P>
void ntt(int64_t *a, const int64_t *w);
template <class P>
void nttinv(int64_t *a, const int64_t *w);

// poly_pointwise<P>; result may alias an operand.
template <class P>
void pointwise(int64_t *result, const int64_t *x, const int64_t *y);

#define VORLAN_NEON_DECLARE(P)                                \
  extern template void ntt<P>(int64_t *, const int64_t *);    \
  extern template void nttinv<P>(int64_t *, const int64_t *); \
  extern template void pointwise<P>(int64_t *, const int64_t *, const int64_t *);
VORLAN_NEON_DECLARE(P1)
VORLAN_NEON_DECLARE(P3)
#undef VORLAN_NEON_DECLARE

}  // namespace vorlan::neon
