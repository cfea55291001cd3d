// The provider's context and what every operation shares: the library
// context it draws randomness and ciphers from, and its error reporting.
#pragma once

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/types.h>

#include "lib/key_forms.hpp"

namespace vorlan::provider {

struct set_info;

// What a deployer may set in the provider's section of openssl.cnf (or with
// -provparam), read once when the provider is loaded (provider/config.cpp).
struct provider_config {
  // TLS SignatureScheme code points, by set_info::index.
  unsigned tls_code_point[2];
  // The object identifiers, by set_info::index: dotted, and as the key forms
  // write and read them (the library's form sets with these OIDs).
  char oid[2][128];
  lib::form_set forms[2];
  const lib::form_set *form_list[2];
};

// The algorithm tables this provider answers queries with: the static ones
// (keymgmt_algorithms and the others) with each set's names made from its
// configured OID.
struct algorithm_tables {
  char names[2][200];  // "VORLAN-P-I:VORLANP1:<oid>"
  OSSL_ALGORITHM keymgmt[4], signature[4], encoder[16], decoder[8];
};

struct provider_ctx {
  const OSSL_CORE_HANDLE *handle;
  // A child of the library context that loaded us: it sees the same
  // providers, so randomness, ciphers and key derivation come from there.
  OSSL_LIB_CTX *libctx;
  OSSL_FUNC_core_new_error_fn *new_error;
  OSSL_FUNC_core_set_error_debug_fn *set_error_debug;
  OSSL_FUNC_core_vset_error_fn *vset_error;
  // The configuration's parameters, for those read when they are used (the
  // key forms: -provparam sets them after the provider is loaded).
  OSSL_FUNC_core_get_params_fn *core_get_params;
  provider_config config;
  algorithm_tables tables;
};

// The key forms of a set as this provider writes and reads them (with its
// configured OID); the library's own when prov is null (tests of the codecs).
const lib::form_set &form_of(const provider_ctx *prov, const set_info &set);
lib::form_sets_view forms_of(const provider_ctx *prov);

// Reason codes of the errors this provider raises (provider_reasons gives
// their texts to OpenSSL).
enum reason : int {
  reason_digest_given = 1,
  reason_wrong_key_length,
  reason_no_private_key,
  reason_no_public_key,
  reason_wrong_key_type,
  reason_buffer_too_small,
  reason_signing_failed,
  reason_random_failed,
  reason_bad_encoding,
  reason_not_verified,
  reason_out_of_memory,
  reason_missing_passphrase,
  reason_encryption_failed,
  reason_key_mismatch,
  reason_bad_public_key,
  reason_message_too_long,
  reason_bad_config,
};

extern const OSSL_ITEM provider_reasons[];

// Puts an error on OpenSSL's error queue, as ERR_raise_data would.
void raise_error(const provider_ctx *prov, int reason, const char *file, int line, const char *func, const char *fmt,
                 ...) __attribute__((format(printf, 6, 7)));

#define VORLAN_RAISE(prov, reason, ...) \
  ::vorlan::provider::raise_error((prov), (reason), __FILE__, __LINE__, __func__, __VA_ARGS__)

// The provider's entry, with the signature of OSSL_provider_init: the
// loadable module exports it under that name, tests add it as a built-in.
extern "C" int vorlan_provider_init(const OSSL_CORE_HANDLE *handle, const OSSL_DISPATCH *in, const OSSL_DISPATCH **out,
                                    void **provctx);

// The dispatch tables of each operation, for the query function.
extern const OSSL_ALGORITHM keymgmt_algorithms[];
extern const OSSL_ALGORITHM signature_algorithms[];
extern const OSSL_ALGORITHM encoder_algorithms[];
extern const OSSL_ALGORITHM decoder_algorithms[];

// OSSL_FUNC_provider_get_capabilities: the TLS signature schemes (libssl's
// "TLS-SIGALG"); success with nothing for any other capability.
int get_capabilities(void *provctx, const char *capability, OSSL_CALLBACK *cb, void *arg);

}  // namespace vorlan::provider
