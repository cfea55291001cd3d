// The provider's entry point: it fetches the core's functions it needs, makes
// its library context and answers OpenSSL's questions about what it offers.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "provider/config.hpp"
#include "provider/prov.hpp"
#include "provider/sets.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::provider {

// OpenSSL reads this list up to the entry with id 0, so 0 cannot serve as a reason code. A reason
// added to the enum needs a row here too, or its errors carry no text of their own. The casts are
// there because OSSL_ITEM holds a plain void pointer.
const OSSL_ITEM provider_reasons[] = {
    {reason_digest_given, const_cast<char *>("no digest may be given: Vorlan signs the message itself")},
    {reason_wrong_key_length, const_cast<char *>("key of the wrong length")},
    {reason_no_private_key, const_cast<char *>("the key has no private part")},
    {reason_no_public_key, const_cast<char *>("the key has no public part")},
    {reason_wrong_key_type, const_cast<char *>("key of another type or parameter set")},
    {reason_buffer_too_small, const_cast<char *>("output buffer too small")},
    {reason_signing_failed, const_cast<char *>("signing failed")},
    {reason_random_failed, const_cast<char *>("the random source failed")},
    {reason_bad_encoding, const_cast<char *>("malformed key encoding")},
    {reason_not_verified, const_cast<char *>("signature not verified")},
    {reason_out_of_memory, const_cast<char *>("out of memory")},
    {reason_missing_passphrase, const_cast<char *>("no passphrase for the encrypted key")},
    {reason_encryption_failed, const_cast<char *>("encrypting the private key failed")},
    {reason_key_mismatch, const_cast<char *>("the public key is not the one of the secret key")},
    {reason_bad_public_key, const_cast<char *>("public key not in its one valid form")},
    {reason_message_too_long, const_cast<char *>("streamed message too long")},
    {reason_bad_config, const_cast<char *>("a configuration parameter the provider cannot take")},
    {0, nullptr},
};

void raise_error(const provider_ctx *prov, int reason, const char *file, int line, const char *func, const char *fmt,
                 ...) {
  // Without these two callbacks nothing can be queued, so the error is dropped silently; the file,
  // line and function are optional. Only the handle and callbacks are used, so this already works
  // during initialisation, before libctx exists.
  if (prov == nullptr || prov->new_error == nullptr || prov->vset_error == nullptr) return;
  // This opens a new error record, which the calls below fill in, so it has to come first.
  prov->new_error(prov->handle);
  if (prov->set_error_debug) prov->set_error_debug(prov->handle, file, line, func);
  va_list args;
  va_start(args, fmt);
  prov->vset_error(prov->handle, reason, fmt, args);
  va_end(args);
}

namespace {

const OSSL_PARAM *gettable_params(void *) {
  // Static, since the caller reads the table after the return.
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_DEFN(OSSL_PROV_PARAM_NAME, OSSL_PARAM_UTF8_PTR, nullptr, 0),
      OSSL_PARAM_DEFN(OSSL_PROV_PARAM_VERSION, OSSL_PARAM_UTF8_PTR, nullptr, 0),
      OSSL_PARAM_DEFN(OSSL_PROV_PARAM_BUILDINFO, OSSL_PARAM_UTF8_PTR, nullptr, 0),
      OSSL_PARAM_DEFN(OSSL_PROV_PARAM_STATUS, OSSL_PARAM_INTEGER, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// Fills in just the parameters the caller asked for: locating one that is not in the array gives
// null and its step is skipped. The first that cannot be set ends the call with 0, leaving earlier
// ones written.
int get_params(void *, OSSL_PARAM params[]) {
  OSSL_PARAM *p;
  // The utf8_ptr setter stores the pointer and copies no characters, so the string must outlive
  // this call, as a literal does.
  if ((p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME)) && !OSSL_PARAM_set_utf8_ptr(p, "Vorlan provider")) return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_VERSION)) && !OSSL_PARAM_set_utf8_ptr(p, vorlan_version()))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_BUILDINFO)) &&
      !OSSL_PARAM_set_utf8_ptr(p, "libvorlan " VORLAN_PROVIDER_VERSION))
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS)) && !OSSL_PARAM_set_int(p, 1)) return 0;
  return 1;
}

// Answers from the tables inside the context, since their names depend on its configured OIDs.
// Clearing no_cache lets OpenSSL keep the answer, so the tables must stay unchanged once
// initialisation is over.
const OSSL_ALGORITHM *query(void *vctx, int operation_id, int *no_cache) {
  algorithm_tables &t = static_cast<provider_ctx *>(vctx)->tables;
  *no_cache = 0;
  switch (operation_id) {
    case OSSL_OP_KEYMGMT: return t.keymgmt;
    case OSSL_OP_SIGNATURE: return t.signature;
    case OSSL_OP_ENCODER: return t.encoder;
    case OSSL_OP_DECODER: return t.decoder;
    default: return nullptr;
  }
}

// A copy of a static table with each set's names (which name the default
// OID) replaced by the names of the configured one. False if it does not fit.
template <size_t N>
bool copy_table(OSSL_ALGORITHM (&out)[N], const OSSL_ALGORITHM *from, const algorithm_tables &t) {
  size_t n = 0;
  for (; from[n].algorithm_names != nullptr; ++n) {
    // One slot is kept for the end row: with N = 4, three rows fit and a fourth gives n + 1 == 4
    // and fails.
    if (n + 1 == N) return false;
    // The whole row is copied first, so its properties and dispatch table stay those of the static
    // one and only the names may change below.
    out[n] = from[n];
    for (const set_info *set : all_sets)
      // By content: equal literals share one address only where the linker
      // merges them (AddressSanitizer keeps each apart).
      if (std::strcmp(from[n].algorithm_names, set->algorithm_names) == 0) out[n].algorithm_names = t.names[set->index];
  }
  // Copies the end row, whose null names stop a reader; the check in the loop keeps n below N
  // here.
  out[n] = from[n];
  return true;
}

// Needs the configured OIDs in place. The rows made here point into t.names of this same context,
// so a context must not be copied or moved afterwards.
bool make_tables(provider_ctx &ctx) {
  algorithm_tables &t = ctx.tables;
  for (const set_info *set : all_sets) {
    char names[sizeof t.names[0]];
    const int n = std::snprintf(names, sizeof names, "%s:%s:%s", set->name, set->tls_name, ctx.config.oid[set->index]);
    // snprintf returns the length without the terminator, so with 200 bytes a result of 199 fits
    // and 200 means the text was cut. A shortened OID would name another object, hence the
    // failure.
    if (n < 0 || size_t(n) >= sizeof names) return false;
    std::memcpy(t.names[set->index], names, size_t(n) + 1);
  }
  return copy_table(t.keymgmt, keymgmt_algorithms, t) && copy_table(t.signature, signature_algorithms, t) &&
         copy_table(t.encoder, encoder_algorithms, t) && copy_table(t.decoder, decoder_algorithms, t);
}

const OSSL_ITEM *get_reason_strings(void *) { return provider_reasons; }

void teardown(void *vctx) {
  auto *ctx = static_cast<provider_ctx *>(vctx);
  OSSL_LIB_CTX_free(ctx->libctx);
  OPENSSL_free(ctx);
}

const OSSL_DISPATCH provider_functions[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)()>(teardown)},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, reinterpret_cast<void (*)()>(gettable_params)},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, reinterpret_cast<void (*)()>(get_params)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(query)},
    {OSSL_FUNC_PROVIDER_GET_REASON_STRINGS, reinterpret_cast<void (*)()>(get_reason_strings)},
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)()>(get_capabilities)},
    {0, nullptr},
};

// Makes the OIDs known to OpenSSL's object table, each as a signature
// algorithm that is its own key type with no digest, so that X.509 finds the
// key type and verifier of a certificate signed with it.
bool register_objects(const provider_ctx &prov, OSSL_FUNC_core_obj_create_fn *obj_create,
                      OSSL_FUNC_core_obj_add_sigid_fn *add_sigid) {
  // Stops at the first failure; objects registered for an earlier set are not taken back.
  const OSSL_CORE_HANDLE *handle = prov.handle;
  for (const set_info *set : all_sets) {
    if (!obj_create(handle, prov.config.oid[set->index], set->name, set->long_name)) {
      VORLAN_RAISE(&prov, reason_bad_config, "the OID %s for %s cannot be registered (another object's?)",
                   prov.config.oid[set->index], set->name);
      return false;
    }
    // Refers to the object by name, so it must follow obj_create. The set's name stands both for
    // the signature algorithm and for the key type.
    if (!add_sigid(handle, set->name, "", set->name)) return false;
  }
  return true;
}

}  // namespace

// Collects the core's callbacks, moves them into a heap context, then configures, registers and
// builds the tables before making the library context. The outputs are written only on success;
// from then on the context lives until teardown frees it.
extern "C" int vorlan_provider_init(const OSSL_CORE_HANDLE *handle, const OSSL_DISPATCH *in, const OSSL_DISPATCH **out,
                                    void **provctx) {
  OSSL_FUNC_core_obj_create_fn *obj_create = nullptr;
  OSSL_FUNC_core_obj_add_sigid_fn *add_sigid = nullptr;
  OSSL_FUNC_core_get_params_fn *core_get_params = nullptr;
  provider_ctx core{handle, nullptr, nullptr, nullptr, nullptr, nullptr, {}, {}};
  // The core's table ends at id 0. Unknown ids are ignored, and a callback that is not offered
  // stays null.
  for (const OSSL_DISPATCH *f = in; f->function_id != 0; ++f) {
    switch (f->function_id) {
      case OSSL_FUNC_CORE_NEW_ERROR: core.new_error = OSSL_FUNC_core_new_error(f); break;
      case OSSL_FUNC_CORE_SET_ERROR_DEBUG: core.set_error_debug = OSSL_FUNC_core_set_error_debug(f); break;
      case OSSL_FUNC_CORE_VSET_ERROR: core.vset_error = OSSL_FUNC_core_vset_error(f); break;
      case OSSL_FUNC_CORE_OBJ_CREATE: obj_create = OSSL_FUNC_core_obj_create(f); break;
      case OSSL_FUNC_CORE_OBJ_ADD_SIGID: add_sigid = OSSL_FUNC_core_obj_add_sigid(f); break;
      case OSSL_FUNC_CORE_GET_PARAMS: core_get_params = OSSL_FUNC_core_get_params(f); break;
      default: break;
    }
  }
  auto *ctx = static_cast<provider_ctx *>(OPENSSL_zalloc(sizeof(provider_ctx)));
  if (ctx == nullptr) return 0;
  *ctx = core;
  // The order matters: the configuration comes first because registration and the tables read its
  // OIDs, and the null checks come before register_objects, which calls both functions
  // unconditionally.
  if (!read_config(*ctx, core_get_params) || obj_create == nullptr || add_sigid == nullptr ||
      !register_objects(*ctx, obj_create, add_sigid) || !make_tables(*ctx)) {
    OPENSSL_free(ctx);
    return 0;
  }
  // Made last, so the failures above have only the context itself to free.
  ctx->libctx = OSSL_LIB_CTX_new_child(handle, in);
  if (ctx->libctx == nullptr) {
    OPENSSL_free(ctx);
    return 0;
  }
  *out = provider_functions;
  *provctx = ctx;
  return 1;
}

}  // namespace vorlan::provider
