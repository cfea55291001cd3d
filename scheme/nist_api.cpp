/*
 * Draws 32 random bytes into a stack buffer, then leaves the work and the return code to the
 * matching derand function.
 */
#include "scheme/nist_api.hpp"

#include "random/randombytes.h"
#include "common/wipe.hpp"

namespace vorlan {

template <class P>
int crypto_sign_keypair(uint8_t *pk, uint8_t *sk) {
  uint8_t seed[32];
  // Lives until the derand call in the return statement has finished reading the seed.
  const scoped_wipe wipe_seed(seed);
  randombytes(seed, sizeof seed);
  return crypto_sign_keypair_derand<P>(pk, sk, seed);
}

template <class P>
int crypto_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
  uint8_t rnd[32];
  const scoped_wipe wipe_rnd(rnd);
  randombytes(rnd, sizeof rnd);
  return crypto_sign_derand<P>(sm, smlen, m, mlen, sk, rnd);
}

// The header declares these extern, so a parameter set added there must be instantiated here too,
// or linking fails.
#define VORLAN_DEFINE_NIST_API(P)                            \
  template int crypto_sign_keypair<P>(uint8_t *, uint8_t *); \
  template int crypto_sign<P>(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *);
VORLAN_DEFINE_NIST_API(P1)
VORLAN_DEFINE_NIST_API(P3)
#undef VORLAN_DEFINE_NIST_API

}  // namespace vorlan
