// The DER pieces and key formats (the library's, as the provider uses them):
// OIDs computed from their dotted form against libcrypto's encoder, the
// reader's strictness, and what the key parsers accept, pass over and refuse.
#include <gtest/gtest.h>
#include <openssl/objects.h>

#include <cstring>
#include <string>
#include <vector>

#include "provider/codec.hpp"
#include "lib/der.hpp"

namespace vorlan::provider {
namespace {

using bytes = std::vector<uint8_t>;
namespace der = lib::der;

// The content bytes alone, without tag and length, to match what encode_oid gives. The 1 makes
// libcrypto read dotted numbers only, never names. OBJ_get0_data points into the object, so the
// bytes are copied out before it is freed.
bytes openssl_oid_content(const char *dotted) {
  ASN1_OBJECT *obj = OBJ_txt2obj(dotted, 1);
  if (obj == nullptr) return {};
  const unsigned char *data = OBJ_get0_data(obj);
  bytes out(data, data + OBJ_length(obj));
  ASN1_OBJECT_free(obj);
  return out;
}

TEST(ProviderDer, OidsEncodeAsLibcryptoEncodesThem) {
  // The first two arcs share one number: 2.999 becomes 2 * 40 + 999 = 1079, which takes two bytes
  // (0x88 0x37). 127 is the largest arc in one byte. The long arc is 2^128 - 1, beyond any 64-bit
  // integer, and takes 19 bytes of 7 bits each.
  for (const char *oid : {"0.0", "1.2.840.113549.1.1.11", "2.5.4.3", "2.999.3", "2.25.0", "1.3.6.1.4.1.311.127",
                          "2.25.340282366920938463463374607431768211455", VORLAN_P1_OID, VORLAN_P3_OID}) {
    const der::oid_bytes ours = der::encode_oid(oid);
    EXPECT_EQ(bytes(ours.view().begin(), ours.view().end()), openssl_oid_content(oid)) << oid;
  }
}

TEST(ProviderDer, MalformedOidsEncodeToNothing) {
  // An OID needs at least two arcs and its first is 0, 1 or 2, so "2", "3.1" and "12.5" fail as
  // surely as the empty arcs and the letter do.
  for (const char *oid : {"", "2", "3.1", "2.", "2..5", "2.25.x", "12.5", "2.25.1."})
    EXPECT_EQ(der::encode_oid(oid).size, 0u) << oid;
}

TEST(ProviderDer, LengthSizesFollowTheShortAndLongForms) {
  // Up to 127 the length is its own single byte; above, a count byte comes first: 128 is 0x81 0x80
  // (2 bytes), 65536 is 0x83 and three more (4).
  const struct { size_t len, size; } cases[] = {{0, 1}, {127, 1}, {128, 2}, {255, 2}, {256, 3}, {65535, 3}, {65536, 4}};
  for (const auto &c : cases) EXPECT_EQ(der::length_size(c.len), c.size) << c.len;
}

// Every length form but the one DER allows is refused.
TEST(ProviderDer, ReaderTakesMinimalDefiniteLengthsOnly) {
  const struct {
    const char *what;
    bytes in;
    bool ok;
    size_t content;
  } cases[] = {
      {"short form", {0x04, 0x02, 1, 2}, true, 2},
      {"long form of 128", {0x04, 0x81, 0x80}, true, 128},
      {"long form below 128", {0x04, 0x81, 0x02, 1, 2}, false, 0},
      {"leading zero length byte", {0x04, 0x82, 0x00, 0x02, 1, 2}, false, 0},
      {"indefinite length", {0x04, 0x80, 1, 2, 0, 0}, false, 0},
      {"five length bytes", {0x04, 0x85, 1, 0, 0, 0, 0}, false, 0},
      {"longer than the input", {0x04, 0x03, 1, 2}, false, 0},
      {"another tag", {0x03, 0x02, 1, 2}, false, 0},
      {"header cut", {0x04}, false, 0},
  };
  for (const auto &c : cases) {
    bytes in = c.in;
    // The table holds only the header of the 128-byte case; its content is filled in here, or the
    // reader would refuse it as longer than the input.
    if (c.content == 128) in.resize(3 + 128, 0xaa);
    der::reader r(in);
    std::span<const uint8_t> content;
    EXPECT_EQ(r.take(0x04, content), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(content.size(), c.content) << c.what;
    }
  }
}

class ProviderCodec : public ::testing::TestWithParam<const set_info *> {
 protected:
  const set_info &set() const { return *GetParam(); }
  // The step of 13 is odd, so the bytes repeat only after 256, and different starts keep the
  // public and secret keys apart: a shifted or swapped key shows in a comparison.
  bytes pattern(size_t n, uint8_t start) const {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + i * 13);
    return b;
  }
  bytes spki(const bytes &pk) const {
    bytes out(spki_size(set()));
    EXPECT_EQ(write_spki(set(), pk, out), out.size());
    return out;
  }
  // An empty pk leaves the public key out, and the size asked for must agree with that, since the
  // writer has to fill the buffer exactly.
  bytes pkcs8(const bytes &sk, const bytes &pk) const {
    bytes out(pkcs8_size(set(), !pk.empty()));
    EXPECT_EQ(write_pkcs8(set(), sk, pk, out), out.size());
    return out;
  }
};

TEST_P(ProviderCodec, KeysRoundTripThroughTheirStructures) {
  const bytes pk = pattern(set().public_key_bytes, 1), sk = pattern(set().secret_key_bytes, 2);
  parsed_key got;  // points into the encoding it came from
  const bytes encoded = spki(pk);
  ASSERT_EQ(parse_spki(encoded, got), parse_status::ok);
  EXPECT_EQ(got.set, &set());
  EXPECT_EQ(bytes(got.pk.begin(), got.pk.end()), pk);
  EXPECT_TRUE(got.sk.empty());

  // The form without a public key comes second and reuses got, so it also shows that parsing
  // clears the pk left by the first.
  for (const bytes &with : {pk, bytes()}) {
    const bytes info = pkcs8(sk, with);
    ASSERT_EQ(parse_pkcs8(info, got), parse_status::ok);
    EXPECT_EQ(bytes(got.sk.begin(), got.sk.end()), sk);
    EXPECT_EQ(bytes(got.pk.begin(), got.pk.end()), with);
  }
}

TEST_P(ProviderCodec, WritersRefuseKeysOfTheWrongLengthAndSmallBuffers) {
  const bytes pk = pattern(set().public_key_bytes, 1), sk = pattern(set().secret_key_bytes, 2);
  // Room for the full structure, so the public keys one byte short are refused for their length
  // and not for lack of space.
  bytes out(pkcs8_size(set(), true));
  EXPECT_EQ(write_spki(set(), bytes(pk.size() - 1), out), 0u);
  EXPECT_EQ(write_pkcs8(set(), bytes(sk.size() + 1), pk, out), 0u);
  EXPECT_EQ(write_pkcs8(set(), sk, bytes(pk.size() - 1), out), 0u);
  out.resize(spki_size(set()) - 1);
  EXPECT_EQ(write_spki(set(), pk, out), 0u);
}

// Parsing tells "not ours" (another decoder may try) from "ours, malformed".
TEST_P(ProviderCodec, ParsersPassOverForeignInputAndRefuseMalformedOwn) {
  const bytes pk = pattern(set().public_key_bytes, 1), sk = pattern(set().secret_key_bytes, 2);
  const bytes good_spki = spki(pk), good_pkcs8 = pkcs8(sk, pk);
  // The outer header takes 4 bytes (tag, 0x82, two length bytes), which holds while the content is
  // 256 to 65535 bytes. An 8-byte OID would end at offset 15.
  const size_t oid_last = 4 + 2 + 2 + set().oid_der.size - 1;  // SEQUENCE, SEQUENCE, OID headers
  auto changed = [](bytes b, size_t at, uint8_t x) {
    b[at] ^= x;
    return b;
  };
  auto cut = [](bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  auto appended = [](bytes b) {
    b.push_back(0);
    return b;
  };
  // Flipping 0x40 in the OID's last byte leaves its continuation bit alone, so the OID stays well
  // formed but names something else. The byte just before the key is the BIT STRING's count of
  // unused bits, which must be 0.
  const struct {
    const char *what;
    bytes in;
    parse_status expected;
  } spki_cases[] = {
      {"empty", {}, parse_status::not_ours},
      {"truncated", cut(good_spki, 1), parse_status::not_ours},
      {"trailing byte", appended(good_spki), parse_status::not_ours},
      {"another OID", changed(good_spki, oid_last, 0x40), parse_status::not_ours},
      {"unused bits", changed(good_spki, good_spki.size() - pk.size() - 1, 1), parse_status::malformed},
  };
  parsed_key got;
  for (const auto &c : spki_cases) EXPECT_EQ(parse_spki(c.in, got), c.expected) << c.what;

  // The version INTEGER (02 01 00) adds 3 bytes before the algorithm; its value sits at offset 4 +
  // 2 = 6, the byte the "version 1" case changes.
  const size_t pkcs8_oid_last = 4 + 3 + 2 + 2 + set().oid_der.size - 1;  // after INTEGER 0
  const struct {
    const char *what;
    bytes in;
    parse_status expected;
  } pkcs8_cases[] = {
      {"truncated", cut(good_pkcs8, 1), parse_status::not_ours},
      {"another OID", changed(good_pkcs8, pkcs8_oid_last, 0x40), parse_status::not_ours},
      {"version 1", changed(good_pkcs8, 6, 1), parse_status::malformed},
      {"a public key, not a private one", good_spki, parse_status::not_ours},
  };
  for (const auto &c : pkcs8_cases) EXPECT_EQ(parse_pkcs8(c.in, got), c.expected) << c.what;

  // A well-formed structure whose key string is one byte short.
  bytes short_keys(pkcs8_size(set(), false) - 1);
  der::writer w(short_keys);
  const size_t alg = der::tlv_size(set().oid_der.size);
  // The lengths are written before their contents, so they must already count the shortened key;
  // every header then agrees with what follows, and only the key's size is wrong.
  w.header(der::tag_sequence, der::tlv_size(1) + der::tlv_size(alg) + der::tlv_size(sk.size() - 1));
  w.header(der::tag_integer, 1);
  w.byte(0);
  w.header(der::tag_sequence, alg);
  w.header(der::tag_oid, set().oid_der.size);
  w.bytes(set().oid_der.view());
  w.header(der::tag_octet_string, sk.size() - 1);
  w.bytes(std::span(sk).first(sk.size() - 1));
  ASSERT_TRUE(w.ok());
  // Drops any tail the writer did not reach, so that stray bytes after the structure cannot be
  // what the parser objects to.
  short_keys.resize(w.written());
  EXPECT_EQ(parse_pkcs8(short_keys, got), parse_status::malformed);
}

// Test names must be unique within the suite; every set but set_p1 is called P3 here, so a third
// set would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Sets, ProviderCodec, ::testing::ValuesIn(all_sets),
                         [](const auto &info) { return std::string(info.param == &set_p1 ? "P1" : "P3"); });

}  // namespace
}  // namespace vorlan::provider
