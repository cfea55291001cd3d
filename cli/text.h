// Text the tool writes into files or shows to people: comments must be UTF-8
// without control characters, so a signed comment reads the same everywhere
// and cannot rewrite the terminal it is shown on; JSON strings for scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/result.h"

namespace vorlan::cli {

// Ok if text is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) without control characters (U+0000..U+001F, U+007F..U+009F),
// line or paragraph separators (U+2028, U+2029) or the bidirectional
// overrides and isolates (U+202A..U+202E, U+2066..U+2069), which could make it
// display as something else. The error names what and where.
Result<void> check_text(std::string_view text, std::string_view what);

// text with every byte check_text would refuse replaced by '?', for a file
// name put into a default comment.
std::string printable(std::string_view text);

// A JSON string literal (quotes included). Bytes that are not UTF-8 become
// U+FFFD, so the output is always valid JSON.
std::string json_string(std::string_view text);

// Lowercase hexadecimal, two digits a byte.
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace vorlan::cli
