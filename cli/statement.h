// The statement a prehashed signature signs in place of the file: a short
// byte string naming what is signed and how, with every field of variable
// length preceded by its length, so two different (set, hash, digest,
// comment) never give the same bytes:
//
//   offset  bytes  field
//   0       17     context: "VORLAN-STATEMENT" and a zero byte
//   17      1      version: 1
//   18      1      length S of the set name
//   19      S      set name, "Vorlan-p-I" or "Vorlan-p-III"
//   19+S    1      length H of the hash name
//   20+S    H      hash name, "SHAKE256"
//   20+S+H  1      length D of the digest, 64
//   21+S+H  D      SHAKE256 of the file, 64 bytes
//   21+S+H+D 2     length T of the trusted comment, big-endian (at most 1024)
//   23+S+H+D T     trusted comment, UTF-8
//
// A whole-message signature signs a file's raw bytes, so the tool neither
// makes nor accepts one of a file that begins with the context: no such
// signature can pass for a prehashed one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cli/digest.h"
#include "cli/sets.h"

namespace vorlan::cli {

inline constexpr std::string_view statement_context{"VORLAN-STATEMENT\0", 17};
inline constexpr uint8_t statement_version = 1;

// The trusted comment must have passed check_trusted_comment (keyfile.h).
std::vector<uint8_t> make_statement(SetId set, const FileDigest &digest, std::string_view trusted_comment);

// Whether a message starts with the context (so it could be a statement).
bool looks_like_statement(std::span<const uint8_t> start);

}  // namespace vorlan::cli
