// The digest a prehashed file signature records of its file: SHAKE256 with
// VORLAN_FILE_DIGEST_BYTES (64) bytes of output, fed in pieces, so a file of
// any size is read once in bounded memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lib/statement.hpp"
#include "sha3/fips202.h"

namespace vorlan::lib {

using file_digest = std::array<uint8_t, file_digest_bytes>;

class file_digester {
 public:
  void update(std::span<const uint8_t> bytes) {
    keccak_absorb_more(stream_, SHAKE256_RATE, bytes.data(), bytes.size());
  }
  file_digest finish() {
    keccak_absorb_end(stream_, SHAKE256_RATE, 0x1F);
    file_digest d;
    shake_stream_squeeze(d.data(), d.size(), stream_, SHAKE256_RATE);
    return d;
  }

 private:
  keccak_stream stream_{};
};

}  // namespace vorlan::lib
