// The cSHAKE prefix block of an empty function name and a two-byte
// customisation string, for the portable sponge units.
#pragma once

#include <cstdint>

namespace vorlan::keccak {

// Lane 0 of bytepad(encode_string("") || encode_string(S), r) with S =
// (custom & 0xFF, custom >> 8): the bytes 01 r 01 00 01 10 S, little-endian;
// every other lane of the block is zero.
constexpr uint64_t cshake_prefix_lane(unsigned r, uint16_t custom) {
  return uint64_t{0x01} | uint64_t{r & 0xFF} << 8 | uint64_t{0x01} << 16 | uint64_t{0x01} << 32 | uint64_t{0x10} << 40 |
         uint64_t{custom} << 48;
}

static_assert(cshake_prefix_lane(168, 0x0201) == 0x0201100100010000ull + 0xA801);

}  // namespace vorlan::keccak
