// Key management: generation, import and export of the raw key bytes, the
// questions OpenSSL asks about a key, and comparison and duplication.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

#include "provider/key.hpp"
#include "provider/prov.hpp"

namespace vorlan::provider {

namespace {

// Serves OpenSSL's key management calls for the Vorlan parameter sets. A key starts empty and is
// filled by import, is made whole by the sequence gen_init, gen, gen_cleanup, or is taken over
// from a decoder by load. Each set has its own dispatch table, but only key_new_of and gen_init
// are built per set; the other functions read the set from the key or from the generation context.
// The set also fixes the length of both key halves, so no length is stored beside the bytes, and a
// null pointer means that half is absent.
constexpr int select_public = OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int select_private = OSSL_KEYMGMT_SELECT_PRIVATE_KEY;

struct gen_ctx {
  provider_ctx *prov;
  const set_info *set;
  int selection;
  bool seed_given;  // the "seed" parameter: a key generated from it, not from random bytes
  std::array<uint8_t, VORLAN_SEED_BYTES> seed;
};

// OpenSSL's callback passes the provider context and no algorithm name, so the set has to be fixed
// at compile time, one instance per dispatch table.
template <const set_info &Set>
void *key_new_of(void *provctx) {
  return key_new(static_cast<provider_ctx *>(provctx), Set);
}

void key_free_any(void *k) { key_free(static_cast<key *>(k)); }

int gen_set_params(void *vctx, const OSSL_PARAM params[]);

template <const set_info &Set>
void *gen_init(void *provctx, int selection, const OSSL_PARAM params[]) {
  auto *ctx = static_cast<gen_ctx *>(OPENSSL_secure_zalloc(sizeof(gen_ctx)));  // it may hold a seed
  if (ctx == nullptr) return nullptr;
  ctx->prov = static_cast<provider_ctx *>(provctx);
  ctx->set = &Set;
  ctx->selection = selection;
  if (!gen_set_params(ctx, params)) {
    OPENSSL_secure_clear_free(ctx, sizeof(gen_ctx));
    return nullptr;
  }
  return ctx;
}

// A set is a key type of its own, so generation takes no parameters but
// "seed" (as OpenSSL 3.5's ML-DSA names it): the 32 bytes key generation
// starts from (the library's keypair_derand), for a key made again from them.
int gen_set_params(void *vctx, const OSSL_PARAM params[]) {
  auto *ctx = static_cast<gen_ctx *>(vctx);
  const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, param_seed);
  if (p == nullptr) return 1;
  const void *data = nullptr;
  size_t len = 0;
  if (!OSSL_PARAM_get_octet_string_ptr(p, &data, &len)) return 0;
  if (len != ctx->seed.size()) {
    VORLAN_RAISE(ctx->prov, reason_wrong_key_length, "%s seed of %zu bytes, expected %zu", ctx->set->name, len,
                 ctx->seed.size());
    return 0;
  }
  std::memcpy(ctx->seed.data(), data, len);
  ctx->seed_given = true;
  return 1;
}
const OSSL_PARAM *gen_settable_params(void *, void *) {
  static const OSSL_PARAM params[] = {OSSL_PARAM_octet_string(param_seed, nullptr, 0), OSSL_PARAM_END};
  return params;
}

// The key pair of the given seed, or of 32 bytes from OpenSSL's generator;
// the key keeps its seed (what the seed form of PKCS#8 writes).
void *gen(void *vctx, OSSL_CALLBACK *, void *) {
  auto *ctx = static_cast<gen_ctx *>(vctx);
  key *k = key_new(ctx->prov, *ctx->set);
  if (k == nullptr || (ctx->selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return k;
  std::array<uint8_t, VORLAN_SEED_BYTES> seed = ctx->seed;
  bool ok = true;
  if (!ctx->seed_given && RAND_priv_bytes_ex(ctx->prov->libctx, seed.data(), seed.size(), 0) <= 0) {
    VORLAN_RAISE(ctx->prov, reason_random_failed, "no seed for %s key generation", ctx->set->name);
    ok = false;
  }
  ok = ok && key_assign_seed(*k, seed);
  OPENSSL_cleanse(seed.data(), seed.size());
  if (!ok) {
    key_free(k);
    return nullptr;
  }
  return k;
}

void gen_cleanup(void *ctx) { OPENSSL_secure_clear_free(ctx, sizeof(gen_ctx)); }

// The decoders hand over a key they made by reference: a pointer to it, which
// is taken (and cleared, so the decoder does not free it).
void *load(const void *reference, size_t reference_size) {
  // The size check guards the cast below: a reference is the size of one pointer, not of a key.
  if (reference == nullptr || reference_size != sizeof(key *)) return nullptr;
  // Const is cast away because taking the key means writing null back into the decoder's slot. The
  // reference count is not raised; the one reference simply changes hands.
  key **slot = static_cast<key **>(const_cast<void *>(reference));
  key *k = *slot;
  *slot = nullptr;
  return k;
}

const OSSL_PARAM *key_params() {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_PKEY_PARAM_BITS, nullptr),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_SECURITY_BITS, nullptr),
      OSSL_PARAM_int(OSSL_PKEY_PARAM_MAX_SIZE, nullptr),
      OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_MANDATORY_DIGEST, nullptr, 0),
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0),
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, nullptr, 0),
      OSSL_PARAM_octet_string(param_seed, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

const OSSL_PARAM *gettable_params(void *) { return key_params(); }

int get_params(void *vkey, OSSL_PARAM params[]) {
  const key &k = *static_cast<key *>(vkey);
  const set_info &set = *k.set;
  OSSL_PARAM *p;
  // The size of the public key in bits: the nearest to "key size" a lattice
  // key has.
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_BITS)) && !OSSL_PARAM_set_int(p, int(8 * set.public_key_bytes)))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_SECURITY_BITS)) && !OSSL_PARAM_set_int(p, set.security_bits))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_MAX_SIZE)) && !OSSL_PARAM_set_int(p, int(set.signature_bytes)))
    return 0;
  // An empty mandatory digest tells OpenSSL to sign the message itself
  // (what it does for Ed25519): req, x509 and ca then pass no digest.
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_MANDATORY_DIGEST)) && !OSSL_PARAM_set_utf8_string(p, "")) return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_PUB_KEY)) &&
      (k.pk == nullptr || !OSSL_PARAM_set_octet_string(p, k.pk, set.public_key_bytes)))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_PRIV_KEY)) &&
      (k.sk == nullptr || !OSSL_PARAM_set_octet_string(p, k.sk, set.secret_key_bytes)))
    return 0;
  if ((p = OSSL_PARAM_locate(params, param_seed)) &&
      (k.seed == nullptr || !OSSL_PARAM_set_octet_string(p, k.seed, VORLAN_SEED_BYTES)))
    return 0;
  return 1;
}

// Each requested half must be present. A selection with neither key bit, such as parameters alone,
// is answered with 1, because the set is always known.
int has(const void *vkey, int selection) {
  const auto *k = static_cast<const key *>(vkey);
  if (k == nullptr) return 0;
  if ((selection & select_public) && k->pk == nullptr) return 0;
  if ((selection & select_private) && k->sk == nullptr) return 0;
  return 1;
}

// Keys of one keymgmt are of one set, so the domain parameters always match.
// Of the halves asked for, each that both keys have must be equal, and at
// least one must have been compared: keys with no half in common (a public
// key and a key that has only a secret half) are never "equal". Every key
// with a secret half has its public half too (key_assign), so in practice a
// key pair is compared on both halves and a public key against a key pair on
// the public half.
int match(const void *va, const void *vb, int selection) {
  const auto &a = *static_cast<const key *>(va);
  const auto &b = *static_cast<const key *>(vb);
  if (a.set != b.set) return 0;
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return 1;
  // Stays false when the keys share no requested half. With a public-only key and a private-only
  // key, nothing can be compared and the answer is 0, even if they belong together.
  bool compared = false;
  if ((selection & select_public) && a.pk && b.pk) {
    if (std::memcmp(a.pk, b.pk, a.set->public_key_bytes) != 0) return 0;
    compared = true;
  }
  if ((selection & select_private) && a.sk && b.sk) {
    // Secret bytes are compared in constant time so that the duration does not tell where they
    // differ; for the public half above plain memcmp is enough.
    if (CRYPTO_memcmp(a.sk, b.sk, a.set->secret_key_bytes) != 0) return 0;
    compared = true;
  }
  return compared ? 1 : 0;
}

int import(void *vkey, int selection, const OSSL_PARAM params[]) {
  return key_import(*static_cast<key *>(vkey), selection, params) ? 1 : 0;
}

const OSSL_PARAM *import_types(int) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0),
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, nullptr, 0),
      OSSL_PARAM_octet_string(param_seed, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

int export_key(void *vkey, int selection, OSSL_CALLBACK *cb, void *cbarg) {
  return key_export(*static_cast<key *>(vkey), selection, cb, cbarg);
}

void *dup(const void *vfrom, int selection) { return key_dup(*static_cast<const key *>(vfrom), selection); }

// The has check must come first, as key_pair_consistent signs with one half and verifies with the
// other and so needs both.
int validate(const void *vkey, int selection, int) {
  const key &k = *static_cast<const key *>(vkey);
  if (!has(&k, selection)) return 0;
  // With just one half selected there is nothing to check it against, so its presence is enough.
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) != OSSL_KEYMGMT_SELECT_KEYPAIR) return 1;
  return key_pair_consistent(k) ? 1 : 0;
}

// The casts hide the real signatures from the compiler, so each function must match OpenSSL's
// prototype for its ID exactly. Export shares import_types because both directions carry the same
// two octet strings.
template <const set_info &Set>
const OSSL_DISPATCH functions[] = {
    {OSSL_FUNC_KEYMGMT_NEW, reinterpret_cast<void (*)()>(key_new_of<Set>)},
    {OSSL_FUNC_KEYMGMT_FREE, reinterpret_cast<void (*)()>(key_free_any)},
    {OSSL_FUNC_KEYMGMT_GEN_INIT, reinterpret_cast<void (*)()>(gen_init<Set>)},
    {OSSL_FUNC_KEYMGMT_GEN_SET_PARAMS, reinterpret_cast<void (*)()>(gen_set_params)},
    {OSSL_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, reinterpret_cast<void (*)()>(gen_settable_params)},
    {OSSL_FUNC_KEYMGMT_GEN, reinterpret_cast<void (*)()>(gen)},
    {OSSL_FUNC_KEYMGMT_GEN_CLEANUP, reinterpret_cast<void (*)()>(gen_cleanup)},
    {OSSL_FUNC_KEYMGMT_LOAD, reinterpret_cast<void (*)()>(load)},
    {OSSL_FUNC_KEYMGMT_GET_PARAMS, reinterpret_cast<void (*)()>(get_params)},
    {OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, reinterpret_cast<void (*)()>(gettable_params)},
    {OSSL_FUNC_KEYMGMT_HAS, reinterpret_cast<void (*)()>(has)},
    {OSSL_FUNC_KEYMGMT_MATCH, reinterpret_cast<void (*)()>(match)},
    {OSSL_FUNC_KEYMGMT_VALIDATE, reinterpret_cast<void (*)()>(validate)},
    {OSSL_FUNC_KEYMGMT_IMPORT, reinterpret_cast<void (*)()>(import)},
    {OSSL_FUNC_KEYMGMT_IMPORT_TYPES, reinterpret_cast<void (*)()>(import_types)},
    {OSSL_FUNC_KEYMGMT_EXPORT, reinterpret_cast<void (*)()>(export_key)},
    {OSSL_FUNC_KEYMGMT_EXPORT_TYPES, reinterpret_cast<void (*)()>(import_types)},
    {OSSL_FUNC_KEYMGMT_DUP, reinterpret_cast<void (*)()>(dup)},
    {0, nullptr},
};

}  // namespace

// The names come from the same set_info as in signature_algorithms, so a key's type name also
// finds its signature algorithm.
const OSSL_ALGORITHM keymgmt_algorithms[] = {
    {set_p1.algorithm_names, "provider=vorlan", functions<set_p1>, "Vorlan-p-I keys"},
    {set_p3.algorithm_names, "provider=vorlan", functions<set_p3>, "Vorlan-p-III keys"},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace vorlan::provider
