// PEM (RFC 7468) as OpenSSL writes keys: "-----BEGIN LABEL-----", the DER in
// base64 in lines of 64 characters, "-----END LABEL-----", each line ended
// by a line feed. Reading is strict about the frame and lenient about what
// copying and pasting does to the text inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/base64.hpp"

namespace vorlan::lib::pem {

inline constexpr size_t line_chars = 64;
inline constexpr std::string_view public_key_label = "PUBLIC KEY";
inline constexpr std::string_view private_key_label = "PRIVATE KEY";

constexpr size_t begin_size(std::string_view label) { return 11 + label.size() + 5 + 1; }  // "-----BEGIN " L "-----\n"
constexpr size_t end_size(std::string_view label) { return 9 + label.size() + 5 + 1; }     // "-----END " L "-----\n"
constexpr size_t body_size(size_t der_bytes) {
  const size_t chars = base64_encoded_size(der_bytes);
  return chars + (chars + line_chars - 1) / line_chars;
}
// The characters write() writes, without a terminating zero.
constexpr size_t text_size(std::string_view label, size_t der_bytes) {
  return begin_size(label) + body_size(der_bytes) + end_size(label);
}

// Writes text_size(label, der.size()) characters to out, which must hold
// them (else nothing is written and the result is 0). der may lie at the end
// of out's first text_size characters: the text is written front to back and
// never reaches a byte of der not yet read, so a secret's DER can be turned
// into PEM in the one buffer, leaving no copy behind.
size_t write(std::string_view label, std::span<const uint8_t> der, std::span<char> out);

// The DER of the one block of text with this label: optional white space,
// the BEGIN line, base64 whose lines may have any width, CR LF line ends and
// spaces around them, the END line, optional white space. Nothing else may
// come before or after (neither other text nor a second block), and headers
// (the legacy "Proc-Type: 4,ENCRYPTED") are refused. The bytes written to
// out on failure are no result; a caller reading a secret wipes out.
std::optional<size_t> read(std::string_view text, std::string_view label, std::span<uint8_t> out);

}  // namespace vorlan::lib::pem
