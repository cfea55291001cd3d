#include "lib/base64.hpp"

namespace vorlan::lib {
namespace {

// 0..63 to its character: 'A' plus an offset that steps at 26, 52, 62 and
// 63, each step a mask made from the sign of a difference (C++20 shifts
// negative values arithmetically).
constexpr char encode_digit(int v) {
  int offset = 'A';
  offset += ((25 - v) >> 8) & ('a' - 26 - 'A');
  offset -= ((51 - v) >> 8) & (('a' - 26) - ('0' - 52));
  offset -= ((61 - v) >> 8) & (('0' - 52) - ('+' - 62));
  offset += ((62 - v) >> 8) & (('/' - 63) - ('+' - 62));
  return static_cast<char>(v + offset);
}

// A character's value, or -1 outside the alphabet: each range adds its value
// plus one under a mask that is all ones only inside the range.
constexpr int decode_digit(char ch) {
  const int c = static_cast<uint8_t>(ch);
  int v = -1;
  v += (((('A' - 1) - c) & (c - ('Z' + 1))) >> 8) & (c - 'A' + 1);
  v += (((('a' - 1) - c) & (c - ('z' + 1))) >> 8) & (c - 'a' + 26 + 1);
  v += (((('0' - 1) - c) & (c - ('9' + 1))) >> 8) & (c - '0' + 52 + 1);
  v += (((('+' - 1) - c) & (c - ('+' + 1))) >> 8) & (62 + 1);
  v += (((('/' - 1) - c) & (c - ('/' + 1))) >> 8) & (63 + 1);
  return v;
}

constexpr bool alphabet_round_trips() {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    if (encode_digit(i) != alphabet[i] || decode_digit(alphabet[i]) != i) return false;
  for (int c = 0; c < 256; ++c) {
    bool in = false;
    for (int i = 0; i < 64; ++i) in = in || static_cast<uint8_t>(alphabet[i]) == c;
    if (!in && decode_digit(static_cast<char>(c)) != -1) return false;
  }
  return true;
}
static_assert(alphabet_round_trips());

// Skipped between characters by the line-tolerant decoder. No alphabet
// character is one of these, so the test's outcome never depends on a byte
// of the data.
constexpr bool is_space(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// The characters of text that carry data, in order, with spaces skipped or not.
class digits {
 public:
  digits(std::string_view text, bool skip_space) : text_(text), skip_(skip_space) {}
  // The number of characters and the last two of them.
  size_t count(char &last, char &before_last) const {
    size_t n = 0;
    last = before_last = 0;
    for (char c : text_) {
      if (skip_ && is_space(c)) continue;
      before_last = last;
      last = c;
      ++n;
    }
    return n;
  }
  char next() {
    while (skip_ && is_space(text_[at_])) ++at_;
    return text_[at_++];
  }

 private:
  std::string_view text_;
  bool skip_;
  size_t at_ = 0;
};

std::optional<size_t> decode(std::string_view text, std::span<uint8_t> out, bool skip_space) {
  digits in(text, skip_space);
  char last = 0, before_last = 0;
  const size_t chars = in.count(last, before_last);
  if (chars % 4 != 0) return std::nullopt;
  // The padding is at most the last two characters; its amount follows from
  // the length of what is encoded, which is no secret.
  const size_t pad = last != '=' ? 0 : before_last == '=' ? 2 : 1;
  const size_t bytes = chars / 4 * 3 - pad;
  if (bytes > out.size()) return std::nullopt;

  int invalid = 0;  // the sign bit of any digit's -1, gathered without a branch
  size_t o = 0;
  for (size_t i = 0; i < chars; i += 4) {
    const bool final_group = i + 4 == chars;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = in.next();
      const int d = final_group && j >= 4 - pad ? 0 : decode_digit(c);
      invalid |= d;
      v = v << 6 | static_cast<uint32_t>(d & 63);
    }
    // Bits that padding leaves unused must be zero: one text per byte string.
    if (final_group && ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff)))) return std::nullopt;
    const size_t n = final_group ? 3 - pad : 3;
    for (size_t j = 0; j < n; ++j) out[o++] = static_cast<uint8_t>(v >> (16 - 8 * j));
  }
  if (invalid < 0) return std::nullopt;
  return bytes;
}

}  // namespace

void base64_encode(std::span<const uint8_t> in, char *out) {
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    *out++ = encode_digit(static_cast<int>(v >> 18));
    *out++ = encode_digit(static_cast<int>((v >> 12) & 63));
    *out++ = encode_digit(static_cast<int>((v >> 6) & 63));
    *out++ = encode_digit(static_cast<int>(v & 63));
  }
  const size_t rest = in.size() - i;
  if (rest == 0) return;
  const uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
  *out++ = encode_digit(static_cast<int>(v >> 18));
  *out++ = encode_digit(static_cast<int>((v >> 12) & 63));
  *out++ = rest == 2 ? encode_digit(static_cast<int>((v >> 6) & 63)) : '=';
  *out++ = '=';
}

std::optional<size_t> base64_decode(std::string_view text, std::span<uint8_t> out) { return decode(text, out, false); }

std::optional<size_t> base64_decode_lines(std::string_view text, std::span<uint8_t> out) {
  return decode(text, out, true);
}

}  // namespace vorlan::lib
