// The DER forms of Vorlan keys and of the signature algorithm, read and
// written without OpenSSL (the library's C API, the provider and the tool
// all use this one implementation):
//
//   AlgorithmIdentifier  SEQUENCE { OID }                         no parameters
//   SubjectPublicKeyInfo SEQUENCE { AlgorithmIdentifier, BIT STRING pk }
//   PrivateKeyInfo       SEQUENCE { INTEGER 0, AlgorithmIdentifier,
//                                   OCTET STRING private-key }
//   private-key          sk || pk                     the expanded form
//                      | [0] IMPLICIT OCTET STRING    the seed form: the 32 bytes
//                                                     key generation started from
//
// The expanded form carries the public key after the secret key, as a check:
// its readers rebuild the public key from the secret key and refuse a
// structure whose public key is another; one of sk alone is read too, its
// public key filled in. (RFC 5958's separate [1] public key field would be
// the tidier place, but OpenSSL 3.0's PKCS#8 code, which encrypts and
// converts these structures, rejects it.) The seed form is OpenSSL 3.5's
// "seed-only" form of ML-DSA keys, 80 20 and the seed: its readers
// regenerate the key pair from it. The two cannot be mistaken for each other
// by their lengths. Reading skips attributes ([0]). The key bytes are the
// scheme's own; this layer checks their lengths only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/der.hpp"
#include "vorlan/vorlan.h"
#include "vorlan/vorlan_oids.h"

namespace vorlan::lib {

// What the key forms need to know of a set.
struct form_set {
  int id;  // VORLAN_ID_P1 or VORLAN_ID_P3
  der::oid_bytes oid;
  size_t public_key_bytes;
  size_t secret_key_bytes;
};

inline constexpr form_set form_p1{VORLAN_ID_P1, der::encode_oid(VORLAN_P1_OID), VORLAN_P1_PUBLICKEY_BYTES,
                                  VORLAN_P1_SECRETKEY_BYTES};
inline constexpr form_set form_p3{VORLAN_ID_P3, der::encode_oid(VORLAN_P3_OID), VORLAN_P3_PUBLICKEY_BYTES,
                                  VORLAN_P3_SECRETKEY_BYTES};
inline constexpr const form_set *form_sets[] = {&form_p1, &form_p3};

static_assert(form_p1.oid.size != 0 && form_p3.oid.size != 0, "the OIDs must encode");
// 2.25 folds into one subidentifier, 2 * 40 + 25; the sets differ in the last arc only.
static_assert(form_p1.oid.bytes[0] == 105 && form_p1.oid.size == form_p3.oid.size);
static_assert(form_p1.oid.bytes[form_p1.oid.size - 1] == 1 && form_p3.oid.bytes[form_p3.oid.size - 1] == 2);

// The form sets a reader recognises: by default the library's own, under
// the OIDs of vorlan_oids.h; the provider passes those it is configured with.
using form_sets_view = std::span<const form_set *const>;

// The set whose OID has these content bytes, or null.
const form_set *form_set_by_oid(std::span<const uint8_t> oid_content, form_sets_view sets = form_sets);

enum class parse_status {
  ok,
  not_ours,   // not this structure, or another algorithm's key (OpenSSL's decoders let others try)
  malformed,  // one of our OIDs, but the rest is wrong
};

struct parsed_key {
  const form_set *set = nullptr;
  std::span<const uint8_t> pk;    // empty when absent
  std::span<const uint8_t> sk;    // empty when absent
  std::span<const uint8_t> seed;  // a seed-form private key's VORLAN_SEED_BYTES, else empty (and pk, sk too)
};

// The spans of `out` point into `in`; out is untouched unless the result is ok.
parse_status parse_spki(std::span<const uint8_t> in, parsed_key &out, form_sets_view sets = form_sets);
parse_status parse_pkcs8(std::span<const uint8_t> in, parsed_key &out, form_sets_view sets = form_sets);

constexpr size_t algorithm_id_content(const form_set &set) { return der::tlv_size(set.oid.size); }
constexpr size_t algorithm_id_size(const form_set &set) { return der::tlv_size(algorithm_id_content(set)); }
constexpr size_t spki_content(const form_set &set) {
  return algorithm_id_size(set) + der::tlv_size(1 + set.public_key_bytes);
}
constexpr size_t spki_size(const form_set &set) { return der::tlv_size(spki_content(set)); }
constexpr size_t pkcs8_content(const form_set &set, bool with_public_key) {
  return der::tlv_size(1) + algorithm_id_size(set) +
         der::tlv_size(set.secret_key_bytes + (with_public_key ? set.public_key_bytes : 0));
}
constexpr size_t pkcs8_size(const form_set &set, bool with_public_key) {
  return der::tlv_size(pkcs8_content(set, with_public_key));
}
inline constexpr uint8_t tag_seed = 0x80;  // [0] IMPLICIT OCTET STRING, primitive
constexpr size_t pkcs8_seed_content(const form_set &set) {
  return der::tlv_size(1) + algorithm_id_size(set) + der::tlv_size(der::tlv_size(VORLAN_SEED_BYTES));
}
constexpr size_t pkcs8_seed_size(const form_set &set) { return der::tlv_size(pkcs8_seed_content(set)); }

// Each writes exactly its size into out (which must hold it) and returns
// that size, or 0 if out is too small or a key has the wrong length.
size_t write_algorithm_id(const form_set &set, std::span<uint8_t> out);
size_t write_spki(const form_set &set, std::span<const uint8_t> pk, std::span<uint8_t> out);
// pk may be empty: the secret key alone.
size_t write_pkcs8(const form_set &set, std::span<const uint8_t> sk, std::span<const uint8_t> pk,
                   std::span<uint8_t> out);
// The seed form of a private key (seed: VORLAN_SEED_BYTES).
size_t write_pkcs8_seed(const form_set &set, std::span<const uint8_t> seed, std::span<uint8_t> out);

}  // namespace vorlan::lib
