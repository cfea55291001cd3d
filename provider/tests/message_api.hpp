// OpenSSL 3.5's message-signing calls (EVP_PKEY_sign_message_init and the
// others), found at run time: the tests are built against the headers of the
// OpenSSL found (3.0 on Debian 12) and run against 3.0 and 3.5 alike. Under
// 3.0 they are missing and the tests that need them skip.
#pragma once

#include <dlfcn.h>
#include <openssl/evp.h>

namespace vorlan::provider::testing {

struct message_api {
  int (*sign_message_init)(EVP_PKEY_CTX *, EVP_SIGNATURE *, const OSSL_PARAM *) = nullptr;
  int (*sign_message_update)(EVP_PKEY_CTX *, const unsigned char *, size_t) = nullptr;
  int (*sign_message_final)(EVP_PKEY_CTX *, unsigned char *, size_t *) = nullptr;
  int (*verify_message_init)(EVP_PKEY_CTX *, EVP_SIGNATURE *, const OSSL_PARAM *) = nullptr;
  int (*verify_message_update)(EVP_PKEY_CTX *, const unsigned char *, size_t) = nullptr;
  int (*verify_message_final)(EVP_PKEY_CTX *) = nullptr;
  int (*set_signature)(EVP_PKEY_CTX *, const unsigned char *, size_t) = nullptr;

  bool available() const {
    return sign_message_init && sign_message_update && sign_message_final && verify_message_init &&
           verify_message_update && verify_message_final && set_signature;
  }
};

template <class F>
void find_call(F &slot, const char *name) {
  slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

inline const message_api &message_calls() {
  static const message_api api = [] {
    message_api a;
    find_call(a.sign_message_init, "EVP_PKEY_sign_message_init");
    find_call(a.sign_message_update, "EVP_PKEY_sign_message_update");
    find_call(a.sign_message_final, "EVP_PKEY_sign_message_final");
    find_call(a.verify_message_init, "EVP_PKEY_verify_message_init");
    find_call(a.verify_message_update, "EVP_PKEY_verify_message_update");
    find_call(a.verify_message_final, "EVP_PKEY_verify_message_final");
    find_call(a.set_signature, "EVP_PKEY_CTX_set_signature");
    return a;
  }();
  return api;
}

}  // namespace vorlan::provider::testing
