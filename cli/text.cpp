#include "cli/text.h"

#include <cstdint>
#include <cstdio>

namespace vorlan::cli {
namespace {

constexpr uint32_t invalid = 0xFFFFFFFF;

// The code point at text[at] and its length in bytes; invalid and length 1 if
// the bytes there are not well-formed UTF-8.
uint32_t decode(std::string_view text, size_t at, size_t &length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(at);
  length = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  uint32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
  else return invalid;
  if (at + n > text.size()) return invalid;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return invalid;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  length = n;
  return cp;
}

bool refused(uint32_t cp) {
  return cp == invalid || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

Result<void> check_text(std::string_view text, std::string_view what) {
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode(text, at, n);
    if (cp == invalid)
      return trouble(std::string(what) + " is not UTF-8 text (byte " + std::to_string(at + 1) + ")");
    if (refused(cp))
      return trouble(std::string(what) + " must be one line of text without control characters (character at byte " +
                     std::to_string(at + 1) + ")");
  }
  return {};
}

std::string printable(std::string_view text) {
  std::string out;
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode(text, at, n);
    if (refused(cp)) out += '?';
    else out.append(text.substr(at, n));
  }
  return out;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode(text, at, n);
    if (cp == '\\') out += "\\\\";
    else if (cp == '\t') out += "\\t";
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (!refused(cp)) out.append(text.substr(at, n));
    else {
      for (size_t i = at; i < at + n; ++i) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(text[i])));
        out += esc;
      }
    }
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode(text, at, n);
    if (cp == invalid) {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\u%04x", 0xDC00u + static_cast<uint8_t>(text[at]));
      out += esc;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
      out += esc;
    } else {
      out.append(text.substr(at, n));
    }
  }
  return out + "\"";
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

}  // namespace vorlan::cli
