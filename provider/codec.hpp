// The library's key forms (lib/key_forms.hpp: SubjectPublicKeyInfo and
// PrivateKeyInfo, the code the library's C API reads and writes them with)
// in the provider's terms: its set_info in place of the library's form set.
// The decoders need what the C API does not tell: whether a structure is
// another algorithm's (passed over, so another decoder may try) or ours and
// malformed (an error). The checks of the key bytes themselves are
// key_assign's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/key_forms.hpp"
#include "provider/sets.hpp"

namespace vorlan::provider {

using lib::parse_status;

struct parsed_key {
  const set_info *set = nullptr;
  std::span<const uint8_t> pk;    // empty when absent
  std::span<const uint8_t> sk;    // empty when absent
  std::span<const uint8_t> seed;  // a seed-form private key's seed, else empty
};

// The spans of `out` point into `in`. forms: the OIDs recognised (the
// provider's configured ones, forms_of), by default the library's.
parse_status parse_spki(std::span<const uint8_t> in, parsed_key &out, lib::form_sets_view forms = lib::form_sets);
parse_status parse_pkcs8(std::span<const uint8_t> in, parsed_key &out, lib::form_sets_view forms = lib::form_sets);

constexpr size_t algorithm_id_size(const set_info &set) { return lib::algorithm_id_size(*set.form); }
constexpr size_t spki_size(const set_info &set) { return lib::spki_size(*set.form); }
constexpr size_t pkcs8_size(const set_info &set, bool with_public_key) {
  return lib::pkcs8_size(*set.form, with_public_key);
}
constexpr size_t pkcs8_seed_size(const set_info &set) { return lib::pkcs8_seed_size(*set.form); }

// Each writes exactly its size into out (which must hold it) and returns
// that size, or 0 if out is too small or a key has the wrong length.
inline size_t write_algorithm_id(const set_info &set, std::span<uint8_t> out) {
  return lib::write_algorithm_id(*set.form, out);
}
inline size_t write_spki(const set_info &set, std::span<const uint8_t> pk, std::span<uint8_t> out) {
  return lib::write_spki(*set.form, pk, out);
}
// pk may be empty: the secret key alone.
inline size_t write_pkcs8(const set_info &set, std::span<const uint8_t> sk, std::span<const uint8_t> pk,
                          std::span<uint8_t> out) {
  return lib::write_pkcs8(*set.form, sk, pk, out);
}
inline size_t write_pkcs8_seed(const set_info &set, std::span<const uint8_t> seed, std::span<uint8_t> out) {
  return lib::write_pkcs8_seed(*set.form, seed, out);
}

}  // namespace vorlan::provider
