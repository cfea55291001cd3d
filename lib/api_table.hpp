// The C API of each parameter set as one row of a table, for the programs and
// tests that run the same steps over both sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorlan/vorlan.h"

namespace vorlan::lib {

// VORLAN_API_ROW fills this struct by position, so a member added or moved here needs the same
// change there.
struct api_set {
  const char *name;
  const char *tag;  // for test names: "p1", "p3"
  std::size_t public_key_bytes;
  std::size_t secret_key_bytes;
  std::size_t signature_bytes;
  int (*keypair)(uint8_t *pk, uint8_t *sk);
  int (*keypair_derand)(uint8_t *pk, uint8_t *sk, const uint8_t *seed);
  // sign and open have the same pointer type, as the three sizes do among themselves, so the
  // compiler would not notice two of them swapped in a row.
  int (*sign)(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*open)(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk);
  int (*signature)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*signature_derand)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t *rnd);
  int (*verify)(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk);
  int (*verify_stream)(const uint8_t *sig, vorlan_message_source next, void *context, const uint8_t *pk);
  int (*public_key_from_secret)(uint8_t *pk, const uint8_t *sk);
  int (*verify_batch)(std::size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs,
                      const uint64_t *mlens, const uint8_t *const *pks, int *results, unsigned threads);
};

// p forms the function names and, through #p, the tag, while P forms the size macros: p1 and P1
// give vorlan_p1_sign, the string p1 and VORLAN_P1_SIGNATURE_BYTES.
#define VORLAN_API_ROW(p, P, full_name)                                                                          \
  api_set {                                                                                                      \
    full_name, #p, VORLAN_##P##_PUBLICKEY_BYTES, VORLAN_##P##_SECRETKEY_BYTES, VORLAN_##P##_SIGNATURE_BYTES,     \
        vorlan_##p##_keypair, vorlan_##p##_keypair_derand, vorlan_##p##_sign, vorlan_##p##_open,                 \
        vorlan_##p##_signature, vorlan_##p##_signature_derand, vorlan_##p##_verify, vorlan_##p##_verify_stream, \
        vorlan_##p##_public_key_from_secret, vorlan_##p##_verify_batch                                          \
  }
// inline lets several source files include this header and share one table. Code that loops over
// it picks up a further set once its row is added.
inline constexpr api_set api_sets[] = {VORLAN_API_ROW(p1, P1, "Vorlan-p-I"), VORLAN_API_ROW(p3, P3, "Vorlan-p-III")};
#undef VORLAN_API_ROW

}  // namespace vorlan::lib
