// A key as the provider holds it: its set, the public key bytes and the
// secret key bytes, each present or not. Both live on OpenSSL's heap; the
// secret bytes on its secure heap when one is set up, and they are wiped when
// the key is freed. Reference counted, so a signing context can hold the key
// it was started with.
#pragma once

#include <openssl/core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "provider/sets.hpp"

namespace vorlan::provider {

struct provider_ctx;

struct key {
  const set_info *set;
  provider_ctx *prov;
  uint8_t *pk;  // set->public_key_bytes, or null
  uint8_t *sk;  // set->secret_key_bytes, or null
  std::atomic<int> refs;
};

key *key_new(provider_ctx *prov, const set_info &set);
void key_up_ref(key *k);
// Drops one reference; the last one wipes the secret key and frees all.
void key_free(key *k);

// Copy the bytes in, replacing what was there; false (key unchanged) if the
// length is not the set's, with an error raised saying what it should be.
[[nodiscard]] bool key_set_public(key &k, std::span<const uint8_t> bytes);
[[nodiscard]] bool key_set_secret(key &k, std::span<const uint8_t> bytes);

// The key parts of `selection` from OSSL_PKEY_PARAM_PUB_KEY and _PRIV_KEY;
// a private key may come alone (a raw private key), a public key only when
// the selection asks for no private key.
[[nodiscard]] bool key_import(key &k, int selection, const OSSL_PARAM params[]);
// The parts of `selection` the key has, as those parameters, to cb.
int key_export(const key &k, int selection, OSSL_CALLBACK *cb, void *cbarg);

// Signs a fixed message and verifies it: whether the two halves belong
// together (the library cannot compute one from the other).
[[nodiscard]] bool key_pair_consistent(const key &k);

inline std::span<const uint8_t> public_bytes(const key &k) { return {k.pk, k.pk ? k.set->public_key_bytes : 0}; }
inline std::span<const uint8_t> secret_bytes(const key &k) { return {k.sk, k.sk ? k.set->secret_key_bytes : 0}; }

}  // namespace vorlan::provider
