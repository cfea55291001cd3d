// Signatures of the message as it is. The scheme hashes the message itself,
// so no digest may be named. One-shot calls (EVP_DigestSign/Verify with the
// whole message, EVP_PKEY_sign/verify, X.509) hand the caller's buffer to the
// library as it is. A streamed EVP_DigestSign/Verify (Update, then Final)
// holds the message, once, up to a limit: signing reads the message several
// times, and there verification learns the signature only at Final while the
// scheme's hash takes bytes computed from the signature before the message.
// OpenSSL 3.5's message interface (EVP_PKEY_sign_message_init and
// verify_message_init, with Update and Final) works the same way, but for a
// verification whose signature is given before the message (the
// "signature" parameter): that one absorbs the message as it comes, through
// the library's push-style verification, and holds none of it.
// Verification reports any result but success as "not verified".
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "provider/codec.hpp"
#include "provider/key.hpp"
#include "provider/prov.hpp"
#include "vorlan/vorlan_oids.h"

namespace vorlan::provider {

namespace {

// The message of a streamed operation, shared by the contexts duplicated
// from one another: OpenSSL 3.0's Final works on a duplicate of the context,
// and a copy per duplicate would hold the message twice. Bytes are appended
// only while one context holds it; a context that appends to a shared message
// takes a copy of its own first, so no context sees another's later Updates,
// and a message is never written while another thread may read it.
struct message {
  std::atomic<int> refs;
  uint8_t *data;
  size_t len, cap;
};

message *message_new(size_t cap) {
  void *mem = OPENSSL_zalloc(sizeof(message));
  if (mem == nullptr) return nullptr;
  auto *m = new (mem) message{{1}, static_cast<uint8_t *>(OPENSSL_malloc(cap)), 0, cap};
  if (m->data == nullptr) {
    m->~message();
    OPENSSL_free(m);
    return nullptr;
  }
  return m;
}

void message_release(message *m) {
  if (m == nullptr || m->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  OPENSSL_free(m->data);
  m->~message();
  OPENSSL_free(m);
}

// A streamed message is held up to 1 GiB by default. Signing reads it once
// for the signature's seed and again in every attempt, so it must be held
// whole; 1 GiB is far above what goes through OpenSSL to be signed
// (certificates, requests, documents), and bounds what a stream can make the
// provider allocate. A context's limit may be lowered
// (VORLAN_PARAM_STREAM_LIMIT), never raised; the one-shot calls, which copy
// nothing, have no limit.
constexpr size_t default_stream_limit = size_t{1} << 30;

// OpenSSL 3.5's numbers for the message interface (core_dispatch.h) and the
// name of its signature parameter (core_names.h), for a module built against
// 3.0's headers; 3.0 passes over functions it does not know.
constexpr int func_query_key_types = 26;
constexpr int func_sign_message_init = 27;
constexpr int func_sign_message_update = 28;
constexpr int func_sign_message_final = 29;
constexpr int func_verify_message_init = 30;
constexpr int func_verify_message_update = 31;
constexpr int func_verify_message_final = 32;
constexpr const char *param_signature = "signature";
constexpr const char *param_context_string = "context-string";

struct sig_ctx {
  provider_ctx *prov;
  const set_info *set;
  key *k;               // a reference held from init to the next init or free
  message *msg;         // of a streamed operation, or null before its first bytes
  size_t limit;         // the most bytes msg may hold
  bool failed;          // an Update was refused: Final must not sign or verify a part
  bool verify_message;  // a verify_message operation: its Final takes the signature given
  bool pushing;         // the message goes into `state` as it comes, none of it held
  uint8_t *signature;   // the "signature" parameter's copy, or null
  size_t signature_len;
  alignas(VORLAN_PREPARED_ALIGNMENT) uint8_t state[VORLAN_VERIFY_STATE_BYTES];  // while pushing
};

template <const set_info &Set>
void *newctx(void *provctx, const char *) {
  auto *ctx = static_cast<sig_ctx *>(OPENSSL_zalloc(sizeof(sig_ctx)));
  if (ctx != nullptr) {
    ctx->prov = static_cast<provider_ctx *>(provctx);
    ctx->set = &Set;
    ctx->limit = default_stream_limit;
  }
  return ctx;
}

void forget_signature(sig_ctx *ctx) {
  OPENSSL_free(ctx->signature);
  ctx->signature = nullptr;
  ctx->signature_len = 0;
}

void freectx(void *vctx) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  if (ctx == nullptr) return;
  key_free(ctx->k);
  message_release(ctx->msg);
  forget_signature(ctx);
  OPENSSL_free(ctx);
}

// Shares the key and the message with the original; a verification being
// pushed goes on in each copy on its own (its state is copied).
void *dupctx(void *vctx) {
  const auto *from = static_cast<sig_ctx *>(vctx);
  auto *ctx = static_cast<sig_ctx *>(OPENSSL_zalloc(sizeof(sig_ctx)));
  if (ctx == nullptr) return nullptr;
  *ctx = *from;
  ctx->signature = nullptr;
  if (from->signature != nullptr &&
      (ctx->signature = static_cast<uint8_t *>(OPENSSL_memdup(from->signature, from->signature_len))) == nullptr) {
    OPENSSL_free(ctx);
    return nullptr;
  }
  if (ctx->k) key_up_ref(ctx->k);
  if (ctx->msg) ctx->msg->refs.fetch_add(1, std::memory_order_relaxed);
  return ctx;
}

int set_ctx_params(void *vctx, const OSSL_PARAM params[]);

// Takes the key for signing (needs_secret) or verifying; a null key keeps the
// one the context has (OpenSSL's re-initialisation).
int init(sig_ctx *ctx, void *provkey, bool needs_secret) {
  auto *k = static_cast<key *>(provkey);
  if (k == nullptr) k = ctx->k;
  if (k == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_wrong_key_type, "no key given for %s", ctx->set->name);
    return 0;
  }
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
  if (k != ctx->k) {
    key_up_ref(k);
    key_free(ctx->k);
    ctx->k = k;
  }
  message_release(ctx->msg);
  ctx->msg = nullptr;
  ctx->failed = false;
  ctx->verify_message = false;
  ctx->pushing = false;
  forget_signature(ctx);
  return 1;
}

// True means refused, with the error already raised. A null or empty name counts as no digest.
bool refuse_digest(const sig_ctx *ctx, const char *mdname) {
  if (mdname == nullptr || mdname[0] == '\0') return false;
  VORLAN_RAISE(ctx->prov, reason_digest_given, "digest %s given for %s", mdname, ctx->set->name);
  return true;
}

int init_with(void *vctx, const char *mdname, void *provkey, const OSSL_PARAM params[], bool needs_secret) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  return !refuse_digest(ctx, mdname) && init(ctx, provkey, needs_secret) && set_ctx_params(ctx, params);
}
int sign_init(void *ctx, void *provkey, const OSSL_PARAM params[]) {
  return init_with(ctx, nullptr, provkey, params, true);
}
int verify_init(void *ctx, void *provkey, const OSSL_PARAM params[]) {
  return init_with(ctx, nullptr, provkey, params, false);
}
int digest_sign_init(void *ctx, const char *mdname, void *provkey, const OSSL_PARAM params[]) {
  return init_with(ctx, mdname, provkey, params, true);
}
int digest_verify_init(void *ctx, const char *mdname, void *provkey, const OSSL_PARAM params[]) {
  return init_with(ctx, mdname, provkey, params, false);
}
int verify_message_init(void *vctx, void *provkey, const OSSL_PARAM params[]) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  if (!init(ctx, provkey, false)) return 0;
  ctx->verify_message = true;  // before the parameters: a signature among them starts the push
  return set_ctx_params(ctx, params);
}

int sign_message(sig_ctx *ctx, uint8_t *sig, size_t *siglen, size_t sigsize, const uint8_t *m, size_t mlen) {
  const size_t need = ctx->set->signature_bytes;
  if (ctx->k == nullptr || ctx->k->sk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_private_key, "%s signing needs the private key", ctx->set->name);
    return 0;
  }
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
  if (RAND_priv_bytes_ex(ctx->prov->libctx, rnd.data(), rnd.size(), 0) <= 0) {
    VORLAN_RAISE(ctx->prov, reason_random_failed, "no randomness for %s signing", ctx->set->name);
    return 0;
  }
  // The same signature either way; the prepared key saves expanding the
  // public polynomials again.
  const uint8_t *prepared = prepared_secret(*ctx->k);
  const int r = prepared ? ctx->set->signature_prepared_derand(prepared, sig, m, mlen, rnd.data())
                         : ctx->set->signature_derand(sig, m, mlen, ctx->k->sk, rnd.data());
  OPENSSL_cleanse(rnd.data(), rnd.size());
  // Every result but success fails the call, including ones this code does
  // not know by name: the library may add reasons.
  if (r != VORLAN_OK) {
    VORLAN_RAISE(ctx->prov, reason_signing_failed, "%s: %s (library result %d)", ctx->set->name,
                 describe(static_cast<result>(r)), r);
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
  if (siglen != ctx->set->signature_bytes) {
    VORLAN_RAISE(ctx->prov, reason_not_verified, "signature of %zu bytes, a %s signature has %zu", siglen,
                 ctx->set->name, ctx->set->signature_bytes);
    return 0;
  }
  // Whatever the reason (and the library may add reasons), only 0 is valid;
  // the prepared key gives the same result as the plain one.
  const uint8_t *prepared = prepared_public(*ctx->k);
  const int r = prepared ? ctx->set->verify_prepared(prepared, sig, m, mlen)
                         : ctx->set->verify(sig, m, mlen, ctx->k->pk);
  return r == VORLAN_OK ? 1 : 0;
}

int sign(void *ctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs, size_t tbslen) {
  return sign_message(static_cast<sig_ctx *>(ctx), sig, siglen, sigsize, tbs, tbslen);
}
int verify(void *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
  return verify_message(static_cast<sig_ctx *>(ctx), sig, siglen, tbs, tbslen);
}

// A message of its own for ctx with room for `need` bytes (need <= limit):
// the one it holds, grown, or a copy when it shares it.
bool own_message_with_room(sig_ctx *ctx, size_t need) {
  message *m = ctx->msg;
  const bool shared = m != nullptr && m->refs.load(std::memory_order_acquire) != 1;
  if (m != nullptr && !shared && need <= m->cap) return true;
  size_t cap = m && m->cap ? m->cap : std::min<size_t>(4096, ctx->limit);
  while (cap < need) cap = cap > ctx->limit / 2 ? ctx->limit : cap * 2;
  if (m != nullptr && !shared) {
    auto *grown = static_cast<uint8_t *>(OPENSSL_realloc(m->data, cap));
    if (grown == nullptr) return false;
    m->data = grown;
    m->cap = cap;
    return true;
  }
  message *own = message_new(cap);
  if (own == nullptr) return false;
  if (m != nullptr) {
    std::memcpy(own->data, m->data, m->len);
    own->len = m->len;
  }
  message_release(m);
  ctx->msg = own;
  return true;
}

// After a refused Update: the part held is let go, and every later Update
// and the Final fail rather than sign or verify a part of the message.
bool refuse_after_failed_update(const sig_ctx *ctx) {
  if (!ctx->failed) return false;
  VORLAN_RAISE(ctx->prov, reason_message_too_long, "%s: an Update of this operation was refused", ctx->set->name);
  return true;
}

int update(void *vctx, const unsigned char *data, size_t datalen) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  if (refuse_after_failed_update(ctx)) return 0;
  if (datalen == 0) return 1;
  if (ctx->pushing) return ctx->set->verify_update(ctx->state, data, datalen) == VORLAN_OK ? 1 : 0;
  const size_t len = ctx->msg ? ctx->msg->len : 0;  // never above the limit
  if (datalen > ctx->limit - len) {
    VORLAN_RAISE(ctx->prov, reason_message_too_long,
                 "%s: %zu more bytes after %zu pass the limit of %zu (a one-shot call takes any length)",
                 ctx->set->name, datalen, len, ctx->limit);
    ctx->failed = true;
  } else if (!own_message_with_room(ctx, len + datalen)) {
    VORLAN_RAISE(ctx->prov, reason_out_of_memory, "no memory for a streamed message of %zu bytes", len + datalen);
    ctx->failed = true;
  }
  if (ctx->failed) {
    message_release(ctx->msg);
    ctx->msg = nullptr;
    return 0;
  }
  std::memcpy(ctx->msg->data + len, data, datalen);
  ctx->msg->len = len + datalen;
  return 1;
}

// The streamed message so far (null and 0 before any bytes).
bool streamed_message(const sig_ctx *ctx, const uint8_t *&m, size_t &len) {
  if (refuse_after_failed_update(ctx)) return false;
  m = ctx->msg ? ctx->msg->data : nullptr;
  len = ctx->msg ? ctx->msg->len : 0;
  return true;
}

int digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  const uint8_t *m;
  size_t len;
  return streamed_message(ctx, m, len) ? sign_message(ctx, sig, siglen, sigsize, m, len) : 0;
}
int digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  const uint8_t *m;
  size_t len;
  return streamed_message(ctx, m, len) ? verify_message(ctx, sig, siglen, m, len) : 0;
}

// The Final of a verify_message operation: the pushed verification's result,
// or the held message verified against the signature given.
int verify_message_final(void *vctx) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  if (ctx->signature == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_not_verified, "%s: no signature given to verify", ctx->set->name);
    return 0;
  }
  if (ctx->pushing) {
    ctx->pushing = false;
    return ctx->set->verify_final(ctx->state) == VORLAN_OK ? 1 : 0;
  }
  const uint8_t *m;
  size_t len;
  return streamed_message(ctx, m, len) ? verify_message(ctx, ctx->signature, ctx->signature_len, m, len) : 0;
}

// Keeps the signature of a verify_message operation. Given before any of the
// message, it starts the push: the message is then absorbed as it comes. A
// signature the library refuses at once (of the wrong length, or malformed)
// starts nothing: Final then verifies what was held, which it refuses.
bool take_signature(sig_ctx *ctx, const OSSL_PARAM *p) {
  const void *data = nullptr;
  size_t len = 0;
  if (!OSSL_PARAM_get_octet_string_ptr(p, &data, &len)) return false;
  auto *copy = static_cast<uint8_t *>(OPENSSL_memdup(data, len != 0 ? len : 1));
  if (copy == nullptr) return false;
  forget_signature(ctx);
  ctx->signature = copy;
  ctx->signature_len = len;
  ctx->pushing = false;
  if (!ctx->verify_message || ctx->k == nullptr || ctx->msg != nullptr || ctx->failed ||
      len != ctx->set->signature_bytes)
    return true;
  const uint8_t *prepared = prepared_public(*ctx->k);
  ctx->pushing = prepared != nullptr && ctx->set->verify_init_prepared(ctx->state, copy, prepared) == VORLAN_OK;
  return true;
}

int get_ctx_params(void *vctx, OSSL_PARAM params[]) {
  const auto *ctx = static_cast<sig_ctx *>(vctx);
  OSSL_PARAM *p;
  if ((p = OSSL_PARAM_locate(params, VORLAN_PARAM_STREAM_LIMIT)) && !OSSL_PARAM_set_size_t(p, ctx->limit)) return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_ALGORITHM_ID)) == nullptr) return 1;
  std::array<uint8_t, 80> aid;
  const size_t n = lib::write_algorithm_id(form_of(ctx->prov, *ctx->set), aid);
  return n != 0 && OSSL_PARAM_set_octet_string(p, aid.data(), n);
}

const OSSL_PARAM *gettable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, nullptr, 0),
      OSSL_PARAM_size_t(VORLAN_PARAM_STREAM_LIMIT, nullptr),
      OSSL_PARAM_END,
  };
  return params;
}

// The limit of a streamed message, lowered: not above the default, and not
// below what the context holds already.
bool set_stream_limit(sig_ctx *ctx, const OSSL_PARAM *p) {
  size_t limit = 0;
  if (!OSSL_PARAM_get_size_t(p, &limit)) return false;
  const size_t held = ctx->msg ? ctx->msg->len : 0;
  if (limit > default_stream_limit || limit < held) {
    VORLAN_RAISE(ctx->prov, reason_message_too_long, "%s: a limit of %zu bytes, not between the %zu held and %zu",
                 ctx->set->name, limit, held, default_stream_limit);
    return false;
  }
  ctx->limit = limit;
  return true;
}

// The scheme signs no context string (3.5's ML-DSA takes one): one that is
// not empty is refused rather than left out of a signature its caller
// thinks it separates.
bool refuse_context_string(const sig_ctx *ctx, const OSSL_PARAM *p) {
  const void *data = nullptr;
  size_t len = 0;
  if (p == nullptr || (OSSL_PARAM_get_octet_string_ptr(p, &data, &len) && len == 0)) return false;
  VORLAN_RAISE(ctx->prov, reason_wrong_key_type, "%s signs no context string (one of %zu bytes given)", ctx->set->name,
               len);
  return true;
}

// A digest and a context string are refused; the stream limit may be
// lowered; a verify_message operation takes its signature.
int set_ctx_params(void *vctx, const OSSL_PARAM params[]) {
  auto *ctx = static_cast<sig_ctx *>(vctx);
  const OSSL_PARAM *p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_DIGEST);
  const char *mdname = nullptr;
  if (p != nullptr && (!OSSL_PARAM_get_utf8_string_ptr(p, &mdname) || refuse_digest(ctx, mdname))) return 0;
  p = OSSL_PARAM_locate_const(params, VORLAN_PARAM_STREAM_LIMIT);
  if (p != nullptr && !set_stream_limit(ctx, p)) return 0;
  p = OSSL_PARAM_locate_const(params, param_signature);
  if (p != nullptr && !take_signature(ctx, p)) return 0;
  return refuse_context_string(ctx, OSSL_PARAM_locate_const(params, param_context_string)) ? 0 : 1;
}

const OSSL_PARAM *settable_ctx_params(void *, void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
      OSSL_PARAM_size_t(VORLAN_PARAM_STREAM_LIMIT, nullptr),
      OSSL_PARAM_octet_string(param_signature, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// The key type a signature of this set takes (3.5 checks it when a fetched
// signature is given to the message interface).
template <const set_info &Set>
const char **query_key_types() {
  static const char *names[] = {Set.name, nullptr};
  return names;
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
    {func_query_key_types, reinterpret_cast<void (*)()>(query_key_types<Set>)},
    {func_sign_message_init, reinterpret_cast<void (*)()>(sign_init)},
    {func_sign_message_update, reinterpret_cast<void (*)()>(update)},
    {func_sign_message_final, reinterpret_cast<void (*)()>(digest_sign_final)},
    {func_verify_message_init, reinterpret_cast<void (*)()>(verify_message_init)},
    {func_verify_message_update, reinterpret_cast<void (*)()>(update)},
    {func_verify_message_final, reinterpret_cast<void (*)()>(verify_message_final)},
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
