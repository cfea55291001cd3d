// The statement a prehashed file signature signs in place of the file: a
// short byte string naming what is signed and how, with every field of
// variable length preceded by its length, so two different (set, hash,
// digest, comment) never give the same bytes:
//
//   offset   bytes  field
//   0        17     context: "VORLAN-STATEMENT" and a zero byte
//   17       1      version: 1
//   18       1      length S of the set name
//   19       S      set name, "Vorlan-p-I" or "Vorlan-p-III"
//   19+S     1      length H of the hash name
//   20+S     H      hash name, "SHAKE256"
//   20+S+H   1      length D of the digest, 64
//   21+S+H   D      SHAKE256 of the file, 64 bytes
//   21+S+H+D 2      length T of the trusted comment, big-endian (at most 1024)
//   23+S+H+D T      trusted comment
//
// The library's plain signing calls refuse a message that begins with the
// context, so no signature they make can pass for a file signature; only the
// statement calls sign a statement. Header-only: the tool's verifier, which
// does not link the scheme, builds the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "vorlan/vorlan.h"

namespace vorlan::lib {

inline constexpr std::string_view statement_context{VORLAN_STATEMENT_CONTEXT, VORLAN_STATEMENT_CONTEXT_BYTES};
static_assert(statement_context.size() == 17 && statement_context.back() == '\0');
inline constexpr uint8_t statement_version = 1;
inline constexpr std::string_view file_digest_name = "SHAKE256";
inline constexpr size_t file_digest_bytes = VORLAN_FILE_DIGEST_BYTES;
inline constexpr size_t max_trusted_comment_bytes = VORLAN_TRUSTED_COMMENT_MAX_BYTES;
inline constexpr size_t max_set_name_bytes = 12;  // "Vorlan-p-III"
inline constexpr size_t max_statement_bytes = statement_context.size() + 1 + 1 + max_set_name_bytes + 1 +
                                              file_digest_name.size() + 1 + file_digest_bytes + 2 +
                                              max_trusted_comment_bytes;

// The context as bytes, for the signing calls that refuse it.
inline std::span<const uint8_t> statement_context_bytes() {
  return {reinterpret_cast<const uint8_t *>(statement_context.data()), statement_context.size()};
}

// Writes the statement to out (max_statement_bytes at least) and returns its
// length. set_name has at most max_set_name_bytes, comment at most
// max_trusted_comment_bytes: the caller has checked both.
inline size_t write_statement(uint8_t *out, std::string_view set_name, const uint8_t digest[VORLAN_FILE_DIGEST_BYTES],
                              std::string_view comment) {
  size_t at = 0;
  const auto put = [&](const void *bytes, size_t n) {
    if (n != 0) std::memcpy(out + at, bytes, n);
    at += n;
  };
  const auto put_byte = [&](size_t v) { out[at++] = static_cast<uint8_t>(v); };
  put(statement_context.data(), statement_context.size());
  put_byte(statement_version);
  put_byte(set_name.size());
  put(set_name.data(), set_name.size());
  put_byte(file_digest_name.size());
  put(file_digest_name.data(), file_digest_name.size());
  put_byte(file_digest_bytes);
  put(digest, file_digest_bytes);
  put_byte(comment.size() >> 8);
  put_byte(comment.size() & 0xFF);
  put(comment.data(), comment.size());
  return at;
}

// Whether a message starts with the context (so it could be a statement).
inline bool looks_like_statement(std::span<const uint8_t> start) {
  return start.size() >= statement_context.size() &&
         std::memcmp(start.data(), statement_context.data(), statement_context.size()) == 0;
}

}  // namespace vorlan::lib
