/*
 * Reads DER key structures into spans of the caller's buffer and writes them from raw key bytes.
 * Parsing peels one layer at a time: the OID selects a form_set, whose lengths the key bytes must
 * then match. Writing runs front to back, and each header states its length before the content
 * exists, so the size functions in the header and the order of writes here must change together.
 */
#include "lib/key_forms.hpp"

#include <cstring>

namespace vorlan::lib {

namespace {

using der::reader;

void put_algorithm_id(der::writer &w, const form_set &set) {
  w.header(der::tag_sequence, algorithm_id_content(set));
  w.header(der::tag_oid, set.oid.size);
  w.bytes(set.oid.view());
}

// A BIT STRING of whole bytes: 0 unused bits, then the bytes.
void put_bits(der::writer &w, uint8_t tag, std::span<const uint8_t> bytes) {
  // The length counts the unused-bits byte too, hence the 1.
  w.header(tag, 1 + bytes.size());
  w.byte(0);
  w.bytes(bytes);
}

// The AlgorithmIdentifier's set: null for a foreign or malformed one. Ours
// never has parameters, so one with parameters is not ours either.
const form_set *read_algorithm_id(std::span<const uint8_t> alg, form_sets_view sets) {
  reader r(alg);
  std::span<const uint8_t> oid;
  if (!r.take(der::tag_oid, oid) || !r.at_end()) return nullptr;
  return form_set_by_oid(oid, sets);
}

bool read_key_bits(std::span<const uint8_t> bits, size_t expected, std::span<const uint8_t> &out) {
  // The size test comes first so that bits[0] exists: 1 + expected is at least 1.
  if (bits.size() != 1 + expected || bits[0] != 0) return false;
  out = bits.subspan(1);
  return true;
}

}  // namespace

const form_set *form_set_by_oid(std::span<const uint8_t> oid_content, form_sets_view sets) {
  for (const form_set *set : sets) {
    const auto oid = set->oid.view();
    // Sizes are compared first, so memcmp reads past neither OID and a mere prefix does not match.
    if (oid.size() == oid_content.size() && std::memcmp(oid.data(), oid_content.data(), oid.size()) == 0) return set;
  }
  return nullptr;
}

parse_status parse_spki(std::span<const uint8_t> in, parsed_key &out, form_sets_view sets) {
  reader outer(in);
  std::span<const uint8_t> body, alg, bits;
  // Bytes after the outer SEQUENCE make the input not_ours, even if the structure itself would
  // parse.
  if (!outer.take(der::tag_sequence, body) || !outer.at_end()) return parse_status::not_ours;
  reader r(body);
  if (!r.take(der::tag_sequence, alg)) return parse_status::not_ours;
  const form_set *set = read_algorithm_id(alg, sets);
  if (set == nullptr) return parse_status::not_ours;
  parsed_key key{set, {}, {}, {}};
  if (!r.take(der::tag_bit_string, bits) || !r.at_end() || !read_key_bits(bits, set->public_key_bytes, key.pk))
    return parse_status::malformed;
  // The result is built in a local and copied only here, so a failed parse leaves out as it was.
  out = key;
  return parse_status::ok;
}

parse_status parse_pkcs8(std::span<const uint8_t> in, parsed_key &out, form_sets_view sets) {
  reader outer(in);
  std::span<const uint8_t> body, version, alg, keys, attributes;
  if (!outer.take(der::tag_sequence, body) || !outer.at_end()) return parse_status::not_ours;
  reader r(body);
  if (!r.take(der::tag_integer, version) || !r.take(der::tag_sequence, alg)) return parse_status::not_ours;
  const form_set *set = read_algorithm_id(alg, sets);
  if (set == nullptr) return parse_status::not_ours;
  // The OID is now known to be in sets, so failures from here on are malformed rather than
  // not_ours, a version other than 0 included.
  if (version.size() != 1 || version[0] != 0 || !r.take(der::tag_octet_string, keys)) return parse_status::malformed;
  (void)r.take_if(der::tag_context_0, attributes);
  if (!r.at_end()) return parse_status::malformed;
  reader seed_form(keys);
  std::span<const uint8_t> seed;
  // Taken as the seed form only if one tag_seed element fills the whole OCTET STRING; otherwise
  // the bytes go on to the expanded form's length check.
  if (seed_form.take(tag_seed, seed) && seed_form.at_end()) {
    if (seed.size() != VORLAN_SEED_BYTES) return parse_status::malformed;
    out = {set, {}, {}, seed};
    return parse_status::ok;
  }
  const size_t sk = set->secret_key_bytes;
  if (keys.size() != sk && keys.size() != sk + set->public_key_bytes) return parse_status::malformed;
  // The secret key comes first. When keys holds it alone, subspan(sk) is empty, which marks the
  // public key as absent.
  out = {set, keys.subspan(sk), keys.first(sk), {}};
  return parse_status::ok;
}

size_t write_algorithm_id(const form_set &set, std::span<uint8_t> out) {
  der::writer w(out);
  put_algorithm_id(w, set);
  return w.ok() ? w.written() : 0;
}

size_t write_spki(const form_set &set, std::span<const uint8_t> pk, std::span<uint8_t> out) {
  // The headers take their lengths from set, not from pk, so a pk of another length would
  // contradict them.
  if (pk.size() != set.public_key_bytes || out.size() < spki_size(set)) return 0;
  der::writer w(out);
  w.header(der::tag_sequence, spki_content(set));
  put_algorithm_id(w, set);
  put_bits(w, der::tag_bit_string, pk);
  return w.ok() ? w.written() : 0;
}

namespace {

// PrivateKeyInfo's header, version and AlgorithmIdentifier.
void put_pkcs8_start(der::writer &w, const form_set &set, size_t content) {
  // content covers everything after this header, including the OCTET STRING the caller must append
  // next.
  w.header(der::tag_sequence, content);
  w.header(der::tag_integer, 1);
  w.byte(0);
  put_algorithm_id(w, set);
}

}  // namespace

size_t write_pkcs8(const form_set &set, std::span<const uint8_t> sk, std::span<const uint8_t> pk,
                   std::span<uint8_t> out) {
  const bool with_pk = !pk.empty();
  if (sk.size() != set.secret_key_bytes || (with_pk && pk.size() != set.public_key_bytes) ||
      out.size() < pkcs8_size(set, with_pk))
    return 0;
  der::writer w(out);
  put_pkcs8_start(w, set, pkcs8_content(set, with_pk));
  // Equals the length pkcs8_content counted, because both sizes were checked above; an empty pk
  // adds 0.
  w.header(der::tag_octet_string, sk.size() + pk.size());
  w.bytes(sk);
  w.bytes(pk);
  return w.ok() ? w.written() : 0;
}

size_t write_pkcs8_seed(const form_set &set, std::span<const uint8_t> seed, std::span<uint8_t> out) {
  if (seed.size() != VORLAN_SEED_BYTES || out.size() < pkcs8_seed_size(set)) return 0;
  der::writer w(out);
  put_pkcs8_start(w, set, pkcs8_seed_content(set));
  // Two nested elements: a 32-byte seed makes an inner one of 34 bytes (80 20, then the seed), so
  // the outer header is 04 22.
  w.header(der::tag_octet_string, der::tlv_size(seed.size()));
  w.header(tag_seed, seed.size());
  w.bytes(seed);
  return w.ok() ? w.written() : 0;
}

}  // namespace vorlan::lib
