/*
 * Decodes UTF-8 one code point at a time and finds the first thing a line of displayed text may
 * not hold. find_text_fault walks the text with decode_utf8 and puts each code point to
 * refused_code_point; text_fault_message words the fault it returns.
 */
#include "lib/text.hpp"

namespace vorlan::lib {

uint32_t decode_utf8(std::string_view text, size_t at, size_t &length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(at);
  length = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  uint32_t cp, min;
  if ((b0 & 0xE0) == 0xC0)
    n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    n = 4, cp = b0 & 0x07, min = 0x10000;
  else
    return invalid_code_point;
  // Checked before the loop reads continuation bytes, so a sequence cut off by the end of text
  // fails with length still 1.
  if (at + n > text.size()) return invalid_code_point;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return invalid_code_point;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF passes the bit checks but gives 0x2F, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid_code_point;
  length = n;
  return cp;
}

bool refused_code_point(uint32_t cp) {
  return cp == invalid_code_point || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

text_fault find_text_fault(std::string_view text) {
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode_utf8(text, at, n);
    // Tested first because refused_code_point is also true for invalid_code_point, which would
    // then be reported as the wrong kind.
    if (cp == invalid_code_point) return {text_fault::kind::not_utf8, at + 1};
    if (refused_code_point(cp)) return {text_fault::kind::refused, at + 1};
  }
  return {};
}

std::string text_fault_message(text_fault fault, std::string_view what) {
  const std::string at = std::to_string(fault.byte);
  if (fault.what == text_fault::kind::not_utf8) return std::string(what) + " is not UTF-8 text (byte " + at + ")";
  return std::string(what) + " must be one line of text without control characters (character at byte " + at + ")";
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace vorlan::lib
