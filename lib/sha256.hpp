// SHA-256 (FIPS 180-4), for the key id of the tool's files: the first 8 bytes
// of SHA-256 of the public key. Not for secrets (nothing here is wiped).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorlan::lib {

inline constexpr size_t sha256_bytes = 32;
using sha256_digest = std::array<uint8_t, sha256_bytes>;

// SHA-256 fed in any number of pieces.
class sha256 {
 public:
  sha256();
  void update(std::span<const uint8_t> bytes);
  sha256_digest finish();

 private:
  void compress(const uint8_t *block);
  uint32_t h_[8];
  uint8_t block_[64];
  size_t used_ = 0;     // bytes in block_
  uint64_t total_ = 0;  // bytes fed
};

sha256_digest sha256_of(std::span<const uint8_t> bytes);

}  // namespace vorlan::lib
