// Byte strings for the tests: hex decoding and encoding, concatenation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::test {

using bytes = std::vector<uint8_t>;

// The bytes of an even run of hex digits, either case; "-" (an empty field in
// the vector files) and anything that is not whole hex give no bytes.
inline bytes from_hex(const std::string &h) {
  bytes b;
  if (h == "-") return b;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (h.size() % 2 != 0) return {};
  for (size_t i = 0; i < h.size(); i += 2) {
    int hi = nib(h[i]), lo = nib(h[i + 1]);
    if (hi < 0 || lo < 0) return {};
    b.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return b;
}

// Upper-case hex, as the response files write it.
inline std::string to_hex(const uint8_t *p, size_t n) {
  static const char *d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}
inline std::string to_hex(const bytes &b) { return to_hex(b.data(), b.size()); }

inline bytes concat(const bytes &a, const bytes &b) {
  bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

}  // namespace vorlan::test
