// The text files of the vorlan tool: public keys (.pub), secret keys (.sec)
// and signatures (.vsig; .sig from vorlan 0.1), read and written here for the
// tool and for the library's file calls alike:
//
//   vorlan <kind> <set> id <16 hex digits>[ encrypted | unencrypted | prehashed SHAKE256]
//   <base64 of the payload, 64 characters a line>
//   trusted comment: <text, signed; prehashed signatures only, always there>
//   comment: <free text, optional, not signed>
//
// kind is "public key", "secret key" or "signature"; "encrypted" or
// "unencrypted" is there for secret keys only. A signature marked prehashed
// signs the statement of statement.hpp; one without the mark signs the file's
// own bytes (the only kind the first version of the tool wrote). The payload
// is the scheme's own byte string (public key, detached signature, secret
// key), or for an encrypted secret key the tool's sealed form of it,
// sealed_extra_bytes longer (its layout and cryptography are the tool's). The
// id is the start of SHA-256 of the public key: it tells "another key" from
// "altered file", and is trusted for nothing else.
//
// Nothing here allocates but the message and hex helpers, which only the tool
// calls: the C API parses and writes in the caller's buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/base64.hpp"
#include "lib/sets.hpp"
#include "lib/statement.hpp"
#include "lib/text.hpp"

namespace vorlan::lib {

enum class file_kind : uint8_t { public_key, secret_key, signature };

inline constexpr size_t key_id_bytes = 8;

struct key_id {
  std::array<uint8_t, key_id_bytes> bytes{};
  bool operator==(const key_id &) const = default;
  std::string hex() const;
};

key_id key_id_of(std::span<const uint8_t> public_key);

struct file_header {
  file_kind kind = file_kind::public_key;
  set_id set = set_id::p3;
  key_id id;
  bool encrypted = false;  // secret keys only
  bool prehashed = false;  // signatures only
};

inline constexpr size_t max_comment_bytes = VORLAN_TRUSTED_COMMENT_MAX_BYTES;
static_assert(max_comment_bytes == max_trusted_comment_bytes, "a trusted comment is signed whole");
inline constexpr size_t base64_line_chars = 64;
// The sealed form of a secret key: 64 bytes of parameters, salt, nonce and
// check value before the encrypted key, a 16-byte tag after it.
inline constexpr size_t sealed_extra_bytes = 64 + 16;

// Size of the payload a file with this header carries.
constexpr size_t payload_bytes(const file_header &h) {
  const set_info &s = set_info_of(h.set);
  switch (h.kind) {
    case file_kind::public_key: return s.public_key_bytes;
    case file_kind::secret_key: return s.secret_key_bytes + (h.encrypted ? sealed_extra_bytes : 0);
    case file_kind::signature: break;
  }
  return s.signature_bytes;
}
// The largest payload of any file: a Vorlan-p-III public key.
inline constexpr size_t max_payload_bytes = VORLAN_P3_PUBLICKEY_BYTES;
static_assert(payload_bytes({file_kind::secret_key, set_id::p3, {}, true, false}) <= max_payload_bytes);

// The first line, without its line end: at most max_header_line_bytes.
inline constexpr size_t max_header_line_bytes = 80;
size_t write_header_line(const file_header &h, char *out);
std::string header_line(const file_header &h);

// "a Vorlan-p-III public key", "an encrypted Vorlan-p-I secret key"; no set
// leaves it out: "a signature".
std::string describe(file_kind kind, std::optional<set_id> set, bool encrypted = false);

// Why a text is not a file of the tool, or a comment not one it can hold.
enum class file_fault : uint8_t {
  none,
  empty,
  not_vorlan,
  unknown_kind,
  unknown_set,
  no_key_id,
  no_encryption_word,
  unknown_hash,
  extra_words,
  text_after_comment,
  two_trusted_comments,
  base64_after_trusted_comment,
  comment_too_long,
  comment_control,  // the rule on reading: no ASCII control character
  comment_text,     // the rule on writing: text (text.hpp)
  trusted_comment_too_long,
  trusted_comment_text,
  trusted_comment_space,
  truncated,
  too_long,
  no_trusted_comment,
  unexpected_trusted_comment,
  damaged,
  altered_id,
};

struct file_error {
  file_fault fault = file_fault::none;
  text_fault text;               // comment_text, trusted_comment_text
  size_t found = 0, wanted = 0;  // base64 characters: truncated, too_long
  file_header header;            // truncated, too_long
  bool ok() const { return fault == file_fault::none; }
};

// The tool's one line for the error: "truncated: 12 base64 characters where
// a Vorlan-p-I public key has 19840".
std::string message(const file_error &e);

// The rules for comments a file is written with: one line of text
// (text.hpp) of at most max_comment_bytes; a trusted comment, which is
// signed, also without a space at either end, which reading would not keep.
file_error check_comment(std::string_view comment);
file_error check_trusted_comment(std::string_view comment);

// A file's text, parsed: views into the text, which must outlive it.
struct parsed_file {
  file_header header;
  std::string_view base64_lines;  // from the first line of the payload to the end of its last
  std::optional<std::string_view> comment;
  std::optional<std::string_view> trusted_comment;  // exactly for prehashed signatures
};

// Reads the text of a file. Tolerates what copy and paste does: CR LF line
// ends, blank lines, spaces around lines, any line width. The payload is
// checked for its length here and decoded by decode_payload.
file_error parse_file(std::string_view text, parsed_file &out);

// Writes the payload_bytes(file.header) bytes of the payload to out (which
// must hold them) and checks that a public key has the id of its header:
// damaged or altered_id, out then holding nothing to use.
file_error decode_payload(const parsed_file &file, std::span<uint8_t> out);

// The size of a file's text, and the text itself written to out (exactly that
// many bytes). The comments must have passed their checks; a trusted comment
// is for prehashed signatures.
size_t file_text_bytes(const file_header &h, std::optional<std::string_view> comment,
                       std::optional<std::string_view> trusted_comment);
void write_file(const file_header &h, std::span<const uint8_t> payload, std::optional<std::string_view> comment,
                std::optional<std::string_view> trusted_comment, char *out);

// The most a file of this kind and set can take, with the longest comments.
constexpr size_t max_file_text_bytes(file_kind kind, set_id set) {
  const file_header h{kind, set, {}, false, kind == file_kind::signature};
  const std::string_view set_name = set_info_of(set).name;
  const size_t head =
      std::string_view("vorlan ").size() +
      (kind == file_kind::signature ? std::string_view("signature").size() : std::string_view("public key").size()) +
      1 + set_name.size() + std::string_view(" id ").size() + 2 * key_id_bytes +
      (kind == file_kind::signature ? std::string_view(" prehashed SHAKE256").size() : 0) + 1;
  const size_t chars = base64_encoded_size(payload_bytes(h));
  const size_t lines = (chars + base64_line_chars - 1) / base64_line_chars;
  const size_t comments =
      std::string_view("comment: ").size() + max_comment_bytes + 1 +
      (kind == file_kind::signature ? std::string_view("trusted comment: ").size() + max_comment_bytes + 1 : 0);
  return head + chars + lines + comments;
}

}  // namespace vorlan::lib
