/*
 * Checks text, or rewrites it for a comment, a line of output or JSON. The three rewriting
 * functions share one loop: decode_utf8 sets n to the bytes it took, and the loop moves on by n.
 * check_text leaves the whole scan to the library.
 */
#include "cli/text.h"

#include <cstdint>
#include <cstdio>

#include "lib/text.hpp"

namespace vorlan::cli {
namespace {

using lib::decode_utf8;
constexpr uint32_t invalid = lib::invalid_code_point;
bool refused(uint32_t cp) { return lib::refused_code_point(cp); }

}  // namespace

Result<void> check_text(std::string_view text, std::string_view what) {
  const lib::text_fault fault = lib::find_text_fault(text);
  if (!fault.ok()) return trouble(lib::text_fault_message(fault, what));
  return {};
}

std::string printable(std::string_view text) {
  std::string out;
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode_utf8(text, at, n);
    if (refused(cp))
      out += '?';
    else
      out.append(text.substr(at, n));
  }
  return out;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (size_t at = 0, n = 0; at < text.size(); at += n) {
    const uint32_t cp = decode_utf8(text, at, n);
    if (cp == '\\')
      out += "\\\\";
    else if (cp == '\t')
      out += "\\t";
    else if (cp == '\n')
      out += "\\n";
    else if (cp == '\r')
      out += "\\r";
    else if (!refused(cp))
      out.append(text.substr(at, n));
    else {
      // A refused character may be valid but several bytes long, and each byte is shown: U+202E
      // comes out as \xe2\x80\xae. The cast to uint8_t keeps a negative char from printing as
      // ffffffe2.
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
    const uint32_t cp = decode_utf8(text, at, n);
    if (cp == invalid) {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\u%04x", 0xDC00u + static_cast<uint8_t>(text[at]));
      out += esc;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
      // The code points that reach this branch are at most U+2029, so four hex digits are enough
      // and no surrogate pair is needed.
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
      out += esc;
    } else {
      out.append(text.substr(at, n));
    }
  }
  return out + "\"";
}

}  // namespace vorlan::cli
