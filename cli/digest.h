// SHAKE256 of files, 64 bytes, in one streaming pass: what a prehashed
// signature and a checksum list record of a file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/files.h"
#include "cli/result.h"
#include "lib/statement.hpp"

namespace vorlan::cli {

inline constexpr size_t file_digest_bytes = lib::file_digest_bytes;
inline constexpr std::string_view file_digest_name = lib::file_digest_name;
using FileDigest = std::array<uint8_t, file_digest_bytes>;

// SHAKE256 fed in pieces.
class Shake256 {
 public:
  Shake256();
  ~Shake256();
  Shake256(const Shake256 &) = delete;
  Shake256 &operator=(const Shake256 &) = delete;
  void update(std::span<const uint8_t> bytes);
  FileDigest finish();

 private:
  void *ctx_;  // EVP_MD_CTX
};

// The digest of everything left in the stream.
Result<FileDigest> digest_stream(InputStream &in);

// The digest of a file ("-": standard input).
Result<FileDigest> digest_file(const std::string &path);

}  // namespace vorlan::cli
