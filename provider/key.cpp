/*
 * Manages the shared key object: its reference count, its two optional halves, and its passage to
 * and from OpenSSL parameters. The setters accept just the set's exact lengths, so the rest of the
 * code can take buffer sizes from the set instead of storing them. Import goes through those same
 * setters, while export hands out pointers into the key's own buffers. The consistency check needs
 * both halves and tries them against each other.
 */
#include "provider/key.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <new>

#include "provider/prov.hpp"

namespace vorlan::provider {

const set_info *set_by_oid(std::span<const uint8_t> oid_content) {
  for (const set_info *set : all_sets) {
    const auto oid = set->oid_der.view();
    // The sizes are compared first, so memcmp stays within both spans.
    if (oid.size() == oid_content.size() && std::memcmp(oid.data(), oid_content.data(), oid.size()) == 0) return set;
  }
  return nullptr;
}

key *key_new(provider_ctx *prov, const set_info &set) {
  void *mem = OPENSSL_zalloc(sizeof(key));
  if (mem == nullptr) return nullptr;
  // The atomic counter needs a constructor, hence placement new on the OpenSSL allocation. The
  // count starts at 1, the creator's reference, and prov is borrowed.
  return new (mem) key{&set, prov, nullptr, nullptr, {1}};
}

void key_up_ref(key *k) { k->refs.fetch_add(1, std::memory_order_relaxed); }

void key_free(key *k) {
  // fetch_sub returns the value before the decrement: with two holders the first call sees 2 and
  // returns, the second sees 1 and frees. Acquire-release ordering makes the other holders' writes
  // visible before the memory goes.
  if (k == nullptr || k->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  OPENSSL_free(k->pk);
  // The secret lives on the secure heap and is wiped over its full length, which is read from the
  // set, so this must precede freeing k.
  if (k->sk) OPENSSL_secure_clear_free(k->sk, k->set->secret_key_bytes);
  k->~key();
  OPENSSL_free(k);
}

bool key_set_public(key &k, std::span<const uint8_t> bytes) {
  if (bytes.size() != k.set->public_key_bytes) {
    VORLAN_RAISE(k.prov, reason_wrong_key_length, "%s public key of %zu bytes, expected %zu", k.set->name, bytes.size(),
                 k.set->public_key_bytes);
    return false;
  }
  // An existing buffer is reused, which is sound because every key of a set has the same length.
  if (k.pk == nullptr && (k.pk = static_cast<uint8_t *>(OPENSSL_malloc(bytes.size()))) == nullptr) return false;
  std::memcpy(k.pk, bytes.data(), bytes.size());
  return true;
}

bool key_set_secret(key &k, std::span<const uint8_t> bytes) {
  if (bytes.size() != k.set->secret_key_bytes) {
    VORLAN_RAISE(k.prov, reason_wrong_key_length, "%s private key of %zu bytes, expected %zu", k.set->name,
                 bytes.size(), k.set->secret_key_bytes);
    return false;
  }
  if (k.sk == nullptr && (k.sk = static_cast<uint8_t *>(OPENSSL_secure_malloc(bytes.size()))) == nullptr) return false;
  std::memcpy(k.sk, bytes.data(), bytes.size());
  return true;
}

namespace {

bool import_octets(key &k, const OSSL_PARAM params[], const char *name, bool (*set)(key &, std::span<const uint8_t>),
                   bool &found) {
  const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, name);
  // An absent parameter is not an error here; found stays false and key_import decides whether
  // that matters.
  if (p == nullptr) return true;
  const void *data = nullptr;
  size_t len = 0;
  if (!OSSL_PARAM_get_octet_string_ptr(p, &data, &len)) return false;
  found = true;
  return set(k, {static_cast<const uint8_t *>(data), len});
}

}  // namespace

bool key_import(key &k, int selection, const OSSL_PARAM params[]) {
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return true;  // nothing but parameters, which a set has none of
  bool found_pk = false, found_sk = false;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) &&
      !import_octets(k, params, OSSL_PKEY_PARAM_PUB_KEY, key_set_public, found_pk))
    return false;
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) &&
      !import_octets(k, params, OSSL_PKEY_PARAM_PRIV_KEY, key_set_secret, found_sk))
    return false;
  // A private key may come without its public key (raw private key import),
  // a public key alone only when that is what was asked for.
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) ? !(found_sk || found_pk) : !found_pk) {
    VORLAN_RAISE(k.prov, reason_bad_encoding, "%s import: no key bytes given", k.set->name);
    return false;
  }
  return true;
}

int key_export(const key &k, int selection, OSSL_CALLBACK *cb, void *cbarg) {
  // Room for both halves and the terminator. A selected half that the key lacks is left out
  // without an error, so the callback may receive an empty list.
  OSSL_PARAM params[3];
  size_t n = 0;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) && k.pk)
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, k.pk, k.set->public_key_bytes);
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) && k.sk)
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, k.sk, k.set->secret_key_bytes);
  params[n] = OSSL_PARAM_construct_end();
  // The parameters point into the key, so it must stay alive and unchanged until the callback
  // returns.
  return cb(params, cbarg);
}

bool key_pair_consistent(const key &k) {
  // A key with one half cannot be checked and counts as inconsistent; no error is raised for it.
  if (k.pk == nullptr || k.sk == nullptr) return false;
  static constexpr uint8_t message[] = "Vorlan pairwise consistency check";
  // Large enough for either set's signature; it holds nothing secret.
  std::array<uint8_t, VORLAN_P3_SIGNATURE_BYTES> sig;
  std::array<uint8_t, VORLAN_SEED_BYTES> rnd;
  static_assert(VORLAN_P3_SIGNATURE_BYTES >= VORLAN_P1_SIGNATURE_BYTES);
  if (RAND_priv_bytes_ex(k.prov->libctx, rnd.data(), rnd.size(), 0) <= 0) {
    VORLAN_RAISE(k.prov, reason_random_failed, "no randomness for the %s key check", k.set->name);
    return false;
  }
  // Signs with sk and verifies with pk, so halves from different pairs fail. If signing fails, &&
  // skips verification and the unfilled sig is not read.
  const bool ok = k.set->signature_derand(sig.data(), message, sizeof message, k.sk, rnd.data()) == VORLAN_OK &&
                  k.set->verify(sig.data(), message, sizeof message, k.pk) == VORLAN_OK;
  OPENSSL_cleanse(rnd.data(), rnd.size());
  return ok;
}

}  // namespace vorlan::provider
