// What the provider needs to know about each parameter set, in one table
// built from the library's own constants and calls (vorlan.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/key_forms.hpp"
#include "vorlan/vorlan.hpp"
#include "vorlan/vorlan_oids.h"

namespace vorlan::provider {

struct set_info {
  size_t index;                     // 0 for Vorlan-p-I, 1 for Vorlan-p-III: the place of per-set settings
  const char *name;                 // OpenSSL's primary name, e.g. "VORLAN-P-I"
  const char *long_name;            // the scheme's name, e.g. "Vorlan-p-I"
  const char *oid;                  // dotted
  const char *algorithm_names;      // every name OpenSSL knows it by: name, short name (the TLS scheme's), dotted OID
  const char *tls_name;             // the TLS SignatureScheme's name, e.g. "vorlanp1"
  unsigned tls_code_point;          // its default code point
  const char *conf_tls_code_point;  // the configuration's name for another
  const char *conf_oid;             // the configuration's name for another OID
  const lib::form_set *form;        // the library's key forms of the set
  lib::der::oid_bytes oid_der;
  size_t public_key_bytes;
  size_t secret_key_bytes;
  size_t signature_bytes;
  int security_bits;
  int (*keypair_derand)(uint8_t *pk, uint8_t *sk, const uint8_t *seed) noexcept;
  int (*signature_derand)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk,
                          const uint8_t *rnd) noexcept;
  int (*verify)(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk) noexcept;
  int (*public_key_from_secret)(uint8_t *pk, const uint8_t *sk) noexcept;
  size_t prepared_public_key_bytes;
  int (*public_key_prepare)(uint8_t *prepared, const uint8_t *pk) noexcept;
  int (*verify_prepared)(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m, uint64_t mlen) noexcept;
  size_t prepared_secret_key_bytes;
  int (*secret_key_prepare)(uint8_t *prepared, const uint8_t *sk) noexcept;
  int (*signature_prepared_derand)(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                   const uint8_t *rnd) noexcept;
  void (*prepared_secret_key_wipe)(uint8_t *prepared) noexcept;
  int (*verify_init_prepared)(uint8_t *state, const uint8_t *sig, const uint8_t *prepared) noexcept;
  int (*verify_update)(uint8_t *state, const uint8_t *m, size_t len) noexcept;
  int (*verify_final)(uint8_t *state) noexcept;
};

template <parameter_set S>
constexpr set_info make_set_info(size_t index, const char *name, const char *long_name, const char *oid,
                                 const char *names, const char *tls_name, unsigned tls_code_point,
                                 const char *conf_tls_code_point, const char *conf_oid, const lib::form_set &form,
                                 int security_bits) {
  return {index,
          name,
          long_name,
          oid,
          names,
          tls_name,
          tls_code_point,
          conf_tls_code_point,
          conf_oid,
          &form,
          form.oid,
          S::public_key_bytes,
          S::secret_key_bytes,
          S::signature_bytes,
          security_bits,
          &S::keypair_derand,
          &S::signature_derand,
          &S::verify,
          &S::public_key_from_secret,
          S::prepared_public_key_bytes,
          &S::public_key_prepare,
          &S::verify_prepared,
          S::prepared_secret_key_bytes,
          &S::secret_key_prepare,
          &S::signature_prepared_derand,
          &S::prepared_secret_key_wipe,
          &S::verify_init_prepared,
          &S::verify_update,
          &S::verify_final};
}

// Security bits are the strength of the NIST category each set is named after
// (I: AES-128, III: AES-192).
inline constexpr set_info set_p1 =
    make_set_info<p1>(0, VORLAN_P1_NAME, VORLAN_P1_LONG_NAME, VORLAN_P1_OID,
                      VORLAN_P1_NAME ":" VORLAN_P1_TLS_NAME ":" VORLAN_P1_OID, VORLAN_P1_TLS_NAME,
                      VORLAN_P1_TLS_CODE_POINT, VORLAN_CONF_TLS_CODE_POINT_P1, VORLAN_CONF_OID_P1, lib::form_p1, 128);
inline constexpr set_info set_p3 =
    make_set_info<p3>(1, VORLAN_P3_NAME, VORLAN_P3_LONG_NAME, VORLAN_P3_OID,
                      VORLAN_P3_NAME ":" VORLAN_P3_TLS_NAME ":" VORLAN_P3_OID, VORLAN_P3_TLS_NAME,
                      VORLAN_P3_TLS_CODE_POINT, VORLAN_CONF_TLS_CODE_POINT_P3, VORLAN_CONF_OID_P3, lib::form_p3, 192);
inline constexpr const set_info *all_sets[] = {&set_p1, &set_p3};
static_assert(all_sets[0]->index == 0 && all_sets[1]->index == 1);

static_assert(set_p1.form->public_key_bytes == set_p1.public_key_bytes &&
              set_p1.form->secret_key_bytes == set_p1.secret_key_bytes &&
              set_p3.form->public_key_bytes == set_p3.public_key_bytes &&
              set_p3.form->secret_key_bytes == set_p3.secret_key_bytes);

// The provider's row of one of the library's form sets.
constexpr const set_info &set_of(const lib::form_set &form) { return form.id == VORLAN_ID_P1 ? set_p1 : set_p3; }

}  // namespace vorlan::provider
