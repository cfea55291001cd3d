// Standard base64 (RFC 4648, with padding): the text form of the payload of
// every key and signature file (keyfile.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlan::lib {

constexpr size_t base64_encoded_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes base64_encoded_size(in.size()) characters to out.
void base64_encode(std::span<const uint8_t> in, char *out);

// Decodes canonical base64: length a multiple of 4, padding only at the end,
// unused bits zero, nothing outside the alphabet. Returns the number of bytes
// written to out, or nullopt (out then holds no partial result worth reading)
// if the text is not canonical or does not fit.
std::optional<size_t> base64_decode(std::string_view text, std::span<uint8_t> out);

}  // namespace vorlan::lib
