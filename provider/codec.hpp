// The DER forms of Vorlan keys and of the signature algorithm:
//
//   AlgorithmIdentifier  SEQUENCE { OID }                         no parameters
//   SubjectPublicKeyInfo SEQUENCE { AlgorithmIdentifier, BIT STRING pk }
//   PrivateKeyInfo       SEQUENCE { INTEGER 0, AlgorithmIdentifier,
//                                   OCTET STRING sk || pk }
//
// The private key carries the public key after the secret key, as a check:
// the reader rebuilds the public key from the secret key (key_assign) and
// refuses a structure whose public key is another; one of sk alone is read
// too, its public key filled in. (RFC 5958's separate [1] public key
// field would be the tidier place, but OpenSSL 3.0's PKCS#8 code, which
// encrypts and converts these structures, rejects it.) Reading skips
// attributes ([0]). The key bytes are the scheme's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "provider/sets.hpp"

namespace vorlan::provider {

enum class parse_status {
  ok,
  not_ours,   // not this structure, or another algorithm's key: let other decoders try
  malformed,  // one of our OIDs, but the rest is wrong
};

struct parsed_key {
  const set_info *set = nullptr;
  std::span<const uint8_t> pk;  // empty when absent
  std::span<const uint8_t> sk;  // empty when absent
};

// The spans of `out` point into `in`.
parse_status parse_spki(std::span<const uint8_t> in, parsed_key &out);
parse_status parse_pkcs8(std::span<const uint8_t> in, parsed_key &out);

size_t algorithm_id_size(const set_info &set);
size_t spki_size(const set_info &set);
size_t pkcs8_size(const set_info &set, bool with_public_key);

// Each writes exactly its size into out (which must hold it) and returns
// that size, or 0 if out is too small or a key has the wrong length.
size_t write_algorithm_id(const set_info &set, std::span<uint8_t> out);
size_t write_spki(const set_info &set, std::span<const uint8_t> pk, std::span<uint8_t> out);
// pk may be empty: the secret key alone.
size_t write_pkcs8(const set_info &set, std::span<const uint8_t> sk, std::span<const uint8_t> pk,
                   std::span<uint8_t> out);

}  // namespace vorlan::provider
