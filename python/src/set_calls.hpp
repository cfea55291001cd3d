// One parameter set as the module sees it: its name, its sizes and the C
// calls of libvorlan that serve it. Both sets go through the same binding
// code; a new call (or a new set) is one more entry here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorlan/vorlan.h"

namespace vorlan::python {

struct set_calls {
  const char *name;       // e.g. "Vorlan-p-I"
  const char *attribute;  // the module attribute naming it, e.g. "p1"
  std::size_t public_key_bytes;
  std::size_t secret_key_bytes;
  std::size_t signature_bytes;
  int (*keypair)(uint8_t *pk, uint8_t *sk);
  int (*keypair_derand)(uint8_t *pk, uint8_t *sk, const uint8_t *seed);
  int (*sign)(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*signature)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*signature_derand)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t *rnd);
  int (*verify)(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk);
  int (*verify_batch)(std::size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs,
                      const uint64_t *mlens, const uint8_t *const *pks, int *results, unsigned threads);
  std::size_t prepared_public_key_bytes;
  int (*public_key_prepare)(uint8_t *prepared, const uint8_t *pk);
  int (*verify_prepared)(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m, uint64_t mlen);
};

#define VORLAN_PYTHON_SET(p, upper, full_name)                                                             \
  inline constexpr set_calls p##_calls{full_name,                                                          \
                                       #p,                                                                 \
                                       VORLAN_##upper##_PUBLICKEY_BYTES,                                   \
                                       VORLAN_##upper##_SECRETKEY_BYTES,                                   \
                                       VORLAN_##upper##_SIGNATURE_BYTES,                                   \
                                       vorlan_##p##_keypair,                                               \
                                       vorlan_##p##_keypair_derand,                                        \
                                       vorlan_##p##_sign,                                                  \
                                       vorlan_##p##_signature,                                             \
                                       vorlan_##p##_signature_derand,                                      \
                                       vorlan_##p##_verify,                                                \
                                       vorlan_##p##_verify_batch,                                          \
                                       VORLAN_##upper##_PREPARED_PUBLIC_KEY_BYTES,                         \
                                       vorlan_##p##_public_key_prepare,                                    \
                                       vorlan_##p##_verify_prepared};
VORLAN_PYTHON_SET(p1, P1, "Vorlan-p-I")
VORLAN_PYTHON_SET(p3, P3, "Vorlan-p-III")
#undef VORLAN_PYTHON_SET

// Room for the secret key of either set.
inline constexpr std::size_t max_secret_key_bytes =
    p1_calls.secret_key_bytes > p3_calls.secret_key_bytes ? p1_calls.secret_key_bytes : p3_calls.secret_key_bytes;

}  // namespace vorlan::python
