// The two parameter sets in one table: their names, sizes and C API, one row
// each, for every part that runs the same steps over both sets (the tool, the
// tests, the measuring tools). The sizes are the C header's, which must stay
// self-contained; the C++ header's set types are tied to the rows below.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlan/vorlan.h"
#include "vorlan/vorlan.hpp"

namespace vorlan::lib {

struct api_set {
  const char *name;        // as in file headers and known-answer titles: "Vorlan-p-III"
  const char *short_name;  // as on the tool's command line: "p-III"
  const char *tag;         // for test names: "p1", "p3"
  std::size_t public_key_bytes;
  std::size_t secret_key_bytes;
  std::size_t signature_bytes;
  int (*keypair)(uint8_t *pk, uint8_t *sk);
  int (*keypair_derand)(uint8_t *pk, uint8_t *sk, const uint8_t *seed);
  int (*sign)(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*open)(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk);
  int (*signature)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*signature_derand)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t *rnd);
  int (*statement_signature)(uint8_t *sig, const uint8_t *digest, const char *comment, std::size_t comment_len,
                             const uint8_t *sk);
  int (*verify)(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk);
  int (*verify_stream)(const uint8_t *sig, vorlan_message_source next, void *context, const uint8_t *pk);
  int (*public_key_from_secret)(uint8_t *pk, const uint8_t *sk);
  int (*verify_batch)(std::size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs, const uint64_t *mlens,
                      const uint8_t *const *pks, int *results, unsigned threads);
  std::size_t prepared_public_key_bytes;
  std::size_t prepared_secret_key_bytes;
  int (*public_key_prepare)(uint8_t *prepared, const uint8_t *pk);
  int (*verify_prepared)(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m, uint64_t mlen);
  int (*secret_key_prepare)(uint8_t *prepared, const uint8_t *sk);
  int (*signature_prepared)(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen);
  int (*signature_prepared_derand)(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                   const uint8_t *rnd);
  void (*prepared_secret_key_wipe)(uint8_t *prepared);
  std::size_t public_key_der_bytes;
  std::size_t secret_key_der_bytes;
  std::size_t public_key_pem_max_bytes;
  std::size_t secret_key_pem_max_bytes;
  int (*public_key_to_der)(uint8_t *out, std::size_t out_cap, std::size_t *out_len, const uint8_t *pk);
  int (*secret_key_to_der)(uint8_t *out, std::size_t out_cap, std::size_t *out_len, const uint8_t *sk);
  int (*public_key_to_pem)(char *out, std::size_t out_cap, std::size_t *out_len, const uint8_t *pk);
  int (*secret_key_to_pem)(char *out, std::size_t out_cap, std::size_t *out_len, const uint8_t *sk);
  int id;  // VORLAN_ID_P1 or VORLAN_ID_P3, as the calls that read the set give it
  int (*verify_init)(uint8_t *state, const uint8_t *sig, const uint8_t *pk);
  int (*verify_init_prepared)(uint8_t *state, const uint8_t *sig, const uint8_t *prepared);
  int (*verify_update)(uint8_t *state, const uint8_t *m, std::size_t len);
  int (*verify_final)(uint8_t *state);
};

#define VORLAN_API_ROW(p, P, full_name, short)                                                                         \
  api_set {                                                                                                            \
    full_name, short, #p, VORLAN_##P##_PUBLICKEY_BYTES, VORLAN_##P##_SECRETKEY_BYTES, VORLAN_##P##_SIGNATURE_BYTES,    \
        vorlan_##p##_keypair, vorlan_##p##_keypair_derand, vorlan_##p##_sign, vorlan_##p##_open,                       \
        vorlan_##p##_signature, vorlan_##p##_signature_derand, vorlan_##p##_statement_signature, vorlan_##p##_verify,  \
        vorlan_##p##_verify_stream, vorlan_##p##_public_key_from_secret, vorlan_##p##_verify_batch,                    \
        VORLAN_##P##_PREPARED_PUBLIC_KEY_BYTES, VORLAN_##P##_PREPARED_SECRET_KEY_BYTES,                                \
        vorlan_##p##_public_key_prepare, vorlan_##p##_verify_prepared, vorlan_##p##_secret_key_prepare,                \
        vorlan_##p##_signature_prepared, vorlan_##p##_signature_prepared_derand,                                       \
        vorlan_##p##_prepared_secret_key_wipe, VORLAN_##P##_PUBLIC_KEY_DER_BYTES, VORLAN_##P##_SECRET_KEY_DER_BYTES,   \
        VORLAN_##P##_PUBLIC_KEY_PEM_MAX_BYTES, VORLAN_##P##_SECRET_KEY_PEM_MAX_BYTES, vorlan_##p##_public_key_to_der,  \
        vorlan_##p##_secret_key_to_der, vorlan_##p##_public_key_to_pem, vorlan_##p##_secret_key_to_pem, VORLAN_ID_##P, \
        vorlan_##p##_verify_init, vorlan_##p##_verify_init_prepared, vorlan_##p##_verify_update,                       \
        vorlan_##p##_verify_final                                                                                      \
  }
inline constexpr api_set api_sets[] = {VORLAN_API_ROW(p1, P1, "Vorlan-p-I", "p-I"),
                                       VORLAN_API_ROW(p3, P3, "Vorlan-p-III", "p-III")};
#undef VORLAN_API_ROW

// The row of a C++ set type.
template <parameter_set S>
inline constexpr const api_set &api_set_of = api_sets[std::same_as<S, p1> ? 0 : 1];

template <parameter_set S>
constexpr bool same_as_row() {
  const api_set &row = api_set_of<S>;
  return std::string_view(S::name) == row.name && S::public_key_bytes == row.public_key_bytes &&
         S::secret_key_bytes == row.secret_key_bytes && S::signature_bytes == row.signature_bytes;
}
static_assert(same_as_row<p1>() && same_as_row<p3>(), "vorlan.hpp's sets disagree with the table");

// The names and sizes of the rows alone, taken at compile time: code that
// reads them (the file formats) then links none of the calls, so the tool's
// format tests and fuzzer need no scheme.
enum class set_id { p1, p3 };

struct set_info {
  set_id id;
  std::string_view name;        // as in file headers: "Vorlan-p-III"
  std::string_view short_name;  // as on the tool's command line: "p-III"
  int c_id;                     // VORLAN_ID_P1, VORLAN_ID_P3
  std::size_t public_key_bytes;
  std::size_t secret_key_bytes;
  std::size_t signature_bytes;
};

constexpr set_info set_row(set_id id, int c_id, const api_set &s) {
  return {id, s.name, s.short_name, c_id, s.public_key_bytes, s.secret_key_bytes, s.signature_bytes};
}
inline constexpr set_info set_table[] = {set_row(set_id::p1, VORLAN_ID_P1, api_sets[0]),
                                         set_row(set_id::p3, VORLAN_ID_P3, api_sets[1])};

constexpr const set_info &set_info_of(set_id id) { return set_table[id == set_id::p1 ? 0 : 1]; }
inline const api_set &api_set_of_id(set_id id) { return api_sets[id == set_id::p1 ? 0 : 1]; }

}  // namespace vorlan::lib
