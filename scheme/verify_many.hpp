// Verification of several signatures side by side, for verify_batch: the
// public polynomials of up to schedules<P>().keys_at_once keys (four or eight)
// expanded together, then the challenge hashes of as many items (under any
// of those keys) together.
// Every item gets the result crypto_sign_verify gives it. Only public data
// passes through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"
#include "scheme/poly.hpp"

namespace vorlan {

// Keys expanded and items hashed together at most on any kernel set: the
// lanes of the 8-way Keccak. The set in force takes schedules<P>().keys_at_once
// (scheme/kernels.hpp) of them, which callers follow.
inline constexpr int lanes_at_once = 8;

// a[j] = the public polynomials of the key pks[j] (its seed_a's poly_uniform),
// for j < count (1 .. schedules<P>().keys_at_once).
template <class P>
void expand_public_polys(ntt_poly_k<P> *const a[], const uint8_t *const pks[], int count);

// One signature to verify: its message, its public key (t is unpacked from
// pk here) and that key's public polynomials.
template <class P>
struct item_under_polys {
  const uint8_t *sig;
  const uint8_t *m;
  uint64_t mlen;
  const uint8_t *pk;
  const ntt_poly_k<P> *a;
};

// results[j] = what crypto_sign_verify gives item j (0, -2 or -3), for
// j < count (1 .. lanes_at_once): eight items hash side by side in the
// 8-way Keccak, four or fewer in the 4-way one.
template <class P>
void verify_side_by_side(int results[], const item_under_polys<P> items[], int count);

#define VORLAN_DECLARE_MANY(P)                                                                      \
  extern template void expand_public_polys<P>(ntt_poly_k<P> *const[], const uint8_t *const[], int); \
  extern template void verify_side_by_side<P>(int[], const item_under_polys<P>[], int);
VORLAN_DECLARE_MANY(P1)
VORLAN_DECLARE_MANY(P3)
#undef VORLAN_DECLARE_MANY

}  // namespace vorlan
