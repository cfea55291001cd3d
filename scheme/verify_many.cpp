// verify_batch's side-by-side verification (scheme/verify_many.hpp).
#include "scheme/verify_many.hpp"

#include <cstring>

#include "scheme/challenge.hpp"
#include "scheme/hash.hpp"
#include "scheme/pack.hpp"
#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"

namespace vorlan {

template <class P>
void expand_public_polys(ntt_poly_k<P> *const a[], const uint8_t *const pks[], int count) {
  const uint8_t *seeds[lanes_at_once];
  for (int j = 0; j < count; ++j) seeds[j] = pks[j] + P::packed_t_bytes;
  if (count == 1) {
    poly_uniform<P>(*a[0], seeds[0]);  // one stream: the set's own schedule
  } else {
    schedules<P>().poly_uniform_many(a, seeds, count);
  }
}

namespace {

// The challenge hash of each item j < count: SHAKE over rounded[j] || m_j,
// side by side where there are several.
template <class P>
void hash_items(uint8_t (*digests)[32], const uint8_t (*rounded)[P::kn], const item_under_polys<P> *const items[],
                int count) {
  keccak_piece pieces[lanes_at_once][2];
  const keccak_piece *lists[lanes_at_once];
  size_t npieces[lanes_at_once];
  uint8_t *out[lanes_at_once];
  for (int j = 0; j < count; ++j) {
    pieces[j][0] = {rounded[j], P::kn};
    pieces[j][1] = {items[j]->m, items[j]->mlen};
    lists[j] = pieces[j];
    npieces[j] = 2;
    out[j] = digests[j];
  }
  const auto lanes = static_cast<unsigned>(count);
  constexpr bool s128 = P::hash == xof::shake128;
  if (count == 1) {
    shake_pieces<P>(digests[0], 32, pieces[0], 2);
  } else if (count <= 4) {  // one 4-way call costs less than an 8-way one
    (s128 ? shake128_x4_each : shake256_x4_each)(out, 32, lists, npieces, lanes);
  } else {
    (s128 ? shake128_x8_each : shake256_x8_each)(out, 32, lists, npieces, lanes);
  }
}

// verify_side_by_side for count <= lanes items, on the stack that many take.
template <class P, int lanes>
[[gnu::noinline]] void verify_lanes(int results[], const item_under_polys<P> items[], int count) {
  uint8_t rounded[lanes][P::kn];
  uint8_t digests[lanes][32];
  const item_under_polys<P> *hashed[lanes];
  int lane_of[lanes];
  int used = 0;
  poly<P> z;
  uint32_t t[P::kn];
  uint8_t seed_a[32];
  for (int j = 0; j < count; ++j) {
    uint8_t *digest = digests[used];
    // The range test comes before any work on the public key, as in verify.
    unpack_signature<P>(digest, z, items[j].sig);
    if (!kernels<P>().z_within_bound(z)) {
      results[j] = result_z_out_of_range;
      continue;
    }
    unpack_public_key<P>(t, seed_a, items[j].pk);
    rounded_products<P>(rounded[used], digest, z, *items[j].a, t);
    hashed[used] = &items[j];
    lane_of[used++] = j;
  }
  if (used == 0) return;
  uint8_t recomputed[lanes][32];
  hash_items<P>(recomputed, rounded, hashed, used);
  for (int l = 0; l < used; ++l) {
    results[lane_of[l]] = std::memcmp(recomputed[l], digests[l], 32) == 0 ? result_ok : result_bad_digest;
  }
}

}  // namespace

template <class P>
void verify_side_by_side(int results[], const item_under_polys<P> items[], int count) {
  if (count <= 4) {
    verify_lanes<P, 4>(results, items, count);
  } else {
    verify_lanes<P, lanes_at_once>(results, items, count);
  }
}

#define VORLAN_INSTANTIATE_MANY(P)                                                           \
  template void expand_public_polys<P>(ntt_poly_k<P> *const[], const uint8_t *const[], int); \
  template void verify_side_by_side<P>(int[], const item_under_polys<P>[], int);
VORLAN_INSTANTIATE_MANY(P1)
VORLAN_INSTANTIATE_MANY(P3)

}  // namespace vorlan
