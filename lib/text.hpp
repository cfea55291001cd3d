// Text the tool's files carry (comments, trusted comments) and show: UTF-8
// without control characters, so a signed comment reads the same everywhere
// and cannot rewrite the terminal it is shown on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlan::lib {

inline constexpr uint32_t invalid_code_point = 0xFFFFFFFF;

// The code point at text[at] and its length in bytes; invalid_code_point and
// length 1 if the bytes there are not well-formed UTF-8 (overlong forms,
// surrogates and anything above U+10FFFF included).
uint32_t decode_utf8(std::string_view text, size_t at, size_t &length);

// Whether text may not hold the code point: an invalid one, the control
// characters (U+0000..U+001F, U+007F..U+009F), the line and paragraph
// separators (U+2028, U+2029) and the bidirectional overrides and isolates
// (U+202A..U+202E, U+2066..U+2069), which could make it display as something
// else.
bool refused_code_point(uint32_t cp);

// The first byte of text that breaks the rule above, if any.
struct text_fault {
  enum class kind : uint8_t { none, not_utf8, refused };
  kind what = kind::none;
  size_t byte = 0;  // counted from 1
  bool ok() const { return what == kind::none; }
};
text_fault find_text_fault(std::string_view text);

// Lowercase hexadecimal, two digits a byte.
std::string to_hex(std::span<const uint8_t> bytes);

// "<what> is not UTF-8 text (byte N)" and the like; for a fault that is not none.
std::string text_fault_message(text_fault fault, std::string_view what);

}  // namespace vorlan::lib
