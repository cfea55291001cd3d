// The capabilities libssl asks providers for. "TLS-SIGALG" (OpenSSL 3.2 and
// later) makes each set a TLS 1.3 signature scheme: libssl then loads
// certificates of these key types, offers and accepts the schemes, and signs
// CertificateVerify through this provider's signature (no digest: the scheme
// hashes the message itself). The names are spelled as OpenSSL 3.5's
// core_names.h spells them, so the module built against 3.0's headers
// answers them too.
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/prov_ssl.h>

#include <strings.h>

#include "provider/prov.hpp"
#include "provider/sets.hpp"

namespace vorlan::provider {

namespace {

constexpr const char *capability_tls_sigalg = "TLS-SIGALG";
constexpr const char *sigalg_iana_name = "tls-sigalg-iana-name";
constexpr const char *sigalg_code_point = "tls-sigalg-code-point";
constexpr const char *sigalg_name = "tls-sigalg-name";
constexpr const char *sigalg_keytype = "tls-sigalg-keytype";
constexpr const char *sigalg_security_bits = "tls-sigalg-sec-bits";
constexpr const char *sigalg_min_tls = "tls-min-tls";
constexpr const char *sigalg_max_tls = "tls-max-tls";
constexpr const char *sigalg_min_dtls = "tls-min-dtls";
constexpr const char *sigalg_max_dtls = "tls-max-dtls";

// One set's signature scheme: TLS 1.3 only (TLS 1.2 signs with a hash of
// its own choice, which this scheme does not take), never DTLS.
int describe_sigalg(const provider_ctx &prov, const set_info &set, OSSL_CALLBACK *cb, void *arg) {
  unsigned code_point = prov.config.tls_code_point[set.index];
  unsigned security_bits = unsigned(set.security_bits);
  int min_tls = TLS1_3_VERSION, max_tls = 0, no_dtls = -1;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(sigalg_iana_name, const_cast<char *>(set.tls_name), 0),
      OSSL_PARAM_construct_uint(sigalg_code_point, &code_point),
      OSSL_PARAM_construct_utf8_string(sigalg_name, const_cast<char *>(set.name), 0),
      OSSL_PARAM_construct_utf8_string(sigalg_keytype, const_cast<char *>(set.name), 0),
      OSSL_PARAM_construct_uint(sigalg_security_bits, &security_bits),
      OSSL_PARAM_construct_int(sigalg_min_tls, &min_tls),
      OSSL_PARAM_construct_int(sigalg_max_tls, &max_tls),
      OSSL_PARAM_construct_int(sigalg_min_dtls, &no_dtls),
      OSSL_PARAM_construct_int(sigalg_max_dtls, &no_dtls),
      OSSL_PARAM_construct_end(),
  };
  return cb(params, arg);
}

}  // namespace

// Any other capability (libssl asks every provider for "TLS-GROUP" too) is
// answered with success and nothing: a failure there fails SSL_CTX_new.
int get_capabilities(void *provctx, const char *capability, OSSL_CALLBACK *cb, void *arg) {
  const auto &prov = *static_cast<const provider_ctx *>(provctx);
  if (capability == nullptr || strcasecmp(capability, capability_tls_sigalg) != 0) return 1;
  for (const set_info *set : all_sets) {
    if (!describe_sigalg(prov, *set, cb, arg)) return 0;
  }
  return 1;
}

}  // namespace vorlan::provider
