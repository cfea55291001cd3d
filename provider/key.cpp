#include "provider/key.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "provider/heap_bytes.hpp"
#include "provider/prov.hpp"

namespace vorlan::provider {

namespace {

// A prepared key's block: room for the key at the alignment the library
// needs, whatever alignment the allocator gives (OpenSSL's may be replaced).
size_t prepared_block_size(size_t prepared_bytes) { return prepared_bytes + VORLAN_PREPARED_ALIGNMENT - 1; }

uint8_t *prepared_at(uint8_t *block, size_t prepared_bytes) {
  void *at = block;
  size_t space = prepared_block_size(prepared_bytes);
  return static_cast<uint8_t *>(std::align(VORLAN_PREPARED_ALIGNMENT, prepared_bytes, at, space));
}

void free_prepared_public(const set_info &, uint8_t *block) { OPENSSL_free(block); }

void free_prepared_secret(const set_info &set, uint8_t *block) {
  if (block == nullptr) return;
  set.prepared_secret_key_wipe(prepared_at(block, set.prepared_secret_key_bytes));
  OPENSSL_secure_clear_free(block, prepared_block_size(set.prepared_secret_key_bytes));
}

// Drops both prepared halves; only while no other thread uses the key.
void drop_prepared(key &k) {
  free_prepared_public(*k.set, k.prepared_pk_block.exchange(nullptr));
  free_prepared_secret(*k.set, k.prepared_sk_block.exchange(nullptr));
}

// Publishes a prepared half made by this thread, or frees it for the one
// another thread published first; returns the block in use.
uint8_t *publish(std::atomic<uint8_t *> &slot, uint8_t *mine, void (*free_block)(const set_info &, uint8_t *),
                 const set_info &set) {
  uint8_t *expected = nullptr;
  if (slot.compare_exchange_strong(expected, mine, std::memory_order_acq_rel, std::memory_order_acquire)) return mine;
  free_block(set, mine);
  return expected;
}

}  // namespace

key *key_new(provider_ctx *prov, const set_info &set) {
  void *mem = OPENSSL_zalloc(sizeof(key));
  if (mem == nullptr) return nullptr;
  return new (mem) key{&set, prov, nullptr, nullptr, nullptr, {1}, {nullptr}, {nullptr}};
}

void key_up_ref(key *k) { k->refs.fetch_add(1, std::memory_order_relaxed); }

void key_free(key *k) {
  if (k == nullptr || k->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  drop_prepared(*k);
  OPENSSL_free(k->pk);
  if (k->sk) OPENSSL_secure_clear_free(k->sk, k->set->secret_key_bytes);
  if (k->seed) OPENSSL_secure_clear_free(k->seed, VORLAN_SEED_BYTES);
  k->~key();
  OPENSSL_free(k);
}

namespace {

// One half's prepared key: the one published, or made now and published
// (another thread's, if it came first). A secret half's goes on the secure
// heap, as the secret key; when that is set up but full, the key signs
// unprepared rather than not at all.
const uint8_t *prepared_half(const key &k, std::atomic<uint8_t *> &slot, const uint8_t *half, size_t size,
                             int (*prepare)(uint8_t *, const uint8_t *) noexcept, bool secret,
                             void (*free_block)(const set_info &, uint8_t *)) {
  if (uint8_t *block = slot.load(std::memory_order_acquire)) return prepared_at(block, size);
  if (half == nullptr) return nullptr;
  heap_bytes block;  // freed (a secret one wiped) unless published
  if (!block.allocate(prepared_block_size(size), secret) || prepare(prepared_at(block.data, size), half) != VORLAN_OK)
    return nullptr;
  return prepared_at(publish(slot, block.release(), free_block, *k.set), size);
}

}  // namespace

const uint8_t *prepared_public(const key &k) {
  return prepared_half(k, k.prepared_pk_block, k.pk, k.set->prepared_public_key_bytes, k.set->public_key_prepare, false,
                       free_prepared_public);
}

const uint8_t *prepared_secret(const key &k) {
  return prepared_half(k, k.prepared_sk_block, k.sk, k.set->prepared_secret_key_bytes, k.set->secret_key_prepare, true,
                       free_prepared_secret);
}

namespace {

bool has_length(const key &k, std::span<const uint8_t> bytes, size_t expected, const char *what) {
  if (bytes.size() == expected) return true;
  VORLAN_RAISE(k.prov, reason_wrong_key_length, "%s %s key of %zu bytes, expected %zu", k.set->name, what, bytes.size(),
               expected);
  return false;
}

// The public key of a secret key, into out (public_key_bytes).
bool rebuild_public(const key &k, const uint8_t *sk, uint8_t *out) {
  const int r = k.set->public_key_from_secret(out, sk);
  if (r == VORLAN_OK) return true;
  VORLAN_RAISE(k.prov, reason_bad_encoding, "%s public key from the secret key: %s (%d)", k.set->name,
               describe(static_cast<result>(r)), r);
  return false;
}

// Whether pk is in the one form the library takes: public_key_prepare checks
// exactly that (every coefficient below q) before it expands the key, which
// is the cheapest call that tells. The prepared key it makes is the key's
// from then on (`prepared`, a block for prepared_at).
bool public_in_one_form(const key &k, const uint8_t *pk, heap_bytes &prepared) {
  const size_t size = k.set->prepared_public_key_bytes;
  if (!prepared.allocate(prepared_block_size(size), false)) {
    VORLAN_RAISE(k.prov, reason_out_of_memory, "no memory to check a %s public key", k.set->name);
    return false;
  }
  const int r = k.set->public_key_prepare(prepared_at(prepared.data, size), pk);
  if (r == VORLAN_OK) return true;
  VORLAN_RAISE(k.prov, reason_bad_public_key, "%s: %s", k.set->name, describe(static_cast<result>(r)));
  return false;
}

// A key's parts before they are the key's.
struct new_parts {
  heap_bytes pk, sk, seed, prepared_pk;
};

// Only while no other thread uses the key (import and duplication make it).
void replace_parts(key &k, new_parts &parts) {
  drop_prepared(k);
  OPENSSL_free(k.pk);
  if (k.sk) OPENSSL_secure_clear_free(k.sk, k.set->secret_key_bytes);
  if (k.seed) OPENSSL_secure_clear_free(k.seed, VORLAN_SEED_BYTES);
  k.pk = parts.pk.release();
  k.sk = parts.sk.release();
  k.seed = parts.seed.release();
  k.prepared_pk_block.store(parts.prepared_pk.release(), std::memory_order_release);
}

bool same_half(const key &k, key_part given, const uint8_t *made, const char *what) {
  if (!given || CRYPTO_memcmp(given->data(), made, given->size()) == 0) return true;
  VORLAN_RAISE(k.prov, reason_key_mismatch, "%s: the %s given is not the one the seed makes", k.set->name, what);
  return false;
}

}  // namespace

bool key_assign(key &k, key_part pk, key_part sk) {
  const size_t pk_bytes = k.set->public_key_bytes;
  if (!pk && !sk) {
    VORLAN_RAISE(k.prov, reason_bad_encoding, "%s: no key bytes given", k.set->name);
    return false;
  }
  if ((pk && !has_length(k, *pk, pk_bytes, "public")) ||
      (sk && !has_length(k, *sk, k.set->secret_key_bytes, "private")))
    return false;
  new_parts parts;
  if (!parts.pk.allocate(pk_bytes, false)) return false;
  if (sk) {
    if (!parts.sk.copy_of(*sk, true) || !rebuild_public(k, parts.sk.data, parts.pk.data)) return false;
    if (pk && CRYPTO_memcmp(pk->data(), parts.pk.data, pk_bytes) != 0) {
      VORLAN_RAISE(k.prov, reason_key_mismatch,
                   "%s private key: its public key is another key's (or not in its one form)", k.set->name);
      return false;
    }
  } else {
    std::memcpy(parts.pk.data, pk->data(), pk_bytes);
    if (!public_in_one_form(k, parts.pk.data, parts.prepared_pk)) return false;
  }
  replace_parts(k, parts);
  return true;
}

bool key_assign_seed(key &k, std::span<const uint8_t> seed, key_part pk, key_part sk) {
  if (!has_length(k, seed, VORLAN_SEED_BYTES, "seed") ||
      (pk && !has_length(k, *pk, k.set->public_key_bytes, "public")) ||
      (sk && !has_length(k, *sk, k.set->secret_key_bytes, "private")))
    return false;
  new_parts parts;
  if (!parts.pk.allocate(k.set->public_key_bytes, false) || !parts.sk.allocate(k.set->secret_key_bytes, true) ||
      !parts.seed.copy_of(seed, true))
    return false;
  if (k.set->keypair_derand(parts.pk.data, parts.sk.data, parts.seed.data) != VORLAN_OK) {
    VORLAN_RAISE(k.prov, reason_bad_encoding, "%s: no key pair from the seed", k.set->name);
    return false;
  }
  if (!same_half(k, pk, parts.pk.data, "public key") || !same_half(k, sk, parts.sk.data, "private key")) return false;
  replace_parts(k, parts);
  return true;
}

key *key_dup(const key &from, int selection) {
  key *k = key_new(from.prov, *from.set);
  if (k == nullptr) return nullptr;
  const bool with_sk = (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) && from.sk;
  const bool with_pk = with_sk || ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) && from.pk);
  new_parts parts;
  if ((with_pk && !parts.pk.copy_of(public_bytes(from), false)) ||
      (with_sk && !parts.sk.copy_of(secret_bytes(from), true)) ||
      (with_sk && from.seed && !parts.seed.copy_of(seed_bytes(from), true))) {
    key_free(k);
    return nullptr;
  }
  replace_parts(*k, parts);
  return k;
}

namespace {

// The parameter's bytes, if it is there.
bool import_octets(const OSSL_PARAM params[], const char *name, key_part &out) {
  const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, name);
  if (p == nullptr) return true;
  const void *data = nullptr;
  size_t len = 0;
  if (!OSSL_PARAM_get_octet_string_ptr(p, &data, &len)) return false;
  out = std::span<const uint8_t>{static_cast<const uint8_t *>(data), len};
  return true;
}

}  // namespace

bool key_import(key &k, int selection, const OSSL_PARAM params[]) {
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return true;  // nothing but parameters, which a set has none of
  key_part pk, sk, seed;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) && !import_octets(params, OSSL_PKEY_PARAM_PUB_KEY, pk)) return false;
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) &&
      (!import_octets(params, OSSL_PKEY_PARAM_PRIV_KEY, sk) || !import_octets(params, param_seed, seed)))
    return false;
  if (seed) return key_assign_seed(k, *seed, pk, sk);
  // A private key may come without its public key (raw private key import),
  // a public key alone only when that is what was asked for.
  if (!(selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) && !pk) {
    VORLAN_RAISE(k.prov, reason_bad_encoding, "%s import: no public key given", k.set->name);
    return false;
  }
  return key_assign(k, pk, sk);
}

int key_export(const key &k, int selection, OSSL_CALLBACK *cb, void *cbarg) {
  OSSL_PARAM params[4];
  size_t n = 0;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) && k.pk)
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, k.pk, k.set->public_key_bytes);
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) && k.sk)
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, k.sk, k.set->secret_key_bytes);
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) && k.seed)
    params[n++] = OSSL_PARAM_construct_octet_string(param_seed, k.seed, VORLAN_SEED_BYTES);
  params[n] = OSSL_PARAM_construct_end();
  return cb(params, cbarg);
}

bool key_pair_consistent(const key &k) {
  if (k.pk == nullptr || k.sk == nullptr) return false;
  heap_bytes rebuilt;
  return rebuilt.allocate(k.set->public_key_bytes, false) && rebuild_public(k, k.sk, rebuilt.data) &&
         CRYPTO_memcmp(rebuilt.data, k.pk, k.set->public_key_bytes) == 0;
}

}  // namespace vorlan::provider
