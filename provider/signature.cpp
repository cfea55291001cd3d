// Signatures of the message as it is. The scheme hashes the message itself,
// so no digest may be named; a streamed EVP_DigestSign/Verify (Update, then
// Final) gathers the whole message first, as the scheme needs it in one
// piece. Verification reports any result but success as "not verified".
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

#include "provider/codec.hpp"
#include "provider/key.hpp"
#include "provider/prov.hpp"

namespace vorlan::provider {

namespace {

// Signs and verifies whole messages for OpenSSL's signature operation. An init call binds a key to
// the context and empties the message buffer; after that, either a one-shot call passes the
// caller's message straight on, or update gathers pieces in msg and a final call uses them. Both
// routes meet in sign_message and verify_message, which check the key again and call the set's
// functions. The context owns msg and one reference to k, while prov and set are borrowed. Of msg,
// len bytes are filled and cap are allocated.
struct sig_ctx {
  provider_ctx *prov;
  const set_info *set;
  key *k;  // a reference held from init to the next init or free
  // The message of a streamed operation.
  uint8_t *msg;
  size_t len, cap;
};

// Zeroed memory is a valid starting state: no key, no buffer, zero lengths. The unnamed argument
// is a property query, which is not used.
template <const set_info &Set>
void *newctx(void *provctx, const char *) {
  auto *ctx = static_cast<sig_ctx *>(OPENSSL_zalloc(sizeof(sig_ctx)));
  if (ctx != nullptr) {
    ctx->prov = static_cast<provider_ctx *>(provctx);
    ctx->set = &Set;
  }
  return ctx;
}

void freectx(void *vctx) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  if (ctx == nullptr) return;
  key_free(ctx->k);
  OPENSSL_free(ctx->msg);
  OPENSSL_free(ctx);
}

// Gives a copy that can go on independently, for instance to finish a signature over a shared
// message prefix. The key is shared by reference and the message is copied.
void *dupctx(void *vctx) {
  const auto *from = static_cast<sig_ctx *>(vctx);
  auto *ctx = static_cast<sig_ctx *>(OPENSSL_zalloc(sizeof(sig_ctx)));
  if (ctx == nullptr) return nullptr;
  *ctx = *from;
  // The struct copy above left both contexts pointing at one buffer. Without this reset, an empty
  // source with a kept buffer would have it freed twice.
  ctx->msg = nullptr;
  ctx->cap = 0;
  if (from->len != 0) {
    // The key reference has not been taken yet, so on failure only the struct is freed; freectx
    // here would drop a reference that belongs to the source.
    if ((ctx->msg = static_cast<uint8_t *>(OPENSSL_memdup(from->msg, from->len))) == nullptr) {
      OPENSSL_free(ctx);
      return nullptr;
    }
    // The copy is sized to the message and not to the source's capacity, so the next non-empty
    // update has to grow it.
    ctx->cap = from->len;
  }
  if (ctx->k) key_up_ref(ctx->k);
  return ctx;
}

// Takes the key for signing (needs_secret) or verifying; a null key keeps the
// one the context has (OpenSSL's re-initialisation).
int init(sig_ctx *ctx, void *provkey, bool needs_secret) {
  auto *k = static_cast<key *>(provkey);
  if (k == nullptr) k = ctx->k;
  if (k == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_wrong_key_type, "no key given for %s", ctx->set->name);
    return 0;
  }
  // Set addresses serve as identity, since each set is a single constant object. All checks run
  // before anything changes, so a refused init leaves the former key and message in place.
  if (k->set != ctx->set) {
    VORLAN_RAISE(ctx->prov, reason_wrong_key_type, "a %s key cannot be used for %s", k->set->name, ctx->set->name);
    return 0;
  }
  if (needs_secret && k->sk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_private_key, "%s signing needs the private key", ctx->set->name);
    return 0;
  }
  if (!needs_secret && k->pk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_public_key, "%s verification needs the public key", ctx->set->name);
    return 0;
  }
  // The new reference is taken before the old one is dropped. When the key is the one already
  // held, the count stays as it is.
  if (k != ctx->k) {
    key_up_ref(k);
    key_free(ctx->k);
    ctx->k = k;
  }
  // Only the length is reset; the buffer and its capacity are kept for the next message.
  ctx->len = 0;
  return 1;
}

// True means refused, with the error already raised. A null or empty name counts as no digest.
bool refuse_digest(const sig_ctx *ctx, const char *mdname) {
  if (mdname == nullptr || mdname[0] == '\0') return false;
  VORLAN_RAISE(ctx->prov, reason_digest_given, "digest %s given for %s", mdname, ctx->set->name);
  return true;
}

int sign_init(void *ctx, void *provkey, const OSSL_PARAM[]) { return init(static_cast<sig_ctx *>(ctx), provkey, true); }
int verify_init(void *ctx, void *provkey, const OSSL_PARAM[]) {
  return init(static_cast<sig_ctx *>(ctx), provkey, false);
}
// The digest is checked first, so a refused name leaves the context's key and message untouched.
int digest_sign_init(void *ctx, const char *mdname, void *provkey, const OSSL_PARAM[]) {
  return refuse_digest(static_cast<sig_ctx *>(ctx), mdname) ? 0 : init(static_cast<sig_ctx *>(ctx), provkey, true);
}
int digest_verify_init(void *ctx, const char *mdname, void *provkey, const OSSL_PARAM[]) {
  return refuse_digest(static_cast<sig_ctx *>(ctx), mdname) ? 0 : init(static_cast<sig_ctx *>(ctx), provkey, false);
}

// Shared end of one-shot and streamed signing. *siglen is written only when the result is 1, both
// for a size query and for a finished signature.
int sign_message(sig_ctx *ctx, uint8_t *sig, size_t *siglen, size_t sigsize, const uint8_t *m, size_t mlen) {
  const size_t need = ctx->set->signature_bytes;
  if (ctx->k == nullptr || ctx->k->sk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_private_key, "%s signing needs the private key", ctx->set->name);
    return 0;
  }
  // Answered before any randomness is drawn. The gathered message is not touched either, so
  // digest_sign_final can be called once for the size and again for the signature.
  if (sig == nullptr) {  // the size question
    *siglen = need;
    return 1;
  }
  if (sigsize < need) {
    VORLAN_RAISE(ctx->prov, reason_buffer_too_small, "%zu bytes for a %s signature of %zu", sigsize, ctx->set->name,
                 need);
    return 0;
  }
  std::array<uint8_t, VORLAN_SEED_BYTES> rnd;
  // Fresh randomness for each signature, from the provider's library context. If none can be had,
  // signing fails rather than going on without it.
  if (RAND_priv_bytes_ex(ctx->prov->libctx, rnd.data(), rnd.size(), 0) <= 0) {
    VORLAN_RAISE(ctx->prov, reason_random_failed, "no randomness for %s signing", ctx->set->name);
    return 0;
  }
  const int r = ctx->set->signature_derand(sig, m, mlen, ctx->k->sk, rnd.data());
  // Wiped before the result is examined, so a failed signing clears it as well.
  OPENSSL_cleanse(rnd.data(), rnd.size());
  if (r != VORLAN_OK) {
    VORLAN_RAISE(ctx->prov, reason_signing_failed, "%s: %s", ctx->set->name, describe(static_cast<result>(r)));
    return 0;
  }
  *siglen = need;
  return 1;
}

int verify_message(sig_ctx *ctx, const uint8_t *sig, size_t siglen, const uint8_t *m, size_t mlen) {
  if (ctx->k == nullptr || ctx->k->pk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_public_key, "%s verification needs the public key", ctx->set->name);
    return 0;
  }
  // The set's verify function takes no signature length, so this check is what keeps it from
  // reading past a short signature. Longer ones are refused too.
  if (siglen != ctx->set->signature_bytes) {
    VORLAN_RAISE(ctx->prov, reason_not_verified, "signature of %zu bytes, a %s signature has %zu", siglen,
                 ctx->set->name, ctx->set->signature_bytes);
    return 0;
  }
  // Whatever the reason (and the library may add reasons), only 0 is valid.
  return ctx->set->verify(sig, m, mlen, ctx->k->pk) == VORLAN_OK ? 1 : 0;
}

int sign(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs, size_t tbslen) {
  return sign_message(static_cast<sig_ctx *>(ctx), sig, siglen, sigsize, tbs, tbslen);
}
int verify(void *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
  return verify_message(static_cast<sig_ctx *>(ctx), sig, siglen, tbs, tbslen);
}

// Appends to the message. An empty piece returns early, so it neither allocates nor hands a
// possibly null data pointer to memcpy.
int update(void *vctx, const unsigned char *data, size_t datalen) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  if (datalen == 0) return 1;
  // Keeps len at or below half of SIZE_MAX. The subtraction therefore cannot wrap, and neither can
  // the sum or the doubling below.
  if (datalen > SIZE_MAX / 2 - ctx->len) {
    VORLAN_RAISE(ctx->prov, reason_out_of_memory, "message too long");
    return 0;
  }
  if (ctx->len + datalen > ctx->cap) {
    // Doubling keeps the number of reallocations low. A first piece of 10000 bytes takes the
    // capacity from 4096 through 8192 to 16384; a duplicated context holding 10000 bytes goes to
    // 20000 on its next byte.
    size_t cap = ctx->cap ? ctx->cap : 4096;
    while (cap < ctx->len + datalen) cap *= 2;
    // The result goes into a separate variable because a failed realloc leaves the old block
    // valid; msg, len and cap then still describe it.
    auto *grown = static_cast<uint8_t *>(OPENSSL_realloc(ctx->msg, cap));
    if (grown == nullptr) {
      VORLAN_RAISE(ctx->prov, reason_out_of_memory, "no memory for a message of %zu bytes", ctx->len + datalen);
      return 0;
    }
    ctx->msg = grown;
    ctx->cap = cap;
  }
  std::memcpy(ctx->msg + ctx->len, data, datalen);
  ctx->len += datalen;
  return 1;
}

// Signs what update gathered. With no update since the context was made, that is an empty message:
// a null pointer and length 0.
int digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  return sign_message(ctx, sig, siglen, sigsize, ctx->msg, ctx->len);
}
int digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  return verify_message(ctx, sig, siglen, ctx->msg, ctx->len);
}

int get_ctx_params(void *vctx, OSSL_PARAM params[]) {
  const auto *ctx = static_cast<sig_ctx *>(vctx);
  OSSL_PARAM *p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_ALGORITHM_ID);
  if (p == nullptr) return 1;
  std::array<uint8_t, 80> aid;
  // A length of 0 means the identifier could not be written and fails the call. On success, only
  // the n bytes written are passed on, not the whole array.
  const size_t n = write_algorithm_id(*ctx->set, aid);
  return n != 0 && OSSL_PARAM_set_octet_string(p, aid.data(), n);
}

const OSSL_PARAM *gettable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// The one parameter a caller might set is a digest, which is refused.
int set_ctx_params(void *vctx, const OSSL_PARAM params[]) {
  const auto *ctx = static_cast<sig_ctx *>(vctx);
  const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_DIGEST);
  const char *mdname = nullptr;
  // Two failures share this return: a parameter that is not a string, and a string that names a
  // digest. An absent parameter leaves nothing to refuse.
  if (p != nullptr && (!OSSL_PARAM_get_utf8_string_ptr(p, &mdname) || refuse_digest(ctx, mdname))) return 0;
  return 1;
}

const OSSL_PARAM *settable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// One-shot form: the message goes directly from the caller's memory to the scheme, without the
// copy that update makes. Anything gathered in the context plays no part.
int digest_sign(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
                size_t tbslen) {
  return sign(ctx, sig, siglen, sigsize, tbs, tbslen);
}
int digest_verify(void *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
  return verify(ctx, sig, siglen, tbs, tbslen);
}

// Only newctx depends on the set; the rest find it in the context. Signing and verifying share
// update, because gathering a message is the same for both.
template <const set_info &Set>
const OSSL_DISPATCH functions[] = {
    {OSSL_FUNC_SIGNATURE_NEWCTX, reinterpret_cast<void (*)()>(newctx<Set>)},
    {OSSL_FUNC_SIGNATURE_FREECTX, reinterpret_cast<void (*)()>(freectx)},
    {OSSL_FUNC_SIGNATURE_DUPCTX, reinterpret_cast<void (*)()>(dupctx)},
    {OSSL_FUNC_SIGNATURE_SIGN_INIT, reinterpret_cast<void (*)()>(sign_init)},
    {OSSL_FUNC_SIGNATURE_SIGN, reinterpret_cast<void (*)()>(sign)},
    {OSSL_FUNC_SIGNATURE_VERIFY_INIT, reinterpret_cast<void (*)()>(verify_init)},
    {OSSL_FUNC_SIGNATURE_VERIFY, reinterpret_cast<void (*)()>(verify)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_INIT, reinterpret_cast<void (*)()>(digest_sign_init)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, reinterpret_cast<void (*)()>(update)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, reinterpret_cast<void (*)()>(digest_sign_final)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN, reinterpret_cast<void (*)()>(digest_sign)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, reinterpret_cast<void (*)()>(digest_verify_init)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE, reinterpret_cast<void (*)()>(update)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, reinterpret_cast<void (*)()>(digest_verify_final)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY, reinterpret_cast<void (*)()>(digest_verify)},
    {OSSL_FUNC_SIGNATURE_GET_CTX_PARAMS, reinterpret_cast<void (*)()>(get_ctx_params)},
    {OSSL_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, reinterpret_cast<void (*)()>(gettable_ctx_params)},
    {OSSL_FUNC_SIGNATURE_SET_CTX_PARAMS, reinterpret_cast<void (*)()>(set_ctx_params)},
    {OSSL_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, reinterpret_cast<void (*)()>(settable_ctx_params)},
    {0, nullptr},
};

}  // namespace

// One entry per set, closed by the null entry at which OpenSSL stops reading.
const OSSL_ALGORITHM signature_algorithms[] = {
    {set_p1.algorithm_names, "provider=vorlan", functions<set_p1>, "Vorlan-p-I signatures"},
    {set_p3.algorithm_names, "provider=vorlan", functions<set_p3>, "Vorlan-p-III signatures"},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace vorlan::provider
