// The scheme calls the known-answer checker and writer run for the programs:
// crypto_sign_keypair and crypto_sign drawing from randombytes, which in these
// programs is the seeded generator. (The tool passes its own, over libvorlan.)
#pragma once

#include <cstdint>
#include <cstdlib>

#include "scheme/nist_api.hpp"

namespace vorlan::detail {

template <class P>
struct nist_ops {
  using set = P;
  static int keypair(uint8_t *pk, uint8_t *sk) { return crypto_sign_keypair<P>(pk, sk); }
  static int sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
    return crypto_sign<P>(sm, smlen, m, mlen, sk);
  }
  static int open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
    return crypto_sign_open<P>(m, mlen, sm, smlen, pk);
  }
  static void *allocate(size_t n) { return calloc(n, 1); }
};

}  // namespace vorlan::detail
