// A library context of its own with OpenSSL's default provider and ours,
// added as a built-in so that the tests exercise exactly the code in this
// build (sanitizers and all), and the two sets as test parameters.
#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "provider/prov.hpp"
#include "provider/sets.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::provider::testing {

struct set_case {
  const char *name;
  size_t pk_bytes, sk_bytes, sig_bytes;
  int security_bits;
  int (*library_sign)(uint8_t *, const uint8_t *, uint64_t, const uint8_t *);
  int (*library_verify)(const uint8_t *, const uint8_t *, uint64_t, const uint8_t *);
  int (*library_keypair)(uint8_t *, uint8_t *);
  const set_info *info;  // the provider's own table entry
};

inline const set_case set_cases[] = {
    {"VORLAN-P-I", VORLAN_P1_PUBLICKEY_BYTES, VORLAN_P1_SECRETKEY_BYTES, VORLAN_P1_SIGNATURE_BYTES, 128,
     vorlan_p1_signature, vorlan_p1_verify, vorlan_p1_keypair, &set_p1},
    {"VORLAN-P-III", VORLAN_P3_PUBLICKEY_BYTES, VORLAN_P3_SECRETKEY_BYTES, VORLAN_P3_SIGNATURE_BYTES, 192,
     vorlan_p3_signature, vorlan_p3_verify, vorlan_p3_keypair, &set_p3},
};

inline void PrintTo(const set_case &c, std::ostream *os) { *os << c.name; }

inline std::string set_case_name(const ::testing::TestParamInfo<set_case> &info) {
  std::string s = info.param.name;
  for (char &c : s)
    if (c == '-') c = '_';
  return s;
}

using bytes = std::vector<uint8_t>;

// All queued OpenSSL errors as text, and the queue emptied.
inline std::string drain_errors() {
  std::string all;
  char line[512];
  while (unsigned long e = ERR_get_error()) {
    ERR_error_string_n(e, line, sizeof line);
    all += line;
    all += '\n';
  }
  return all;
}

// Every error with its data ("reason:detail"), as printed by the tools.
inline std::string drain_errors_with_data() {
  std::string all;
  const char *data = nullptr;
  int flags = 0;
  char line[512];
  while (unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
    ERR_error_string_n(e, line, sizeof line);
    all += line;
    if (data && (flags & ERR_TXT_STRING)) {
      all += ':';
      all += data;
    }
    all += '\n';
  }
  return all;
}

class provider_env {
 public:
  provider_env() {
    libctx_ = OSSL_LIB_CTX_new();
    if (libctx_ && OSSL_PROVIDER_add_builtin(libctx_, "vorlan", vorlan_provider_init)) {
      default_ = OSSL_PROVIDER_load(libctx_, "default");
      vorlan_ = OSSL_PROVIDER_load(libctx_, "vorlan");
    }
  }
  ~provider_env() {
    OSSL_PROVIDER_unload(vorlan_);
    OSSL_PROVIDER_unload(default_);
    OSSL_LIB_CTX_free(libctx_);
  }
  provider_env(const provider_env &) = delete;
  provider_env &operator=(const provider_env &) = delete;

  bool ready() const { return vorlan_ != nullptr && default_ != nullptr; }
  OSSL_LIB_CTX *libctx() const { return libctx_; }

  EVP_PKEY *generate(const char *name) const {
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx_, name, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0) (void)EVP_PKEY_generate(ctx, &pkey);
    EVP_PKEY_CTX_free(ctx);
    return pkey;
  }

 private:
  OSSL_LIB_CTX *libctx_ = nullptr;
  OSSL_PROVIDER *default_ = nullptr;
  OSSL_PROVIDER *vorlan_ = nullptr;
};

}  // namespace vorlan::provider::testing
