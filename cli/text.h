// Text the tool writes into files or shows to people: comments must be UTF-8
// without control characters, so a signed comment reads the same everywhere
// and cannot rewrite the terminal it is shown on; JSON strings for scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/result.h"
#include "lib/text.hpp"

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

// text as one line of output that shows every byte: printable UTF-8 as it
// is; a backslash as \\, tab, line feed and carriage return as \t, \n and
// \r, and every other byte that check_text refuses as \xHH (exactly two
// lowercase hex digits). A file name can then neither start a line of its
// own nor rewrite the terminal, and two different names never show the same.
std::string escaped(std::string_view text);

// A JSON string literal (quotes included). Well-formed UTF-8 is kept; each
// byte B that is not is written as the lone surrogate U+DC00+B (\udc80 to
// \udcff), which no UTF-8 text holds, so a reader gets the bytes back by
// turning each of those code points into its low byte (Python's
// "surrogateescape").
std::string json_string(std::string_view text);

// Lowercase hexadecimal, two digits a byte.
using lib::to_hex;

}  // namespace vorlan::cli
