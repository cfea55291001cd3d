// The parts of the library's file formats on their own: base64, SHA-256 (the
// key id) and the SHAKE256 file digest fed in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base64.hpp"
#include "lib/file_digest.hpp"
#include "lib/sha256.hpp"
#include "lib/text.hpp"
#include "sha3/fips202.h"

namespace vorlan::lib {
namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string encode(std::span<const uint8_t> in) {
  std::string out(base64_encoded_size(in.size()), '?');
  base64_encode(in, out.data());
  return out;
}

// --- base64 --------------------------------------------------------------------

TEST(Base64, KnownVectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto &[plain, text] : vectors) {
    const std::vector<uint8_t> in = bytes_of(plain);
    EXPECT_EQ(encode(in), text);
    std::vector<uint8_t> out(plain.size());
    EXPECT_EQ(base64_decode(text, out), plain.size()) << text;
    EXPECT_EQ(out, in) << text;
  }
}

TEST(Base64, RejectsAnythingNotCanonical) {
  const char *bad[] = {
      "Zg=",       // length not a multiple of 4
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Zg==Zg==",  // padding before the end
      "Z===",      // three padding characters
      "====",      // nothing but padding
      "Zm 9",      // space inside
      "Zm9v\n",    // line end inside
      "Zm-_",      // URL alphabet
      "Zm9\x80",   // a byte outside ASCII
  };
  for (const char *text : bad) {
    std::vector<uint8_t> out(16);
    EXPECT_FALSE(base64_decode(text, out)) << text;
  }
  std::vector<uint8_t> small(2);
  EXPECT_FALSE(base64_decode("Zm9v", small)) << "does not fit";
}

// --- SHA-256 -----------------------------------------------------------------

std::string sha256_hex_in_pieces(std::string_view message, size_t piece) {
  sha256 h;
  for (size_t at = 0; at < message.size(); at += piece) {
    const std::string_view part = message.substr(at, piece);
    h.update({reinterpret_cast<const uint8_t *>(part.data()), part.size()});
  }
  return to_hex(h.finish());
}

// The published test vectors of FIPS 180-4 (the examples of the Cryptographic
// Standards and Guidelines), each also fed in pieces that cross the 64-byte
// blocks unevenly.
TEST(Sha256, StandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &[message, digest] : vectors) {
    EXPECT_EQ(to_hex(sha256_of(bytes_of(message))), digest) << message.size();
    for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 1000})
      EXPECT_EQ(sha256_hex_in_pieces(message, piece), digest) << message.size() << " in pieces of " << piece;
  }
}

// Lengths at the edges of the padding: 55 bytes still take one block, 56 need
// two. Each length's digest differs from its neighbours' and the one-shot
// and byte-by-byte digests agree.
TEST(Sha256, PaddingEdges) {
  std::string previous;
  for (size_t n = 50; n <= 130; ++n) {
    const std::string message(n, 'x');
    const std::string d = to_hex(sha256_of(bytes_of(message)));
    EXPECT_EQ(sha256_hex_in_pieces(message, 1), d) << n;
    EXPECT_NE(d, previous) << n;
    previous = d;
  }
}

// --- the file digest ------------------------------------------------------------

// SHAKE256 of 64 bytes whatever the pieces: the one-shot SHAKE256 of sha3/.
TEST(FileDigest, PiecesGiveTheOneShotDigest) {
  std::vector<uint8_t> message(5000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t len : {size_t{0}, size_t{1}, size_t{135}, size_t{136}, size_t{137}, size_t{5000}}) {
    file_digest want;
    shake256(want.data(), want.size(), message.data(), len);
    for (size_t piece : {1, 100, 136, 4096}) {
      file_digester h;
      for (size_t at = 0; at < len; at += piece) h.update({message.data() + at, std::min(piece, len - at)});
      EXPECT_EQ(h.finish(), want) << len << " in pieces of " << piece;
    }
  }
  // The digest of the empty file, as a known value.
  EXPECT_EQ(to_hex(file_digester().finish()),
            "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
            "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be");
}

}  // namespace
}  // namespace vorlan::lib
