// The tool's key and signature files, in the library's format
// (lib/keyfile.hpp, which describes it): here with the tool's errors, its
// secret buffers and the check of an encrypted key's sealing parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/result.h"
#include "cli/secret.h"
#include "cli/sets.h"
#include "lib/keyfile.hpp"

namespace vorlan::cli {

using Kind = lib::file_kind;
using KeyId = lib::key_id;
using Header = lib::file_header;
using lib::base64_line_chars;
using lib::describe;
using lib::header_line;
using lib::key_id_bytes;
using lib::key_id_of;
using lib::max_comment_bytes;
using lib::payload_bytes;

// FILE + this is where sign puts FILE's signature: an extension of the tool's
// own, so no other tool's signature is ever taken for one or replaced.
inline constexpr std::string_view signature_extension = ".vsig";
// Where the tool's first signatures went; verify still looks there.
inline constexpr std::string_view old_signature_extension = ".sig";

// A comment to write must be one line of text (check_text of text.h), at most
// max_comment_bytes.
Result<void> check_comment(std::string_view comment);
// A trusted comment as well, and without a space at either end, which the
// reading of the file would not keep.
Result<void> check_trusted_comment(std::string_view comment);

// The whole file text. The comments must have passed their checks; a
// trusted comment is for prehashed signatures.
SecretBytes format_keyfile(const Header &h, std::span<const uint8_t> payload, const std::optional<std::string> &comment,
                           const std::optional<std::string> &trusted_comment = std::nullopt);

struct KeyFile {
  Header header;
  SecretBytes payload;  // payload_bytes(header) bytes
  std::optional<std::string> comment;
  std::optional<std::string> trusted_comment;  // exactly for prehashed signatures
};

// Reads the text of a file (lib::parse_file), and checks an encrypted secret
// key's parameters.
Result<KeyFile> parse_keyfile(std::string_view text);

// Fails with "this is X, expected Y" unless the file is of this kind (and set,
// when given).
Result<void> expect_kind(const KeyFile &file, Kind kind, std::optional<SetId> set);

}  // namespace vorlan::cli
