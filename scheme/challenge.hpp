// The challenge: rounding and hashing of the ring products with the message,
// and multiplication by the sparse challenge polynomial.
#pragma once

#include <cstdint>
#include <span>

#include "scheme/hash.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/sign.hpp"
#include "sha3/keccak4x.h"
#include "common/wipe.hpp"

namespace vorlan {

// Centres x once (x > (q-1)/2 becomes x - q), branch-free.
template <class P>
inline int64_t centre(int64_t x) {
  return x - (((P::q_half - x) >> 63) & P::q);
}

// Low part of x in (-2^(d-1), 2^(d-1)], branch-free.
template <class P>
inline int64_t low_part(int64_t x) {
  constexpr int64_t step = int64_t{1} << P::d;
  const int64_t r = x & (step - 1);
  return r - (((P::half_step - r) >> 63) & step);
}

// The rounded byte of one coefficient: the low 8 bits of its centred high part.
template <class P>
inline uint8_t round_coefficient(int64_t x) {
  const int64_t c = centre<P>(x);
  return static_cast<uint8_t>((c - low_part<P>(c)) >> P::d);
}

namespace portable {

// out[j] = round_coefficient(v[j]) for j < count.
template <class P>
void round_coefficients(uint8_t *out, const int64_t *v, int count) {
  for (int j = 0; j < count; ++j) out[j] = round_coefficient<P>(v[j]);
}

}  // namespace portable

// The table's entry for a rounding kernel that takes the count.
template <class P, void (*f)(uint8_t *, const int64_t *, int)>
void round_coefficients_counted(std::span<uint8_t> out, std::span<const int64_t> v) {
  f(out.data(), v.data(), static_cast<int>(v.size()));
}

// rounded[i n + j] = round_coefficient(v_i[j]) for the k polynomials of v.
template <class P>
void round_polys(uint8_t *rounded, const poly<P> *v) {
  const ring_kernels<P> &k = kernels<P>();
  for (int i = 0; i < P::k; ++i)
    k.round_coefficients(std::span<uint8_t>(rounded + i * P::n, P::n), std::span<const int64_t>(v[i].c));
}

// digest = first 32 bytes of SHAKE(rounded v_1 .. v_k || m). The message is
// absorbed where it lies: nothing message-sized is built.
template <class P>
void hash_vm(uint8_t digest[32], const poly<P> *v, const uint8_t *m, uint64_t mlen) {
  uint8_t rounded[P::kn];
  const scoped_wipe wipe_rounded(rounded);  // the high bits of a_i y in a rejected attempt
  round_polys<P>(rounded, v);
  const keccak_piece pieces[2] = {{rounded, sizeof rounded}, {m, mlen}};
  shake_pieces<P>(digest, 32, pieces, 2);
}

// hash_vm of two signing attempts' v over the same message, their sponges
// side by side in two lanes of the 4-way permutation.
template <class P>
void hash_vm_pair(uint8_t digests[2][32], const poly<P> *const v[2], const uint8_t *m, uint64_t mlen) {
  uint8_t rounded[2][P::kn];
  const scoped_wipe wipe_rounded(rounded);  // the high bits of a_i y of attempts that may be rejected
  keccak_pair pair;
  const scoped_wipe wipe_pair(pair);
  round_polys<P>(rounded[0], v[0]);
  round_polys<P>(rounded[1], v[1]);
  const keccak_stream empty{};
  keccak_pair_init(pair, empty, empty);
  keccak_pair_absorb_each(pair, hash_rate<P>, rounded[0], rounded[1], P::kn);
  keccak_pair_absorb(pair, hash_rate<P>, m, mlen);
  keccak_pair_shake_out(pair, hash_rate<P>, digests[0], digests[1], 32);
}

// hash_vm in three steps, for a message that comes in pieces: the rounded
// bytes first, then the message as it comes, then the digest.
template <class P>
void hash_rounded_begin(keccak_stream &st, const uint8_t rounded[P::kn]) {
  st = keccak_stream{};
  keccak_absorb_more(st, hash_rate<P>, rounded, P::kn);
}
template <class P>
void hash_message_more(keccak_stream &st, const uint8_t *chunk, size_t len) {
  keccak_absorb_more(st, hash_rate<P>, chunk, len);
}
template <class P>
void hash_rounded_end(uint8_t digest[32], keccak_stream &st) {
  keccak_absorb_end(st, hash_rate<P>, 0x1F);
  shake_stream_squeeze(digest, 32, st, hash_rate<P>);
}

// hash_vm over the rounded bytes of v_1 .. v_k and a message read from
// source; false (digest unset) if the source failed. Only public values pass
// through here (verification).
template <class P>
bool hash_rounded_source(uint8_t digest[32], const uint8_t rounded[P::kn], const message_source &source) {
  keccak_stream st;
  const scoped_wipe wipe_st(st);  // every sponge state is cleared, as the one-shot calls do
  hash_rounded_begin<P>(st, rounded);
  while (true) {
    const uint8_t *chunk = nullptr;
    size_t len = 0;
    if (source.next(source.context, &chunk, &len) != 0) return false;
    if (len == 0) break;
    hash_message_more<P>(st, chunk, len);
  }
  hash_rounded_end<P>(digest, st);
  return true;
}

// hash_rounded_source of v's rounded bytes.
template <class P>
bool hash_vm_source(uint8_t digest[32], const poly<P> *v, const message_source &source) {
  uint8_t rounded[P::kn];
  round_polys<P>(rounded, v);
  return hash_rounded_source<P>(digest, rounded, source);
}

// prod = f * c in Z[x]/(x^n + 1), c given by its h positions and signs.
template <class P, class T>
void sparse_mul(int64_t *prod, const T *f, const int32_t *positions, const int16_t *signs) {
  for (int j = 0; j < P::n; ++j) prod[j] = 0;
  for (int i = 0; i < P::h; ++i) {
    const int p = positions[i];
    const int32_t g = signs[i];
    for (int j = 0; j < p; ++j) prod[j] -= static_cast<int64_t>(g * static_cast<int32_t>(f[j + P::n - p]));
    for (int j = p; j < P::n; ++j) prod[j] += static_cast<int64_t>(g * static_cast<int32_t>(f[j - p]));
  }
}

namespace portable {

template <class P>
void sparse_mul_small(int64_t *prod, const int8_t *small, const int32_t *positions, const int16_t *signs) {
  sparse_mul<P>(prod, small, positions, signs);
}

template <class P>
void sparse_mul_wide(int64_t *prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  sparse_mul<P>(prod, wide, positions, signs);
  for (int j = 0; j < P::n; ++j) prod[j] = barr_reduce<P>(prod[j]);
}

template <class P>
void sub_sparse_mul_wide(int64_t *w, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  int64_t prod[P::n];
  sparse_mul_wide<P>(prod, wide, positions, signs);
  sub<P>(w, w, prod);
}

}  // namespace portable

// A set's sub_sparse_mul_wide_round in two passes, for the sets that do not
// fuse them.
template <class P, void (*sub_product)(int64_t *, const uint32_t *, const int32_t *, const int16_t *),
          void (*round)(uint8_t *, const int64_t *, int)>
void sub_sparse_mul_wide_then_round(std::span<uint8_t, P::n> rounded, poly_ref<poly<P>> w,
                                    std::span<const uint32_t, P::n> wide, std::span<const int32_t, P::h> positions,
                                    std::span<const int16_t, P::h> signs) {
  sub_product(w.data(), wide.data(), positions.data(), signs.data());
  round(rounded.data(), w.data(), P::n);
}

// The challenge's positions and signs as the table takes them.
template <class P>
std::span<const int32_t, P::h> challenge_positions(const int32_t *positions) {
  return std::span<const int32_t, P::h>(positions, P::h);
}
template <class P>
std::span<const int16_t, P::h> challenge_signs(const int16_t *signs) {
  return std::span<const int16_t, P::h>(signs, P::h);
}

// Exact product of a secret polynomial (signed bytes) and c; |result| <= 128 h.
template <class P>
void sparse_mul_small(poly<P> &prod, const int8_t *small, const int32_t *positions, const int16_t *signs) {
  kernels<P>().sparse_mul_small(prod, std::span<const int8_t, P::n>(small, P::n), challenge_positions<P>(positions),
                                challenge_signs<P>(signs));
}

// Product of a public polynomial (values below 2^31) and c, each coefficient
// then through barr_reduce.
template <class P>
void sparse_mul_wide(poly<P> &prod, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  kernels<P>().sparse_mul_wide(prod, std::span<const uint32_t, P::n>(wide, P::n), challenge_positions<P>(positions),
                               challenge_signs<P>(signs));
}

// w = barr_reduce(w - the product of wide and c): poly_sub of sparse_mul_wide
// in one pass.
template <class P>
void sub_sparse_mul_wide(poly<P> &w, const uint32_t *wide, const int32_t *positions, const int16_t *signs) {
  kernels<P>().sub_sparse_mul_wide(w, std::span<const uint32_t, P::n>(wide, P::n), challenge_positions<P>(positions),
                                   challenge_signs<P>(signs));
}

// The rounded bytes of w = a z - t c, what verification's challenge hash
// takes before the message, for the challenge of digest. z is transformed in
// place (it is not needed again).
template <class P>
void rounded_products(uint8_t rounded[P::kn], const uint8_t digest[32], poly<P> &z, const ntt_poly_k<P> &a,
                      const uint32_t *t) {
  int32_t positions[P::h];
  int16_t signs[P::h];
  encode_c<P>(positions, signs, digest);

  poly_ntt<P>(z.c, z.c);
  // Each w_i is rounded as it is formed: one polynomial's storage serves all.
  const ring_kernels<P> &k = kernels<P>();
  poly<P> w;
  for (int i = 0; i < P::k; ++i) {
    poly_mul<P>(w.c, a[i].c, z.c);
    k.sub_sparse_mul_wide_round(std::span<uint8_t, P::n>(rounded + i * P::n, P::n), w,
                                std::span<const uint32_t, P::n>(t + i * P::n, P::n), challenge_positions<P>(positions),
                                challenge_signs<P>(signs));
  }
}

}  // namespace vorlan
