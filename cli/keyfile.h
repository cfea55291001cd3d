// The text form of public keys, secret keys and signatures:
//
//   vorlan <kind> <set> id <16 hex digits>[ encrypted | unencrypted]
//   <base64 of the payload, 64 characters a line>
//   comment: <free text, optional, not signed>
//
// kind is "public key", "secret key" or "signature"; the last word is there
// for secret keys only. The payload is the scheme's own byte string (public
// key, detached signature, secret key), or for an encrypted secret key the
// sealed form of keyseal.h. The id is the start of SHA-256 of the public key:
// it lets verify tell "another key" from "altered file", and is not trusted
// for anything else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/result.h"
#include "cli/secret.h"
#include "cli/sets.h"

namespace vorlan::cli {

enum class Kind { public_key, secret_key, signature };

inline constexpr size_t key_id_bytes = 8;
inline constexpr size_t max_comment_bytes = 1024;
inline constexpr size_t base64_line_chars = 64;

struct KeyId {
  std::array<uint8_t, key_id_bytes> bytes{};
  bool operator==(const KeyId &) const = default;
  std::string hex() const;
};

KeyId key_id_of(std::span<const uint8_t> public_key);

struct Header {
  Kind kind = Kind::public_key;
  SetId set = default_set;
  KeyId id;
  bool encrypted = false;  // secret keys only
};

// The first line, without its newline.
std::string header_line(const Header &h);

// "a Vorlan-p-III public key", "an encrypted Vorlan-p-I secret key"; a null set
// leaves it out: "a signature".
std::string describe(Kind kind, std::optional<SetId> set, bool encrypted = false);

// Size of the payload a file with this header carries.
size_t payload_bytes(const Header &h);

// A comment must fit on one line: no control characters, at most
// max_comment_bytes.
Result<void> check_comment(std::string_view comment);

// The whole file text. The comment must have passed check_comment.
SecretBytes format_keyfile(const Header &h, std::span<const uint8_t> payload,
                           const std::optional<std::string> &comment);

struct KeyFile {
  Header header;
  SecretBytes payload;  // payload_bytes(header) bytes
  std::optional<std::string> comment;
};

// Reads the text of a file. Tolerates what copy and paste does: CR LF line
// ends, blank lines, spaces around lines, any line width.
Result<KeyFile> parse_keyfile(std::string_view text);

// Fails with "this is X, expected Y" unless the file is of this kind (and set,
// when given).
Result<void> expect_kind(const KeyFile &file, Kind kind, std::optional<SetId> set);

}  // namespace vorlan::cli
