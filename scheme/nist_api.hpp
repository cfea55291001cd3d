// crypto_sign_keypair and crypto_sign with their randomness from randombytes
// (random/randombytes.h): 32 bytes each, drawn before anything else. The
// program that links this layer links exactly one random source beside it,
// the seeded generator or the operating system's; the scheme below draws
// nothing itself, so a library can link the scheme without any source.
#pragma once

#include <cstdint>

#include "scheme/sign.hpp"

namespace vorlan {

template <class P>
int crypto_sign_keypair(uint8_t *pk, uint8_t *sk);
template <class P>
[[nodiscard]] int crypto_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk);

#define VORLAN_DECLARE_NIST_API(P)                                  \
  extern template int crypto_sign_keypair<P>(uint8_t *, uint8_t *); \
  extern template int crypto_sign<P>(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *);
VORLAN_DECLARE_NIST_API(P1)
VORLAN_DECLARE_NIST_API(P3)
#undef VORLAN_DECLARE_NIST_API

}  // namespace vorlan
