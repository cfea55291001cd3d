// The text form of public keys, secret keys and signatures:
//
//   vorlan <kind> <set> id <16 hex digits>[ encrypted | unencrypted | prehashed SHAKE256]
//   <base64 of the payload, 64 characters a line>
//   trusted comment: <text, signed; prehashed signatures only, always there>
//   comment: <free text, optional, not signed>
//
// kind is "public key", "secret key" or "signature"; "encrypted" or
// "unencrypted" is there for secret keys only. A signature marked prehashed
// signs the statement of statement.h; one without the mark signs the file's
// own bytes (the only kind the first version of the tool wrote). The payload is the scheme's own byte string (public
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
#include "lib/statement.hpp"

namespace vorlan::cli {

enum class Kind { public_key, secret_key, signature };

inline constexpr size_t key_id_bytes = 8;
inline constexpr size_t max_comment_bytes = 1024;
static_assert(max_comment_bytes == lib::max_trusted_comment_bytes, "a trusted comment is signed whole");
inline constexpr size_t base64_line_chars = 64;

// FILE + this is where sign puts FILE's signature: an extension of the tool's
// own, so no other tool's signature is ever taken for one or replaced.
inline constexpr std::string_view signature_extension = ".vsig";
// Where vorlan 0.1 put them; verify still looks there.
inline constexpr std::string_view old_signature_extension = ".sig";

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
  bool prehashed = false;  // signatures only
};

// The first line, without its newline.
std::string header_line(const Header &h);

// "a Vorlan-p-III public key", "an encrypted Vorlan-p-I secret key"; a null set
// leaves it out: "a signature".
std::string describe(Kind kind, std::optional<SetId> set, bool encrypted = false);

// Size of the payload a file with this header carries.
size_t payload_bytes(const Header &h);

// A comment to write must be one line of text (check_text of text.h), at most
// max_comment_bytes.
Result<void> check_comment(std::string_view comment);
// A trusted comment as well, and without a space at either end, which the
// reading of the file would not keep.
Result<void> check_trusted_comment(std::string_view comment);

// The whole file text. The comments must have passed their checks; a
// trusted comment is for prehashed signatures.
SecretBytes format_keyfile(const Header &h, std::span<const uint8_t> payload,
                           const std::optional<std::string> &comment,
                           const std::optional<std::string> &trusted_comment = std::nullopt);

struct KeyFile {
  Header header;
  SecretBytes payload;  // payload_bytes(header) bytes
  std::optional<std::string> comment;
  std::optional<std::string> trusted_comment;  // exactly for prehashed signatures
};

// Reads the text of a file. Tolerates what copy and paste does: CR LF line
// ends, blank lines, spaces around lines, any line width.
Result<KeyFile> parse_keyfile(std::string_view text);

// Fails with "this is X, expected Y" unless the file is of this kind (and set,
// when given).
Result<void> expect_kind(const KeyFile &file, Kind kind, std::optional<SetId> set);

}  // namespace vorlan::cli
