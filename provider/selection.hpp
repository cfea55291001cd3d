// Which key parts an encoder or decoder of a structure serves. OpenSSL's
// selections are levels: a request is answered by its highest part (private
// key, then public key), so a private key request never lands on a public
// key structure.
#pragma once

#include <openssl/core_dispatch.h>

namespace vorlan::provider {

constexpr bool serves_selection(int supported, int selection) {
  if (selection == 0) return true;  // "whatever the input holds"
  for (int level : {OSSL_KEYMGMT_SELECT_PRIVATE_KEY, OSSL_KEYMGMT_SELECT_PUBLIC_KEY}) {
    if (selection & level) return (supported & level) != 0;
  }
  return false;  // parameters alone: a set has none
}

}  // namespace vorlan::provider
