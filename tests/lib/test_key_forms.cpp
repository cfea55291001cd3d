// The key forms shared with OpenSSL through the C API: SubjectPublicKeyInfo
// and PrivateKeyInfo in DER and PEM, written at their exact sizes (the PEM
// byte for byte as libcrypto's PEM writer has it), read back to the same
// key and set, and every other form refused with the outputs untouched.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <functional>
#include <string>
#include <vector>

#include "lib_test_util.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::lib::test {
namespace {

// Every length output is preset to this value and every set output of a reader to the next one, so
// a refused call that wrote either is caught by comparing afterwards.
constexpr size_t length_canary = 0xC5C5C5C5u;
constexpr int set_canary = 0x5A5A;

// The result has no terminating zero, so the PEM readers have to work from the length they are
// given.
bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// A DER element with its tag and the minimal length.
bytes tlv(uint8_t tag, const bytes &content) {
  // The length is one byte below 128; from there on it is a count byte, 0x80 plus the number of
  // length bytes, followed by those bytes. Content of 5 bytes gives tag 05, and content of 300
  // bytes gives tag 82 01 2C.
  bytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    bytes len;
    // Each round puts the next higher byte in front, so the result is big-endian with no leading
    // zero, which is what makes the length minimal. For 300 (0x12C) the list is first 2C, then 01
    // 2C.
    for (size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// After a success out is cut to the length the writer reported; after a failure it is still the
// whole buffer.
struct written {
  int result;
  bytes out;
};

// The buffer is exactly the size the set announces, so the tests that use this also prove that the
// announced size is enough.
written public_der(const api_set &s, const bytes &pk) {
  bytes out(s.public_key_der_bytes);
  size_t len = length_canary;
  const int r = s.public_key_to_der(out.data(), out.size(), &len, pk.data());
  if (r == VORLAN_OK) out.resize(len);
  return {r, out};
}

// Only the secret key goes in, yet the structure that comes out also carries the public key, so
// the writer has to derive that half from the secret one.
written secret_der(const api_set &s, const bytes &sk) {
  bytes out(s.secret_key_der_bytes);
  size_t len = length_canary;
  const int r = s.secret_key_to_der(out.data(), out.size(), &len, sk.data());
  if (r == VORLAN_OK) out.resize(len);
  return {r, out};
}

std::string pem(const api_set &s, const bytes &key, bool secret) {
  // The announced size counts the terminating zero. The buffer starts as question marks, so the
  // zero found in its last place must have been put there by the writer.
  std::string out(secret ? s.secret_key_pem_max_bytes : s.public_key_pem_max_bytes, '?');
  size_t len = length_canary;
  const int r = secret ? s.secret_key_to_pem(out.data(), out.size(), &len, key.data())
                       : s.public_key_to_pem(out.data(), out.size(), &len, key.data());
  EXPECT_EQ(r, VORLAN_OK);
  EXPECT_EQ(len, out.size() - 1) << "the text fills the buffer but for its terminating zero";
  EXPECT_EQ(out.back(), '\0');
  // This drops the terminating zero, so that the text can be searched, joined and compared as an
  // ordinary string.
  out.resize(len);
  return out;
}

// The four readers, one signature.
enum class reader { public_der, secret_der, public_pem, secret_pem };
const char *name_of(reader r) {
  switch (r) {
    case reader::public_der: return "public_key_from_der";
    case reader::secret_der: return "secret_key_from_der";
    case reader::public_pem: return "public_key_from_pem";
    case reader::secret_pem: return "secret_key_from_pem";
  }
  // Reached only by a value outside the enumeration; each reader above has returned already.
  return "?";
}

// On success key is cut to the length the reader reported; on a refusal it is the full buffer, and
// untouched is the field to look at.
struct read_result {
  int result;
  bytes key;
  int set;
  bool untouched;  // the key buffer, its length and the set as they were
};

// Runs one reader on one input with fresh guarded outputs and gathers all a test needs to judge
// it. The default capacity has room for the key of either set, so a refusal under it comes from
// the input and not from the buffer; tests of the capacity pass their own.
read_result read(reader which, const bytes &in, size_t cap = VORLAN_P3_SECRETKEY_BYTES + VORLAN_P3_PUBLICKEY_BYTES) {
  guarded key(cap);
  size_t len = length_canary;
  int set = set_canary;
  // An exact-size copy, so that a sanitizer sees a read past the input.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size() + 1]);
  std::copy(in.begin(), in.end(), copy.get());
  // An empty input is passed as a null pointer with length zero, which the readers must treat as a
  // malformed key and not as a bad argument.
  const uint8_t *p = in.empty() ? nullptr : copy.get();
  const char *text = reinterpret_cast<const char *>(p);
  int r = 0;
  switch (which) {
    case reader::public_der: r = vorlan_public_key_from_der(p, in.size(), key.data(), cap, &len, &set); break;
    case reader::secret_der: r = vorlan_secret_key_from_der(p, in.size(), key.data(), cap, &len, &set); break;
    case reader::public_pem: r = vorlan_public_key_from_pem(text, in.size(), key.data(), cap, &len, &set); break;
    case reader::secret_pem: r = vorlan_secret_key_from_pem(text, in.size(), key.data(), cap, &len, &set); break;
  }
  // Checked on every call, refused or not, so each test that reads a key also tests that nothing
  // is written outside the buffer.
  EXPECT_TRUE(key.canaries_intact()) << name_of(which);
  bytes got = key.contents();
  // The reported length is compared with the buffer first, so a wrong one shows up as a key that
  // differs and does not enlarge the vector.
  if (r == VORLAN_OK && len <= got.size()) got.resize(len);
  // All three outputs must be unchanged. A reader that refuses the key but has already set the
  // length or the set counts as having written.
  return {r, got, set, key.untouched() && len == length_canary && set == set_canary};
}

// Each test runs once for each parameter set, against signed material of that set. The helpers
// below make the two public keys that the refusal tests need besides the regular one.
class KeyForms : public ::testing::TestWithParam<api_set> {
 protected:
  const api_set &s() const { return GetParam(); }
  const signed_material &keys() const { return material_for(s()); }
  // A public key with its first coefficient set to q: not in its one form.
  bytes moved_public_key() const {
    // The value q stands for the same residue as 0, so accepting it would give one key two
    // encodings. The verify call confirms that the altered bytes are really a key the library
    // refuses, without which the tests using it would prove nothing.
    bytes pk = keys().pk;
    set_t_field(pk, layout_of(s()), 0, static_cast<uint64_t>(layout_of(s()).q));
    EXPECT_EQ(s().verify(keys().sig.data(), keys().msg.data(), keys().msg.size(), pk.data()), VORLAN_ERR_PUBLIC_KEY)
        << "the moved key is one verify refuses";
    return pk;
  }
  // A well-formed public key of the same set that does not belong to the secret key in keys().
  bytes other_public_key() const { return make_material(s(), 9).pk; }
};

TEST_P(KeyForms, WriteExactSizesAndReadBackTheKeyAndItsSet) {
  const written spki = public_der(s(), keys().pk), pkcs8 = secret_der(s(), keys().sk);
  ASSERT_EQ(spki.result, VORLAN_OK);
  ASSERT_EQ(pkcs8.result, VORLAN_OK);
  EXPECT_EQ(spki.out.size(), s().public_key_der_bytes);
  EXPECT_EQ(pkcs8.out.size(), s().secret_key_der_bytes);
  // The key bytes end each structure; a private key's public half follows its secret half.
  EXPECT_TRUE(std::equal(keys().pk.begin(), keys().pk.end(), spki.out.end() - keys().pk.size()));
  EXPECT_TRUE(std::equal(keys().pk.begin(), keys().pk.end(), pkcs8.out.end() - keys().pk.size()));
  // The private structure ends in the secret key followed by the public key, so the secret key
  // starts both lengths before the end.
  EXPECT_TRUE(std::equal(keys().sk.begin(), keys().sk.end(), pkcs8.out.end() - keys().pk.size() - keys().sk.size()));

  const std::string public_pem = pem(s(), keys().pk, false), secret_pem = pem(s(), keys().sk, true);
  // The expected key is held by reference, while the input is a copy that can be either DER or PEM
  // text.
  const struct {
    reader which;
    bytes in;
    const bytes &key;
  } cases[] = {
      {reader::public_der, spki.out, keys().pk},
      {reader::secret_der, pkcs8.out, keys().sk},
      {reader::public_pem, text_bytes(public_pem), keys().pk},
      {reader::secret_pem, text_bytes(secret_pem), keys().sk},
  };
  for (const auto &c : cases) {
    const read_result got = read(c.which, c.in);
    EXPECT_EQ(got.result, VORLAN_OK) << name_of(c.which);
    EXPECT_EQ(got.key, c.key) << name_of(c.which);
    // No reader is told which set to expect, so the identifier it reports has to come from the
    // input itself.
    EXPECT_EQ(got.set, s().id) << name_of(c.which);
  }
}

// libcrypto's PEM writer over the library's DER gives the library's PEM.
TEST_P(KeyForms, PemIsWhatLibcryptoWrites) {
  // Both sides start from the same key: libcrypto wraps the library's DER under the label, and the
  // library writes its PEM directly. A difference in line length, label or final line end would
  // show here.
  const struct {
    const char *label;
    written der;
    std::string ours;
  } cases[] = {
      {"PUBLIC KEY", public_der(s(), keys().pk), pem(s(), keys().pk, false)},
      {"PRIVATE KEY", secret_der(s(), keys().sk), pem(s(), keys().sk, true)},
  };
  for (const auto &c : cases) {
    BIO *mem = BIO_new(BIO_s_mem());
    ASSERT_NE(mem, nullptr);
    ASSERT_GT(PEM_write_bio(mem, c.label, "", c.der.out.data(), static_cast<long>(c.der.out.size())), 0);
    char *data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    // The pointer leads into the BIO's own memory, so the text has to be copied into a string
    // before the BIO is freed.
    EXPECT_EQ(std::string(data, static_cast<size_t>(n)), c.ours) << c.label;
    BIO_free(mem);
  }
}

// What copying and pasting does to PEM is read; nothing else is.
TEST_P(KeyForms, PemReadersTakeTheBlockInAnyLayout) {
  const std::string text = pem(s(), keys().pk, false);
  // Exactly one character is replaced at each match, so from must be a single character. The
  // search goes on behind the inserted text; otherwise turning a line feed into CR LF would find
  // the same line feed again without end.
  const auto replaced = [](std::string t, const std::string &from, const std::string &to) {
    for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size())) t.replace(at, 1, to);
    return t;
  };
  std::string rewrapped;  // the body in lines of 76 characters
  {
    // The body runs from behind the BEGIN line up to the END line. Its line ends are removed
    // before it is cut anew, and the two label lines are kept as they were.
    const size_t body_from = text.find('\n') + 1, body_to = text.find("-----END");
    std::string body = replaced(text.substr(body_from, body_to - body_from), "\n", "");
    rewrapped = text.substr(0, body_from);
    // The last piece may be shorter than 76 characters, since substr stops at the end of the body.
    for (size_t at = 0; at < body.size(); at += 76) rewrapped += body.substr(at, 76) + "\n";
    rewrapped += text.substr(body_to);
  }
  const struct {
    const char *what;
    std::string in;
  } cases[] = {
      {"CR LF line ends", replaced(text, "\n", "\r\n")},
      {"lines of 76 characters", rewrapped},
      {"white space around the block", "\n  \t" + text + "\n\n "},
      {"no line end after the END line", text.substr(0, text.size() - 1)},
      {"spaces at the ends of lines", replaced(text, "\n", " \n")},
  };
  for (const auto &c : cases) {
    const read_result got = read(reader::public_pem, text_bytes(c.in));
    EXPECT_EQ(got.result, VORLAN_OK) << c.what;
    EXPECT_EQ(got.key, keys().pk) << c.what;
  }
}

// One input that a reader must turn down, with the error it must give.
struct refusal {
  std::string what;
  reader which;
  bytes in;
  int expected;
};

// The inputs are built by taking a valid structure or text and changing one thing, so that each
// refusal can be put down to that change.
TEST_P(KeyForms, EveryOtherFormIsRefusedAndNothingWritten) {
  const bytes spki = public_der(s(), keys().pk).out, pkcs8 = secret_der(s(), keys().sk).out;
  const std::string public_pem = pem(s(), keys().pk, false), secret_pem = pem(s(), keys().sk, true);
  // The AlgorithmIdentifier as written: what follows the outer header (4 bytes in both sets).
  const bytes alg(spki.begin() + 4, spki.begin() + 4 + spki[5] + 2);
  // Relies on the p1 set being followed by the other one in api_sets.
  const api_set &other = api_sets[std::string_view(s().tag) == "p1" ? 1 : 0];
  const bytes other_alg = [&] {
    const bytes o = public_der(other, material_for(other).pk).out;
    return bytes(o.begin() + 4, o.begin() + 4 + o[5] + 2);
  }();
  // The first byte of a BIT STRING's content is the number of unused bits, so callers pass that
  // byte in front of the key.
  const auto spki_of = [](const bytes &algorithm, const bytes &bits) {
    return tlv(0x30, concat(algorithm, tlv(0x03, bits)));
  };
  // The fields are the version INTEGER, the AlgorithmIdentifier, the OCTET STRING with the keys,
  // and then whatever is to follow them. The lengths are worked out afresh, so an altered field
  // still sits in a structure whose outer lengths are right.
  const auto pkcs8_of = [](const bytes &version, const bytes &algorithm, const bytes &keys, const bytes &more = {}) {
    return tlv(0x30, concat(concat(tlv(0x02, version), algorithm), concat(tlv(0x04, keys), more)));
  };
  const bytes zero_bit{0};
  const bytes pk_bits = concat(zero_bit, keys().pk);
  // Without this check and the next, a refusal below could come from a mistake in the builders and
  // not from the change under test.
  ASSERT_EQ(spki_of(alg, pk_bits), spki) << "the test builds the structure as the library writes it";
  ASSERT_EQ(pkcs8_of({0}, alg, concat(keys().sk, keys().pk)), pkcs8);

  // This helper and the next take their input by value, so the valid originals stay intact for the
  // other cases.
  const auto cut = [](bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  const auto with = [](bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const auto text = [](const std::string &t) { return text_bytes(t); };
  // Only the first match is replaced, and from must occur in the text: replace throws when find
  // has returned npos.
  const auto swapped = [](std::string t, const std::string &from, const std::string &to) {
    return t.replace(t.find(from), from.size(), to);
  };
  // The old two-byte header is dropped and a NULL is put behind the OID; tlv then writes a header
  // with the new length.
  const bytes alg_with_null = tlv(0x30, concat(bytes(alg.begin() + 2, alg.end()), bytes{0x05, 0x00}));
  // The OID ends the AlgorithmIdentifier, so changing the last byte gives a different OID of the
  // same length.
  const bytes alg_other_arc = with(alg, alg.size() - 1, 3);
  // Both halves have the right length and form, so only a comparison of the public half with the
  // secret key can tell that they do not match.
  const bytes sk_pk_other = concat(keys().sk, other_public_key());
  // The index of the last character of the base64 body, padding included, just before the line end
  // that precedes the END line.
  const size_t last_b64 = public_pem.rfind("\n-----END") - 1;
  const std::string without_last_line = [&] {
    std::string t = public_pem;
    const size_t from = t.rfind('\n', last_b64) + 1;
    // Removes the last line together with its line end. With from at 100 and last_b64 at 110, that
    // is 11 characters and the line feed, 12 in all, and the END line then follows the line
    // before.
    return t.erase(from, last_b64 + 2 - from);
  }();
  // The base64 character before the padding, with a bit set that the padding leaves unused.
  const std::string secret_pem_loose_bits = [&] {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string t = secret_pem;
    size_t at = t.rfind("\n-----END") - 1;
    EXPECT_EQ(t[at], '=') << "the private key's base64 ends in padding";
    while (t[at] == '=') --at;
    // One padding character leaves two unused bits in the character before it, and two leave four,
    // so the lowest bit is unused either way. The writer leaves it zero, so the index is even and
    // the change is real: A (0) would become B (1).
    t[at] = alphabet[alphabet.find(t[at]) | 1];
    return t;
  }();

  // A public key in a sound structure but with a coefficient of q is the one case that gives
  // VORLAN_ERR_PUBLIC_KEY; the same key as the public half of a private key is a format error. The
  // overlong length writes 83 00 in place of 82 before the same two bytes. In the PEM cases,
  // offset 40 lies in the first base64 line, as the BEGIN line takes 27 characters, and the 65
  // characters removed are one line of 64 and its line end, so what is left is still whole base64
  // groups.
  const refusal cases[] = {
      {"empty", reader::public_der, {}, VORLAN_ERR_FORMAT},
      {"truncated", reader::public_der, cut(spki, 1), VORLAN_ERR_FORMAT},
      {"a byte after the structure", reader::public_der, concat(spki, bytes{0}), VORLAN_ERR_FORMAT},
      {"another OID", reader::public_der, spki_of(alg_other_arc, pk_bits), VORLAN_ERR_FORMAT},
      {"parameters in the AlgorithmIdentifier", reader::public_der, spki_of(alg_with_null, pk_bits), VORLAN_ERR_FORMAT},
      {"the other set's OID", reader::public_der, spki_of(other_alg, pk_bits), VORLAN_ERR_FORMAT},
      {"unused bits", reader::public_der, spki_of(alg, concat(bytes{1}, keys().pk)), VORLAN_ERR_FORMAT},
      {"a key a byte short", reader::public_der, spki_of(alg, cut(pk_bits, 1)), VORLAN_ERR_FORMAT},
      {"a length not in its shortest form", reader::public_der,
       concat(bytes{0x30, 0x83, 0x00, spki[2], spki[3]}, bytes(spki.begin() + 4, spki.end())), VORLAN_ERR_FORMAT},
      {"a PrivateKeyInfo", reader::public_der, pkcs8, VORLAN_ERR_FORMAT},
      {"a coefficient not below q", reader::public_der, spki_of(alg, concat(zero_bit, moved_public_key())),
       VORLAN_ERR_PUBLIC_KEY},

      {"empty", reader::secret_der, {}, VORLAN_ERR_FORMAT},
      {"a SubjectPublicKeyInfo", reader::secret_der, spki, VORLAN_ERR_FORMAT},
      {"truncated", reader::secret_der, cut(pkcs8, 1), VORLAN_ERR_FORMAT},
      {"a byte after the structure", reader::secret_der, concat(pkcs8, bytes{0}), VORLAN_ERR_FORMAT},
      {"version 1", reader::secret_der, pkcs8_of({1}, alg, concat(keys().sk, keys().pk)), VORLAN_ERR_FORMAT},
      {"another OID", reader::secret_der, pkcs8_of({0}, alg_other_arc, concat(keys().sk, keys().pk)),
       VORLAN_ERR_FORMAT},
      {"the other set's OID", reader::secret_der, pkcs8_of({0}, other_alg, concat(keys().sk, keys().pk)),
       VORLAN_ERR_FORMAT},
      {"another key's public half", reader::secret_der, pkcs8_of({0}, alg, sk_pk_other), VORLAN_ERR_FORMAT},
      {"its public half with a coefficient not below q", reader::secret_der,
       pkcs8_of({0}, alg, concat(keys().sk, moved_public_key())), VORLAN_ERR_FORMAT},
      {"keys a byte short", reader::secret_der, pkcs8_of({0}, alg, cut(concat(keys().sk, keys().pk), 1)),
       VORLAN_ERR_FORMAT},
      {"the secret key a byte short", reader::secret_der, pkcs8_of({0}, alg, cut(keys().sk, 1)), VORLAN_ERR_FORMAT},
      {"something after the attributes", reader::secret_der,
       pkcs8_of({0}, alg, concat(keys().sk, keys().pk), concat(tlv(0xa0, {}), tlv(0x04, {}))), VORLAN_ERR_FORMAT},

      {"a PRIVATE KEY block", reader::public_pem, text(secret_pem), VORLAN_ERR_FORMAT},
      {"a PUBLIC KEY block", reader::secret_pem, text(public_pem), VORLAN_ERR_FORMAT},
      {"an ENCRYPTED PRIVATE KEY block", reader::secret_pem,
       text(swapped(swapped(secret_pem, "BEGIN PRIVATE", "BEGIN ENCRYPTED PRIVATE"), "END PRIVATE",
                    "END ENCRYPTED PRIVATE")),
       VORLAN_ERR_FORMAT},
      {"the DER itself", reader::public_pem, spki, VORLAN_ERR_FORMAT},
      {"without its END line", reader::public_pem, text(public_pem.substr(0, public_pem.find("-----END"))),
       VORLAN_ERR_FORMAT},
      {"without its last line of base64", reader::public_pem, text(without_last_line), VORLAN_ERR_FORMAT},
      {"cut in the middle", reader::secret_pem, text(secret_pem.substr(0, secret_pem.size() / 2)), VORLAN_ERR_FORMAT},
      {"a line of base64 missing", reader::secret_pem,
       text(swapped(secret_pem, secret_pem.substr(secret_pem.find('\n') + 1, 65), "")), VORLAN_ERR_FORMAT},
      {"text before the block", reader::public_pem, text("key:\n" + public_pem), VORLAN_ERR_FORMAT},
      {"text after the block", reader::public_pem, text(public_pem + "more\n"), VORLAN_ERR_FORMAT},
      {"two blocks", reader::public_pem, text(public_pem + public_pem), VORLAN_ERR_FORMAT},
      {"a header", reader::secret_pem, text(swapped(secret_pem, "-----\n", "-----\nProc-Type: 4,ENCRYPTED\n\n")),
       VORLAN_ERR_FORMAT},
      {"a character outside base64", reader::public_pem, with(text(public_pem), 40, '*'), VORLAN_ERR_FORMAT},
      {"unused bits set before the padding", reader::secret_pem, text(secret_pem_loose_bits), VORLAN_ERR_FORMAT},
      {"END of another label", reader::public_pem, text(swapped(public_pem, "END PUBLIC", "END PRIVATE")),
       VORLAN_ERR_FORMAT},
  };
  for (const refusal &c : cases) {
    const read_result got = read(c.which, c.in);
    EXPECT_EQ(got.result, c.expected) << name_of(c.which) << ": " << c.what;
    EXPECT_TRUE(got.untouched) << name_of(c.which) << ": " << c.what << " wrote an output";
  }
}

// A private key may come without its public half, which is then rebuilt;
// attributes are passed over.
TEST_P(KeyForms, PrivateKeyInfoOfTheSecretKeyAloneOrWithAttributesIsRead) {
  const bytes pkcs8 = secret_der(s(), keys().sk).out;
  const size_t tail = s().secret_key_bytes + s().public_key_bytes;
  // Everything before the key bytes: the outer header, the version, the AlgorithmIdentifier and
  // the header of the OCTET STRING.
  const bytes head(pkcs8.begin(), pkcs8.end() - static_cast<long>(tail));
  // Version and AlgorithmIdentifier: the outer header is 4 bytes, the OCTET STRING's 4.
  const bytes version_alg(head.begin() + 4, head.end() - 4);
  // Both headers left out of version_alg are written anew here, since their lengths change with
  // the keys and with what follows them.
  const auto info = [&](const bytes &keys, const bytes &more) {
    return tlv(0x30, concat(version_alg, concat(tlv(0x04, keys), more)));
  };
  ASSERT_EQ(info(concat(keys().sk, keys().pk), {}), pkcs8);
  // The first input has no public half; the second has both halves and an empty attributes
  // element, the bytes A0 00. Either way the reader must return the secret key alone, without the
  // public half.
  for (const bytes &in : {info(keys().sk, {}), info(concat(keys().sk, keys().pk), tlv(0xa0, {}))}) {
    const read_result got = read(reader::secret_der, in);
    EXPECT_EQ(got.result, VORLAN_OK);
    EXPECT_EQ(got.key, keys().sk);
    EXPECT_EQ(got.set, s().id);
  }
}

// The seed form, OCTET STRING { [0] IMPLICIT OCTET STRING seed } (OpenSSL
// 3.5's seed-only form, what the provider writes by default): read as DER and
// as PEM to the secret key keypair_derand makes of that seed. A seed of
// another length, another tag, or bytes after it is refused.
TEST_P(KeyForms, PrivateKeyInfoOfTheSeedIsReadToTheKeyItMakes) {
  const bytes pkcs8 = secret_der(s(), keys().sk).out;
  const size_t tail = s().secret_key_bytes + s().public_key_bytes;
  // The version and AlgorithmIdentifier are taken from a structure the library wrote, without the
  // four-byte headers on either side, which would carry lengths far too large for a seed.
  const bytes version_alg(pkcs8.begin() + 4, pkcs8.end() - static_cast<long>(tail) - 4);
  const auto info = [&](const bytes &private_key) { return tlv(0x30, concat(version_alg, tlv(0x04, private_key))); };
  bytes seed(VORLAN_SEED_BYTES);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(0x90 + i);
  bytes pk(s().public_key_bytes), sk(s().secret_key_bytes);
  // The secret key made here from the seed is what both readers below must arrive at.
  ASSERT_EQ(s().keypair_derand(pk.data(), sk.data(), seed.data()), VORLAN_OK);
  // Tag 0x80 is context-specific, number 0, primitive. It stands inside the OCTET STRING that info
  // adds, so the seed is wrapped twice.
  const bytes seed_form = info(tlv(0x80, seed));
  ASSERT_LT(seed_form.size(), 80u) << "a few dozen bytes";
  const read_result der = read(reader::secret_der, seed_form);
  EXPECT_EQ(der.result, VORLAN_OK);
  EXPECT_EQ(der.key, sk);
  EXPECT_EQ(der.set, s().id);
  BIO *mem = BIO_new(BIO_s_mem());
  ASSERT_GT(PEM_write_bio(mem, "PRIVATE KEY", "", seed_form.data(), long(seed_form.size())), 0);
  char *text = nullptr;
  const long text_len = BIO_get_mem_data(mem, &text);
  // The text is copied out of the BIO's memory as it is passed, so the BIO can be freed right
  // after the read.
  const read_result from_pem = read(reader::secret_pem, bytes(text, text + text_len));
  BIO_free(mem);
  EXPECT_EQ(from_pem.result, VORLAN_OK);
  EXPECT_EQ(from_pem.key, sk);

  const bytes longer = concat(seed, bytes{0});
  const bytes shorter(seed.begin(), seed.end() - 1);
  // The change is confined to the content of the OCTET STRING, and info keeps the lengths around
  // it right. Tag 0xa0 differs from 0x80 only in the constructed bit, and 0x81 only in the number.
  const struct {
    const char *what;
    bytes private_key;
  } refused[] = {
      {"a seed of 31 bytes", tlv(0x80, shorter)},
      {"a seed of 33 bytes", tlv(0x80, longer)},
      {"another tag", tlv(0x81, seed)},
      {"a constructed [0]", tlv(0xa0, seed)},
      {"a byte after the seed", concat(tlv(0x80, seed), bytes{0})},
      {"the seed bare", seed},
  };
  for (const auto &c : refused) {
    const read_result got = read(reader::secret_der, info(c.private_key));
    EXPECT_EQ(got.result, VORLAN_ERR_FORMAT) << c.what;
    EXPECT_TRUE(got.untouched) << c.what;
  }
}

TEST_P(KeyForms, WritersRefuseSmallBuffersNullPointersAndAKeyNotInItsOneForm) {
  const bytes moved = moved_public_key();
  using writer = std::function<int(uint8_t *, size_t, size_t *, const uint8_t *)>;
  // The PEM writers take a char buffer, so this wrapper and the next give them the signature of
  // the DER writers and one loop can test all four.
  const writer pub_pem = [&](uint8_t *o, size_t c, size_t *l, const uint8_t *k) {
    return s().public_key_to_pem(reinterpret_cast<char *>(o), c, l, k);
  };
  const writer sec_pem = [&](uint8_t *o, size_t c, size_t *l, const uint8_t *k) {
    return s().secret_key_to_pem(reinterpret_cast<char *>(o), c, l, k);
  };
  // size is the smallest capacity that must be accepted, and len is what must be reported on
  // success.
  const struct {
    const char *what;
    writer call;
    size_t size;
    size_t len;  // the PEM's terminating zero is not counted
    const bytes &key;
    bool public_key;
  } writers[] = {
      {"public_key_to_der", s().public_key_to_der, s().public_key_der_bytes, s().public_key_der_bytes, keys().pk, true},
      {"secret_key_to_der", s().secret_key_to_der, s().secret_key_der_bytes, s().secret_key_der_bytes, keys().sk,
       false},
      {"public_key_to_pem", pub_pem, s().public_key_pem_max_bytes, s().public_key_pem_max_bytes - 1, keys().pk, true},
      {"secret_key_to_pem", sec_pem, s().secret_key_pem_max_bytes, s().secret_key_pem_max_bytes - 1, keys().sk, false},
  };
  // The refusals come first and the successful call last, because exact is used for both and can
  // only be checked as untouched until something has been written to it.
  for (const auto &w : writers) {
    size_t len = length_canary;
    guarded exact(w.size), short_one(w.size - 1);
    // One byte less than needed must be refused before any output is written, the length included.
    EXPECT_EQ(w.call(short_one.data(), short_one.size(), &len, w.key.data()), VORLAN_ERR_ARGUMENT) << w.what;
    EXPECT_TRUE(short_one.untouched() && len == length_canary) << w.what;
    EXPECT_EQ(w.call(nullptr, w.size, &len, w.key.data()), VORLAN_ERR_ARGUMENT) << w.what;
    EXPECT_EQ(w.call(exact.data(), exact.size(), nullptr, w.key.data()), VORLAN_ERR_ARGUMENT) << w.what;
    EXPECT_EQ(w.call(exact.data(), exact.size(), &len, nullptr), VORLAN_ERR_ARGUMENT) << w.what;
    EXPECT_TRUE(exact.untouched() && len == length_canary) << w.what;
    // Only a public key is made of coefficients that the caller supplies here in a second form, so
    // the secret key writers skip this step.
    if (w.public_key) {
      EXPECT_EQ(w.call(exact.data(), exact.size(), &len, moved.data()), VORLAN_ERR_PUBLIC_KEY) << w.what;
      EXPECT_TRUE(exact.untouched() && len == length_canary) << w.what;
    }
    EXPECT_EQ(w.call(exact.data(), exact.size(), &len, w.key.data()), VORLAN_OK) << w.what;
    EXPECT_EQ(len, w.len) << w.what;
    EXPECT_TRUE(exact.canaries_intact()) << w.what;
  }
}

TEST_P(KeyForms, ReadersRefuseNullPointersAndSmallKeyBuffers) {
  const bytes spki = public_der(s(), keys().pk).out, pkcs8 = secret_der(s(), keys().sk).out;
  const bytes public_pem = text_bytes(pem(s(), keys().pk, false)), secret_pem = text_bytes(pem(s(), keys().sk, true));
  const struct {
    reader which;
    const bytes &in;
    size_t key_bytes;
  } cases[] = {
      {reader::public_der, spki, s().public_key_bytes},
      {reader::secret_der, pkcs8, s().secret_key_bytes},
      {reader::public_pem, public_pem, s().public_key_bytes},
      {reader::secret_pem, secret_pem, s().secret_key_bytes},
  };
  for (const auto &c : cases) {
    // The input is valid and the key buffer one byte too small, so this is an argument error and
    // not a format error; the read after it shows that the exact size is enough.
    const read_result small = read(c.which, c.in, c.key_bytes - 1);
    EXPECT_EQ(small.result, VORLAN_ERR_ARGUMENT) << name_of(c.which);
    EXPECT_TRUE(small.untouched) << name_of(c.which);
    const read_result exact = read(c.which, c.in, c.key_bytes);
    EXPECT_EQ(exact.result, VORLAN_OK) << name_of(c.which);
  }
  uint8_t key[1];
  size_t len = 0;
  int set = 0;
  const uint8_t *der = spki.data();
  EXPECT_EQ(vorlan_public_key_from_der(nullptr, 5, key, 1, &len, &set), VORLAN_ERR_ARGUMENT);
  // A null pointer with length zero is an empty input and so a format error, whereas the call
  // before it, null with a length of 5, is an argument error.
  EXPECT_EQ(vorlan_public_key_from_der(nullptr, 0, key, 1, &len, &set), VORLAN_ERR_FORMAT);
  EXPECT_EQ(vorlan_public_key_from_der(der, spki.size(), nullptr, 1, &len, &set), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(vorlan_secret_key_from_der(der, spki.size(), key, 1, nullptr, &set), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(vorlan_public_key_from_pem(nullptr, 5, key, 1, &len, &set), VORLAN_ERR_ARGUMENT);
  // The text is not PEM either, so the expected result shows that the missing output pointer is
  // noticed before the text is judged.
  EXPECT_EQ(vorlan_secret_key_from_pem("x", 1, key, 1, &len, nullptr), VORLAN_ERR_ARGUMENT);
}

// Gives each test above one run per entry of api_sets, named by set_tag.
INSTANTIATE_TEST_SUITE_P(Sets, KeyForms, ::testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
