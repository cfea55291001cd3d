/*
 * Turns keys and the signature algorithm into DER and back. Sizes are worked out from the inside
 * out, because a DER header states its content length before the content; the size functions and
 * the writers share the same content helpers, so a buffer of the computed size is filled exactly.
 * Parsing peels the outer SEQUENCE, identifies the set by its OID, and then holds the remaining
 * fields to that set's key lengths. Until the OID is recognised a failure means not_ours,
 * afterwards malformed.
 */
#include "provider/codec.hpp"

#include "provider/der.hpp"

namespace vorlan::provider {

namespace {

using der::reader;
using der::tlv_size;

size_t algorithm_id_content(const set_info &set) { return tlv_size(set.oid_der.size); }
// The extra 1 is the BIT STRING's unused-bits byte. With a 20-byte OID and a 1000-byte key, the
// algorithm takes 24 bytes and the bit string 1 + 3 + 1001 = 1005, so the content is 1029 and the
// whole structure 1033.
size_t spki_content(const set_info &set) {
  return tlv_size(algorithm_id_content(set)) + tlv_size(1 + set.public_key_bytes);
}
size_t pkcs8_content(const set_info &set, bool with_public_key) {
  return tlv_size(1) + tlv_size(algorithm_id_content(set)) +
         tlv_size(set.secret_key_bytes + (with_public_key ? set.public_key_bytes : 0));
}

void put_algorithm_id(der::writer &w, const set_info &set) {
  w.header(der::tag_sequence, algorithm_id_content(set));
  w.header(der::tag_oid, set.oid_der.size);
  w.bytes(set.oid_der.view());
}

// A BIT STRING (or [1] IMPLICIT one) of whole bytes: 0 unused bits, then the bytes.
void put_bits(der::writer &w, uint8_t tag, std::span<const uint8_t> bytes) {
  w.header(tag, 1 + bytes.size());
  w.byte(0);
  w.bytes(bytes);
}

// The AlgorithmIdentifier's set: null for a foreign or malformed one. Ours
// never has parameters, so one with parameters is not ours either.
const set_info *read_algorithm_id(std::span<const uint8_t> alg) {
  reader r(alg);
  std::span<const uint8_t> oid;
  // Checking at_end here is what turns down an OID followed by parameters, even a NULL.
  if (!r.take(der::tag_oid, oid) || !r.at_end()) return nullptr;
  return set_by_oid(oid);
}

bool read_key_bits(std::span<const uint8_t> bits, size_t expected, std::span<const uint8_t> &out) {
  // The size test comes first, so bits[0] exists when it is read.
  if (bits.size() != 1 + expected || bits[0] != 0) return false;
  out = bits.subspan(1);
  return true;
}

}  // namespace

parse_status parse_spki(std::span<const uint8_t> in, parsed_key &out) {
  reader outer(in);
  std::span<const uint8_t> body, alg, bits;
  if (!outer.take(der::tag_sequence, body) || !outer.at_end()) return parse_status::not_ours;
  reader r(body);
  if (!r.take(der::tag_sequence, alg)) return parse_status::not_ours;
  const set_info *set = read_algorithm_id(alg);
  if (set == nullptr) return parse_status::not_ours;
  // Filled locally and copied to out at the end, so a failed parse leaves the caller's value
  // untouched.
  parsed_key key{set, {}, {}};
  if (!r.take(der::tag_bit_string, bits) || !r.at_end() || !read_key_bits(bits, set->public_key_bytes, key.pk))
    return parse_status::malformed;
  out = key;
  return parse_status::ok;
}

parse_status parse_pkcs8(std::span<const uint8_t> in, parsed_key &out) {
  reader outer(in);
  std::span<const uint8_t> body, version, alg, keys, attributes;
  if (!outer.take(der::tag_sequence, body) || !outer.at_end()) return parse_status::not_ours;
  reader r(body);
  if (!r.take(der::tag_integer, version) || !r.take(der::tag_sequence, alg)) return parse_status::not_ours;
  const set_info *set = read_algorithm_id(alg);
  if (set == nullptr) return parse_status::not_ours;
  // The version is judged after the OID, so a wrong version under one of our OIDs is an error and
  // not an input to pass on.
  if (version.size() != 1 || version[0] != 0 || !r.take(der::tag_octet_string, keys)) return parse_status::malformed;
  (void)r.take_if(der::tag_context_0, attributes);
  if (!r.at_end()) return parse_status::malformed;
  const size_t sk = set->secret_key_bytes;
  // The length alone tells the two forms apart: sk, or sk followed by pk. For the short form
  // subspan(sk) below is empty, which marks the public key as absent.
  if (keys.size() != sk && keys.size() != sk + set->public_key_bytes) return parse_status::malformed;
  out = {set, keys.subspan(sk), keys.first(sk)};
  return parse_status::ok;
}

size_t algorithm_id_size(const set_info &set) { return tlv_size(algorithm_id_content(set)); }
size_t spki_size(const set_info &set) { return tlv_size(spki_content(set)); }
size_t pkcs8_size(const set_info &set, bool with_public_key) { return tlv_size(pkcs8_content(set, with_public_key)); }

size_t write_algorithm_id(const set_info &set, std::span<uint8_t> out) {
  der::writer w(out);
  put_algorithm_id(w, set);
  return w.ok() ? w.written() : 0;
}

size_t write_spki(const set_info &set, std::span<const uint8_t> pk, std::span<uint8_t> out) {
  if (pk.size() != set.public_key_bytes) return 0;
  der::writer w(out);
  w.header(der::tag_sequence, spki_content(set));
  put_algorithm_id(w, set);
  put_bits(w, der::tag_bit_string, pk);
  return w.ok() ? w.written() : 0;
}

size_t write_pkcs8(const set_info &set, std::span<const uint8_t> sk, std::span<const uint8_t> pk,
                   std::span<uint8_t> out) {
  const bool with_pk = !pk.empty();
  // The lengths are checked before writing because the headers are computed from the set, not from
  // these spans.
  if (sk.size() != set.secret_key_bytes || (with_pk && pk.size() != set.public_key_bytes)) return 0;
  der::writer w(out);
  w.header(der::tag_sequence, pkcs8_content(set, with_pk));
  w.header(der::tag_integer, 1);
  w.byte(0);
  put_algorithm_id(w, set);
  w.header(der::tag_octet_string, sk.size() + pk.size());
  w.bytes(sk);
  w.bytes(pk);
  return w.ok() ? w.written() : 0;
}

}  // namespace vorlan::provider
