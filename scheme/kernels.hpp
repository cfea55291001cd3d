// The scheme's hot kernels, and the orchestration that depends on them, as one
// table per kernel set (filled in scheme/kernels.cpp, the one place that names
// a set's implementations). Every entry gives exactly the integers of the
// portable entry for the inputs the scheme produces; callers reach the set in
// force through kernels<P>() and never name a set.
#pragma once

#include <array>
#include <cstdint>

#include "dispatch/kernel_path.h"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan {

template <class P>
struct poly;
template <class P>
struct ntt_poly;
template <class P>
struct y_streams;

template <class P>
struct ring_kernels {
  // ntt / nttinv of scheme/poly.hpp over the table w.
  void (*ntt)(int64_t *a, const int64_t *w);
  void (*nttinv)(int64_t *a, const int64_t *w);
  // poly_pointwise, poly_add, poly_sub; result may alias an operand.
  void (*pointwise)(int64_t *result, const int64_t *x, const int64_t *y);
  // nttinv(result, w) of pointwise(result, x, y): poly_mul, fused where the
  // set's first inverse level can form the products as it reads them.
  void (*pointwise_nttinv)(int64_t *result, const int64_t *x, const int64_t *y, const int64_t *w);
  void (*add)(int64_t *result, const int64_t *x, const int64_t *y);
  void (*sub)(int64_t *result, const int64_t *x, const int64_t *y);
  // f * c for small in -128 .. 127, and for wide below 2^31 then through
  // barr_reduce; signs +-1, positions distinct in 0 .. n-1.
  void (*sparse_mul_small)(int64_t *prod, const int8_t *small, const int32_t *positions, const int16_t *signs);
  void (*sparse_mul_wide)(int64_t *prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs);
  // w = barr_reduce(w - sparse_mul_wide(wide)): verification's a_i z - t_i c
  // in one pass over w.
  void (*sub_sparse_mul_wide)(int64_t *w, const uint32_t *wide, const int32_t *positions, const int16_t *signs);
  // rounded[j] = round_coefficient of sub_sparse_mul_wide's w[j] for j < n,
  // w's storage left in any state: verification rounds each a_i z - t_i c
  // as it is formed, and keeps none of them.
  void (*sub_sparse_mul_wide_round)(uint8_t *rounded, int64_t *w, const uint32_t *wide, const int32_t *positions,
                                    const int16_t *signs);
  // out[j] = round_coefficient(v[j]) for j < count (count a multiple of 32).
  void (*round_coefficients)(uint8_t *out, const int64_t *v, int count);
  // sample_y's unpacking of 3n bytes; buf must have 3n + 8 readable bytes.
  void (*unpack_y)(int64_t *y, const uint8_t *buf);
  // The signing tests (scheme/bounds.hpp).
  bool (*z_within_bound)(const int64_t *z);
  bool (*w_within_bounds)(const int64_t *w);
  // Sum of the h largest absolute values of c, |c[j]| <= 255.
  int32_t (*largest_sum)(const int64_t *c);
  // unpack_public_key's t and unpack_signature's z (the packed data must be
  // followed by the seed or the digest: the last fields may be read widely).
  void (*unpack_t)(uint32_t *t, const uint8_t *pk);
  void (*unpack_z)(int64_t *z, const uint8_t *sig);
  // Whether every field of t in pk (followed by the seed) is below q.
  bool (*t_reduced)(const uint8_t *pk);
  // sample_gauss_poly with the customisation value of its first block.
  void (*sample_gauss_poly)(int64_t *x, const uint8_t seed[32], uint16_t custom);

  // Orchestration: how the streams are scheduled where a 4-way Keccak makes
  // independent streams nearly free. Outputs are the same on every set.
  void (*poly_uniform)(std::array<ntt_poly<P>, P::k> &a, const uint8_t seed[32]);
  // poly_uniform of seeds[j] into *a[j] for j < count (1 .. keys_at_once):
  // the keys' streams side by side where a 4-way or 8-way Keccak makes that
  // cheaper.
  void (*poly_uniform_many)(std::array<ntt_poly<P>, P::k> *const a[], const uint8_t *const seeds[], int count);
  // Keys verify_batch expands together, and items it hashes together, at
  // most (4, or 8 where the 8-way Keccak costs less than two 4-way ones).
  int keys_at_once;
  // poly_uniform of seed_a, and into streams the y streams of seed for the
  // first attempts where that is cheaper together (or none).
  void (*poly_uniform_and_y)(std::array<ntt_poly<P>, P::k> &a, const uint8_t seed_a[32], y_streams<P> &streams,
                             const uint8_t seed[32]);
  // y = the sample_y stream of nonce; streams may hold streams squeezed
  // ahead for the following nonces (nonces come in increasing order).
  void (*draw_y)(int64_t *y, y_streams<P> &streams, const uint8_t seed[32], int32_t nonce);
  // Key generation's secret polynomials e_1 .. e_k and s from the k + 1 seed
  // slices (each redrawn under the next nonce until the key check accepts
  // it), and poly_uniform of seed_a into a.
  void (*keygen_polys)(std::array<poly<P>, P::k> &e, poly<P> &s, std::array<ntt_poly<P>, P::k> &a,
                       const uint8_t *slices, const uint8_t seed_a[32]);
};

template <class P>
const ring_kernels<P> &ring_kernels_for(kernel_path p);

extern template const ring_kernels<P1> &ring_kernels_for<P1>(kernel_path);
extern template const ring_kernels<P3> &ring_kernels_for<P3>(kernel_path);

// The set in force.
template <class P>
inline const ring_kernels<P> &kernels() {
  return ring_kernels_for<P>(detail::active_path());
}

}  // namespace vorlan
