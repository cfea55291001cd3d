// Standard base64 (RFC 4648, with padding): the text of the tool's key and
// signature files and the body of PEM. Branch-free and table-free on the
// bytes and characters themselves, since secret keys pass through it: a
// character's value comes from comparisons done as arithmetic, never from an
// index into a table the cache could tell about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlan::lib {

constexpr size_t base64_encoded_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes base64_encoded_size(in.size()) characters to out. out may be the
// same memory as in's end, as long as each group of 4 characters lands below
// the next 3 bytes still to be read (pem.hpp relies on this).
void base64_encode(std::span<const uint8_t> in, char *out);

// Decodes canonical base64: length a multiple of 4, padding only at the end,
// unused bits zero, nothing outside the alphabet. Returns the number of bytes
// written to out, or nullopt (out then holds no partial result worth reading,
// and the caller wipes it if the text was secret) if the text is not
// canonical or does not fit.
std::optional<size_t> base64_decode(std::string_view text, std::span<uint8_t> out);

// The same with line breaks, spaces and tabs anywhere skipped, as in PEM.
std::optional<size_t> base64_decode_lines(std::string_view text, std::span<uint8_t> out);

}  // namespace vorlan::lib
