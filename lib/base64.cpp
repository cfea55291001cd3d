#include "lib/base64.hpp"

#include <array>

namespace vorlan::lib {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t invalid = -1;

constexpr std::array<int8_t, 256> make_reverse() {
  std::array<int8_t, 256> r{};
  for (auto &v : r) v = invalid;
  for (int i = 0; i < 64; ++i) r[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return r;
}
constexpr std::array<int8_t, 256> reverse = make_reverse();
static_assert(reverse['A'] == 0 && reverse['/'] == 63 && reverse['='] == invalid);

}  // namespace

void base64_encode(std::span<const uint8_t> in, char *out) {
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    *out++ = alphabet[(v >> 6) & 63];
    *out++ = alphabet[v & 63];
  }
  const size_t rest = in.size() - i;
  if (rest == 0) return;
  const uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
  *out++ = alphabet[v >> 18];
  *out++ = alphabet[(v >> 12) & 63];
  *out++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
  *out++ = '=';
}

std::optional<size_t> base64_decode(std::string_view text, std::span<uint8_t> out) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  const size_t bytes = text.size() / 4 * 3 - pad;
  if (bytes > out.size()) return std::nullopt;

  size_t o = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      const bool padding = last && j >= 4 - pad;
      const int8_t d = padding ? 0 : reverse[static_cast<uint8_t>(text[i + j])];
      if (d == invalid) return std::nullopt;
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // Bits that padding leaves unused must be zero: one text per byte string.
    if (last && ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff)))) return std::nullopt;
    const size_t n = last ? 3 - pad : 3;
    for (size_t j = 0; j < n; ++j) out[o++] = static_cast<uint8_t>(v >> (16 - 8 * j));
  }
  return bytes;
}

}  // namespace vorlan::lib
