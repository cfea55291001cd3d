// The plain NIST call names for exactly one parameter set, chosen when the
// including program is built: define VORLAN_SET_P1 or VORLAN_SET_P3.
#pragma once

#include <cstdint>

#include "scheme/nist_api.hpp"

namespace vorlan {
#if defined(VORLAN_SET_P1) && !defined(VORLAN_SET_P3)
using api_set = P1;
#elif defined(VORLAN_SET_P3) && !defined(VORLAN_SET_P1)
using api_set = P3;
#else
#error "define exactly one of VORLAN_SET_P1 and VORLAN_SET_P3"
#endif
}  // namespace vorlan

// These inline globals and the wrappers below do not carry the set in their names, so units linked
// into one program must all choose the same set.
inline constexpr const char *CRYPTO_ALGNAME = vorlan::api_set::name;
inline constexpr int CRYPTO_PUBLICKEY_BYTES = static_cast<int>(vorlan::api_set::public_key_bytes);
inline constexpr unsigned long CRYPTO_SECRETKEY_BYTES = vorlan::api_set::secret_key_bytes;
inline constexpr int CRYPTO_SIGNATURE_BYTES = static_cast<int>(vorlan::api_set::signature_bytes);

inline int crypto_sign_keypair(unsigned char *pk, unsigned char *sk) {
  return vorlan::crypto_sign_keypair<vorlan::api_set>(pk, sk);
}

inline int crypto_sign(unsigned char *sm, unsigned long long *smlen, const unsigned char *m, unsigned long long mlen,
                       const unsigned char *sk) {
  // uint64_t may be unsigned long, a distinct type from unsigned long long even at equal width, so
  // the length goes through a local instead of a pointer cast.
  uint64_t len = 0;
  const int r = vorlan::crypto_sign<vorlan::api_set>(sm, &len, m, mlen, sk);
  // On a nonzero result *smlen keeps its old value, so check the return first.
  if (r == 0) *smlen = len;
  return r;
}

inline int crypto_sign_open(unsigned char *m, unsigned long long *mlen, const unsigned char *sm,
                            unsigned long long smlen, const unsigned char *pk) {
  uint64_t len = 0;
  const int r = vorlan::crypto_sign_open<vorlan::api_set>(m, &len, sm, smlen, pk);
  // A failed open likewise leaves *mlen untouched; it is not set to zero.
  if (r == 0) *mlen = len;
  return r;
}
