// A key as the provider holds it: its set, the public key bytes and the
// secret key bytes, each present or not (but a secret key never without its
// public key). Both live on OpenSSL's heap; the secret bytes on its secure
// heap when one is set up, and they are wiped when the key is freed.
// Reference counted, so a signing context can hold the key it was started
// with. Each half is prepared once for the library's prepared calls (the
// public polynomials expanded: verification 2.2 to 2.9 times and signing 1.4
// to 1.5 times faster than from the plain key), the public half when it is
// checked on import, the secret half on the first signature; every signature
// and verification through the key uses them. A key shared by threads is
// prepared by whichever comes first (the others use its buffer: the prepared
// calls only read it). The prepared secret key is on the secure heap like the
// secret key and wiped with it.
#pragma once

#include <openssl/core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "provider/sets.hpp"

namespace vorlan::provider {

struct provider_ctx;

struct key {
  const set_info *set;
  provider_ctx *prov;
  uint8_t *pk;    // set->public_key_bytes, or null
  uint8_t *sk;    // set->secret_key_bytes, or null
  uint8_t *seed;  // the VORLAN_SEED_BYTES key generation started from (pk and sk are its), or null
  std::atomic<int> refs;
  // The prepared halves (aligned inside their blocks: prepared_at), or null
  // until made; set once, read by any thread.
  mutable std::atomic<uint8_t *> prepared_pk_block;
  mutable std::atomic<uint8_t *> prepared_sk_block;
};

key *key_new(provider_ctx *prov, const set_info &set);
void key_up_ref(key *k);
// Drops one reference; the last one wipes the secret key and frees all.
void key_free(key *k);

// A part of a key as given: absent, or its bytes (of any length, checked).
using key_part = std::optional<std::span<const uint8_t>>;

// The one way parts get into a key. Replaces the key's parts with those
// given, checked, or leaves the key unchanged and raises an error saying why.
// A secret key's public half is rebuilt from it (as key generation makes it):
// a public key given with it must be that one, and one not given is filled
// in, so a key with a secret half always has its public half. A public key
// alone must be in its one form (every coefficient below q). Each part must
// have its set's length, and at least one must be given. The rebuild costs
// about the public part of a key generation: it is done here, once per key,
// never per signature.
[[nodiscard]] bool key_assign(key &k, key_part pk, key_part sk);

// The key pair a seed makes (as key generation makes it), with the seed kept:
// replaces the key's parts, or leaves the key unchanged and raises an error.
// Halves given with the seed must be the ones it makes.
[[nodiscard]] bool key_assign_seed(key &k, std::span<const uint8_t> seed, key_part pk = {}, key_part sk = {});

// A new key with the parts of `selection` copied from a key that holds
// checked parts; a private key brings its public half (and its seed) along.
key *key_dup(const key &from, int selection);

// The parts of `selection` from OSSL_PKEY_PARAM_PUB_KEY and _PRIV_KEY,
// through key_assign, or from the seed (param_seed, through key_assign_seed);
// a private key may come alone (a raw private key), a public key only when
// the selection asks for no private key.
[[nodiscard]] bool key_import(key &k, int selection, const OSSL_PARAM params[]);
// The parts of `selection` the key has, as those parameters, to cb.
int key_export(const key &k, int selection, OSSL_CALLBACK *cb, void *cbarg);

// Whether the key has both halves and the public one is the one its secret
// half makes.
[[nodiscard]] bool key_pair_consistent(const key &k);

// The key's prepared public (secret) key, made on first use and then kept:
// null when the key has no such half or no memory could be had for it (the
// caller then uses the plain key, with the same results).
const uint8_t *prepared_public(const key &k);
const uint8_t *prepared_secret(const key &k);

// The parameter of a key's seed, as OpenSSL 3.5 names ML-DSA's
// (OSSL_PKEY_PARAM_ML_DSA_SEED).
inline constexpr const char *param_seed = VORLAN_PARAM_SEED;

inline std::span<const uint8_t> seed_bytes(const key &k) { return {k.seed, k.seed ? size_t{VORLAN_SEED_BYTES} : 0}; }
inline std::span<const uint8_t> public_bytes(const key &k) { return {k.pk, k.pk ? k.set->public_key_bytes : 0}; }
inline std::span<const uint8_t> secret_bytes(const key &k) { return {k.sk, k.sk ? k.set->secret_key_bytes : 0}; }

}  // namespace vorlan::provider
