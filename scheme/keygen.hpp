// The polynomials of key generation: the secret e_1 .. e_k and s, and the
// public a, which the kernel sets may schedule together (scheme/kernels.cpp).
#pragma once

#include <cstdint>

#include "scheme/ct.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/sign.hpp"

namespace vorlan {

// e_1 .. e_k, then s, each drawn from its 32-byte slice of slices by
// draw(x, slice, nonce), until the key check accepts it. The nonce is shared
// by every draw, rejected ones included. The retries depend on the secret
// sample by design (rejection of keys); the decision is declared.
template <class P, class Draw>
void sample_secret_polys(poly_k<P> &e, poly<P> &s, const uint8_t *slices, Draw &&draw) {
  int32_t nonce = 0;
  for (int i = 0; i < P::k; ++i) {
    do {
      draw(e[i].c, slices + 32 * i, ++nonce);
    } while (!declassified(check_largest_sum<P>(e[i].c, P::L_E)));
  }
  do {
    draw(s.c, slices + 32 * P::k, ++nonce);
  } while (!declassified(check_largest_sum<P>(s.c, P::L_S)));
}

namespace portable {

// One sampler call after another, then the public polynomials.
template <class P>
void keygen_polys(poly_k<P> &e, poly<P> &s, ntt_poly_k<P> &a, const uint8_t *slices, const uint8_t seed_a[32]) {
  sample_secret_polys<P>(e, s, slices, [](int64_t *x, const uint8_t *seed, int32_t nonce) {
    vorlan::sample_gauss_poly<P>(x, seed, nonce);
  });
  vorlan::poly_uniform<P>(a, seed_a);
}

}  // namespace portable

}  // namespace vorlan
