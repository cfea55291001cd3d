// The scheme's hot kernels as one table per kernel set, and how each set
// schedules the streams beside them as a second table; both filled in
// scheme/kernels.cpp, the one place that names a set's implementations.
// Every entry gives exactly the integers of the portable entry for the inputs
// the scheme produces; callers reach the set in force through kernels<P>()
// and schedules<P>() and never name a set.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "dispatch/kernel_set.h"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan {

template <class P>
struct poly;
template <class P>
struct ntt_poly;
template <class P>
struct y_streams;

// A polynomial's n coefficients by address, with its domain in the type: T is
// poly<P> (normal form) or ntt_poly<P> (transform domain), const for an
// input. An object of T converts implicitly; bare storage only by name, where
// a caller reuses one polynomial's storage for the other domain.
template <class T>
class poly_ref {
 public:
  using coefficient = std::conditional_t<std::is_const_v<T>, const int64_t, int64_t>;
  poly_ref(T &x) : c_(x.c) {}  // NOLINT(google-explicit-constructor): the typed way in
  template <class U>
  requires std::is_same_v<const U, T> poly_ref(poly_ref<U> x)
      : c_(x.data()) {}  // NOLINT(google-explicit-constructor): adds const only
  explicit poly_ref(coefficient *c) : c_(c) {}
  coefficient *data() const { return c_; }

 private:
  coefficient *c_;
};

// The ring arithmetic of a set. Each entry states the inputs it is exact for
// (what the scheme gives it) and the representative it returns; a result may
// be the storage of an operand wherever both have its type.
template <class P>
struct ring_kernels {
  using normal = poly_ref<poly<P>>;
  using normal_in = poly_ref<const poly<P>>;
  using transform = poly_ref<ntt_poly<P>>;
  using transform_in = poly_ref<const ntt_poly<P>>;
  template <class T, std::size_t N>
  using in = std::span<const T, N>;
  using positions = in<int32_t, P::h>;  // of the challenge's h entries, distinct, in 0 .. n-1
  using signs = in<int16_t, P::h>;      // each +-1

  // x_hat = ntt of x (|x[j]| < 2^24: y, s, e and z); x_hat may be x's storage.
  // Vorlan-p-I's sums unreduced (below 2^34), Vorlan-p-III's through barr_reduce.
  void (*ntt)(transform x_hat, normal_in x);
  // x = nttinv of x_hat (in -2^31 .. 2^31 + q - 1, what pointwise returns),
  // without the division by n; x may be x_hat's storage.
  void (*nttinv)(normal x, transform_in x_hat);
  // reduce(x[j] y[j]) for x below 2^31 (public polynomials, below 1.2 q) and
  // |y[j]| <= 2^35: in [x y / 2^32, x y / 2^32 + q).
  void (*pointwise)(transform result, transform_in x, transform_in y);
  // nttinv of pointwise(x, y) (poly_mul), fused where the set's inverse
  // transform can form the products as its first level reads them.
  void (*pointwise_nttinv)(normal result, transform_in x, transform_in y);
  // x + y, unreduced; barr_reduce(x - y), not canonical (at least 0 for
  // x >= y). Coefficient by coefficient: poly_add and poly_sub (scheme/poly.hpp)
  // run them on either domain.
  void (*add)(normal result, normal_in x, normal_in y);
  void (*sub)(normal result, normal_in x, normal_in y);
  // f c exactly for f = small in -128 .. 127: |prod[j]| <= 128 h.
  void (*sparse_mul_small)(normal prod, in<int8_t, P::n> small, positions at, signs sign);
  // f c for f = wide below 2^31, each coefficient then through barr_reduce.
  void (*sparse_mul_wide)(normal prod, in<uint32_t, P::n> wide, positions at, signs sign);
  // w = barr_reduce(w - sparse_mul_wide(wide)) for w below 2^33 in magnitude:
  // verification's a_i z - t_i c in one pass over w.
  void (*sub_sparse_mul_wide)(normal w, in<uint32_t, P::n> wide, positions at, signs sign);
  // rounded[j] = round_coefficient of sub_sparse_mul_wide's w[j], w's storage
  // left in any state: verification rounds each a_i z - t_i c as it is formed.
  void (*sub_sparse_mul_wide_round)(std::span<uint8_t, P::n> rounded, normal w, in<uint32_t, P::n> wide, positions at,
                                    signs sign);
  // out[j] = round_coefficient(v[j]) (v as poly_mul and sub leave it), for
  // as many as v has (a multiple of 32, as out's).
  void (*round_coefficients)(std::span<uint8_t> out, std::span<const int64_t> v);
  // sample_y's unpacking of the 3n bytes of buf (8 more readable after them):
  // y in -B .. B + 1.
  void (*unpack_y)(normal y, in<uint8_t, 3 * P::n + 8> buf);
  // The signing tests (scheme/bounds.hpp): every |z[j]| <= B - L_S; every
  // centred w[j] and its low part strictly within the bounds.
  bool (*z_within_bound)(normal_in z);
  bool (*w_within_bounds)(normal_in w);
  // Sum of the h largest |c[j]|, for |c[j]| <= 255 (sampler output).
  int32_t (*largest_sum)(normal_in c);
  // unpack_public_key's t: k n fields of q_log bits, below 2^q_log (the seed
  // after them lets the last ones be read widely).
  void (*unpack_t)(std::span<uint32_t, P::kn> t, in<uint8_t, P::public_key_bytes> pk);
  // unpack_signature's z, sign-extended: in -2^(z_bits-1) .. 2^(z_bits-1) - 1.
  void (*unpack_z)(normal z, in<uint8_t, P::signature_bytes> sig);
  // Whether every field of t in pk is below q.
  bool (*t_reduced)(in<uint8_t, P::public_key_bytes> pk);
  // sample_gauss_poly with the customisation value of its first block:
  // x[j] in -(10 m + 9) .. 10 m + 9.
  void (*sample_gauss_poly)(normal x, in<uint8_t, 32> seed, uint16_t custom);
};

// Which streams run beside which: where a 4-way Keccak makes independent
// streams nearly free, a set batches them. Outputs are the same on every set.
template <class P>
struct ring_schedules {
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
  // ahead for the following nonces (nonces never decrease: the last one
  // may come again).
  void (*draw_y)(poly_ref<poly<P>> y, y_streams<P> &streams, const uint8_t seed[32], int32_t nonce);
  // How many signing attempts are computed together (1 or 2), their
  // challenge digests side by side in the lanes of a 4-way sponge.
  int attempts_together;
  // How the read-once signing's confirming pass runs its two sponges over
  // the message: one after the other (1) or side by side in two lanes (2).
  int confirm_sponges_together;
  // Key generation's secret polynomials e_1 .. e_k and s from the k + 1 seed
  // slices (each redrawn under the next nonce until the key check accepts
  // it), and poly_uniform of seed_a into a.
  void (*keygen_polys)(std::array<poly<P>, P::k> &e, poly<P> &s, std::array<ntt_poly<P>, P::k> &a,
                       const uint8_t *slices, const uint8_t seed_a[32]);
};

template <class P>
const ring_kernels<P> &ring_kernels_for(kernel_set p);
template <class P>
const ring_schedules<P> &ring_schedules_for(kernel_set p);

extern template const ring_kernels<P1> &ring_kernels_for<P1>(kernel_set);
extern template const ring_kernels<P3> &ring_kernels_for<P3>(kernel_set);
extern template const ring_schedules<P1> &ring_schedules_for<P1>(kernel_set);
extern template const ring_schedules<P3> &ring_schedules_for<P3>(kernel_set);

// The set in force.
template <class P>
inline const ring_kernels<P> &kernels() {
  return ring_kernels_for<P>(detail::active_set());
}
template <class P>
inline const ring_schedules<P> &schedules() {
  return ring_schedules_for<P>(detail::active_set());
}

// The table's form of a kernel written over bare storage: typed_from<f>
// converts to any entry whose arguments' storage f takes in their order, and
// the entry passes each argument's storage on (a tail jump to f).
namespace typed {

template <class T>
inline constexpr bool is_view = false;
template <class T>
inline constexpr bool is_view<poly_ref<T>> = true;
template <class T, std::size_t N>
inline constexpr bool is_view<std::span<T, N>> = true;

// A view's storage; any other argument as it is.
template <class T>
inline decltype(auto) bare(T &x) {
  if constexpr (is_view<std::remove_cv_t<T>>) {
    return x.data();
  } else {
    return (x);
  }
}

template <auto f, class Entry>
struct kernel;
template <auto f, class R, class... A>
struct kernel<f, R (*)(A...)> {
  static R call(A... a) { return f(typed::bare(a)...); }
};

template <auto f>
struct from {
  template <class R, class... A>
  using entry = R (*)(A...);
  template <class R, class... A>
  constexpr operator entry<R, A...>() const {  // NOLINT(google-explicit-constructor): fills a table entry
    return &kernel<f, entry<R, A...>>::call;
  }
};

}  // namespace typed

template <auto f>
inline constexpr typed::from<f> typed_from{};

}  // namespace vorlan
