/*
 * Turns keys and signatures into their text form and back. Writing joins the header line, the
 * wrapped base64 and the comments; reading splits the text into lines, parses the first non-blank
 * one as the header and collects the base64 until the end. Only then does the header tell how long
 * the payload must be, so decoding and the checks on content come last. Both directions share the
 * same word constants, so a changed word changes what can be read as well as what is written.
 */
#include "cli/keyfile.h"

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

#include "cli/base64.h"
#include "cli/digest.h"
#include "cli/keyseal.h"
#include "cli/text.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view magic = "vorlan";
constexpr std::string_view comment_prefix = "comment:";
constexpr std::string_view trusted_prefix = "trusted comment:";
constexpr std::string_view prehashed_word = "prehashed";

// The switch has no default, so a compiler can warn when a new Kind is not handled; the return
// behind it covers the signature case.
std::string_view kind_words(Kind kind) {
  switch (kind) {
    case Kind::public_key: return "public key";
    case Kind::secret_key: return "secret key";
    case Kind::signature: break;
  }
  return "signature";
}

// Newline is left out because parse_keyfile has already split the text there; the carriage return
// is what CR LF line ends leave behind.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The words are views into s, so the text behind it must outlive them. Runs of spaces yield no
// empty words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    if (s.empty()) return out;
    size_t end = 0;
    while (end < s.size() && !is_space(s[end])) ++end;
    out.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
}

// Accepts exactly 16 characters and lowercase digits only, matching what KeyId::hex writes back
// into a header.
std::optional<KeyId> parse_hex_id(std::string_view s) {
  if (s.size() != 2 * key_id_bytes) return std::nullopt;
  KeyId id;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else return std::nullopt;
    // Two digits fill one byte, the high one first: for "a3" the byte becomes 0x0a, then 0x0a << 4
    // | 3 = 0xa3.
    id.bytes[i / 2] = static_cast<uint8_t>(id.bytes[i / 2] << 4 | v);
  }
  return id;
}

// Consumes the words strictly from left to right; each accepted kind decides which words may
// follow, and a word left over is an error.
Result<Header> parse_header(std::string_view line) {
  const std::vector<std::string_view> w = words(line);
  if (w.empty() || w[0] != magic)
    return trouble("not a vorlan key or signature file (its first line does not start with \"vorlan\")");
  Header h;
  size_t i = 1;
  // Past the end this gives an empty word, which equals none of the expected ones, so a header cut
  // short fails in the same checks as a wrong one.
  auto next = [&]() -> std::string_view { return i < w.size() ? w[i++] : std::string_view{}; };
  const std::string_view k = next();
  if (k == "signature") {
    h.kind = Kind::signature;
  } else if ((k == "public" || k == "secret") && next() == "key") {
    h.kind = k == "public" ? Kind::public_key : Kind::secret_key;
  } else {
    return trouble("unknown kind of vorlan file (expected a public key, secret key or signature)");
  }
  const std::string_view set_word = next();
  std::optional<SetId> set;
  for (const SetInfo &s : set_table)
    if (set_word == s.name) set = s.id;
  if (!set) return trouble("unknown parameter set in the header (this tool knows Vorlan-p-I and Vorlan-p-III)");
  h.set = *set;
  std::optional<KeyId> id;
  if (next() == "id") id = parse_hex_id(next());
  if (!id) return trouble("the header lacks a key id of 16 lowercase hex digits");
  h.id = *id;
  if (h.kind == Kind::secret_key) {
    // The word is required even for an unencrypted key, because payload_bytes depends on it.
    const std::string_view e = next();
    if (e != "encrypted" && e != "unencrypted")
      return trouble("the header does not say whether the secret key is encrypted");
    h.encrypted = e == "encrypted";
  } else if (h.kind == Kind::signature && i < w.size() && w[i] == prehashed_word) {
    // The mark is optional, so the condition only looked at the word; it is consumed here once it
    // is known to match. The hash name after it is not optional.
    ++i;
    if (next() != file_digest_name)
      return trouble("the header names a hash this tool does not know (it knows " + std::string(file_digest_name) + ")");
    h.prehashed = true;
  }
  // Catches words that do not fit the kind, such as "encrypted" behind a public key's id.
  if (i != w.size()) return trouble("unexpected words at the end of the header line");
  return h;
}

}  // namespace

std::string KeyId::hex() const { return to_hex(bytes); }

// Hashes the raw key bytes, not the file text, so a changed comment or line width leaves the id
// the same.
KeyId key_id_of(std::span<const uint8_t> public_key) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(public_key.data(), public_key.size(), digest);
  KeyId id;
  std::copy_n(digest, key_id_bytes, id.bytes.begin());
  return id;
}

// Writes what parse_header reads, for example "vorlan secret key Vorlan-p-III id 0123456789abcdef
// encrypted". The same string is handed to seal_secret_key when a key is encrypted, so its wording
// is more than display.
std::string header_line(const Header &h) {
  std::string s = std::string(magic) + " " + std::string(kind_words(h.kind)) + " " +
                  std::string(set_info(h.set).name) + " id " + h.id.hex();
  if (h.kind == Kind::secret_key) s += h.encrypted ? " encrypted" : " unencrypted";
  if (h.kind == Kind::signature && h.prehashed) s += " " + std::string(prehashed_word) + " " + std::string(file_digest_name);
  return s;
}

std::string describe(Kind kind, std::optional<SetId> set, bool encrypted) {
  std::string s = encrypted ? "an encrypted " : "a ";
  if (set) s += std::string(set_info(*set).name) + " ";
  return s + std::string(kind_words(kind));
}

// The encrypted flag must be set before this is asked, since the sealed form has a size of its
// own.
size_t payload_bytes(const Header &h) {
  const SetInfo &s = set_info(h.set);
  switch (h.kind) {
    case Kind::public_key: return s.public_key_bytes;
    case Kind::secret_key: return h.encrypted ? sealed_bytes(s.secret_key_bytes) : s.secret_key_bytes;
    case Kind::signature: break;
  }
  return s.signature_bytes;
}

namespace {

// Counts bytes, not characters, so text in UTF-8 may reach the limit with fewer than 1024
// characters. Exactly 1024 bytes pass.
Result<void> check_length(std::string_view comment, std::string_view what) {
  if (comment.size() > max_comment_bytes)
    return trouble(std::string(what) + " is longer than " + std::to_string(max_comment_bytes) + " bytes");
  return {};
}

// What files written before comments had to be text: any byte but the
// ASCII control characters. Read as before, so those files keep working.
Result<void> check_old_comment(std::string_view comment) {
  if (Result<void> ok = check_length(comment, "the comment"); !ok.ok()) return ok;
  // The loop variable is unsigned: with a signed char, bytes from 0x80 up would compare below 0x20
  // and UTF-8 text would be refused.
  for (unsigned char c : comment)
    if (c < 0x20 || c == 0x7f) return trouble("the comment must be one line without control characters");
  return {};
}

}  // namespace

Result<void> check_comment(std::string_view comment) {
  if (Result<void> ok = check_length(comment, "the comment"); !ok.ok()) return ok;
  return check_text(comment, "the comment");
}

Result<void> check_trusted_comment(std::string_view comment) {
  if (Result<void> ok = check_length(comment, "the trusted comment"); !ok.ok()) return ok;
  if (Result<void> ok = check_text(comment, "the trusted comment"); !ok.ok()) return ok;
  if (!comment.empty() && (comment.front() == ' ' || comment.back() == ' '))
    return trouble("the trusted comment must not begin or end with a space");
  return {};
}

SecretBytes format_keyfile(const Header &h, std::span<const uint8_t> payload,
                           const std::optional<std::string> &comment,
                           const std::optional<std::string> &trusted_comment) {
  const std::string head = header_line(h);
  const size_t chars = base64_encoded_size(payload.size());
  // Rounds up to whole lines: 130 characters give (130 + 63) / 64 = 3 lines, while 128 give 2.
  // Each line costs one newline in the size below.
  const size_t lines = (chars + base64_line_chars - 1) / base64_line_chars;
  // Each comment line takes its prefix, a space, the text and a newline: "hi" as a plain comment
  // needs 8 + 1 + 2 + 1 = 12 bytes.
  const size_t comment_size = (comment ? comment_prefix.size() + 1 + comment->size() + 1 : 0) +
                              (trusted_comment ? trusted_prefix.size() + 1 + trusted_comment->size() + 1 : 0);
  // The buffer gets its full size at once. Anything added to the output below must be counted here
  // too, because the result of the appends is not passed on.
  SecretBytes out(head.size() + 1 + chars + lines + comment_size);
  SecretBytes text(chars, chars);
  base64_encode(payload, reinterpret_cast<char *>(text.data()));
  bool ok = out.append(head) && out.append("\n");
  for (size_t at = 0; at < chars; at += base64_line_chars)
    ok = ok && out.append(text.view().substr(at, base64_line_chars)) && out.append("\n");
  // The trusted comment has to come before the plain one, since parse_keyfile accepts nothing
  // after a comment line.
  if (trusted_comment)
    ok = ok && out.append(trusted_prefix) && out.append(" ") && out.append(*trusted_comment) && out.append("\n");
  if (comment)
    ok = ok && out.append(comment_prefix) && out.append(" ") && out.append(*comment) && out.append("\n");
  (void)ok;  // the capacity is exact
  return out;
}

// Works through the lines with header, trusted and comment as its state: header first, then
// base64, then the trusted comment, then the comment. The base64 buffer is as large as the whole
// text, so the collected lines fit and the result of append can be ignored.
Result<KeyFile> parse_keyfile(std::string_view text) {
  // The base64 text of a secret key is secret too.
  SecretBytes b64(text.size());
  std::optional<Header> header;
  std::optional<std::string> comment;
  std::optional<std::string> trusted;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without a newline is taken whole, which then ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (!header) {
      Result<Header> h = parse_header(line);
      if (!h.ok()) return h.error();
      header = *h;
    } else if (comment) {
      // This test stands before the prefix tests, so a second comment line is refused here as
      // well.
      return trouble("text after the comment line");
    } else if (line.starts_with(comment_prefix)) {
      const std::string_view c = trim(line.substr(comment_prefix.size()));
      if (Result<void> ok = check_old_comment(c); !ok.ok()) return ok.error();
      comment = std::string(c);
    } else if (line.starts_with(trusted_prefix)) {
      if (trusted) return trouble("two trusted comment lines");
      const std::string_view c = trim(line.substr(trusted_prefix.size()));
      if (Result<void> ok = check_trusted_comment(c); !ok.ok()) return ok.error();
      trusted = std::string(c);
    } else if (trusted) {
      return trouble("base64 text after the trusted comment line");
    } else {
      (void)b64.append(line);
    }
  }
  if (!header) return trouble("empty file");
  // The header alone fixes the length, so a cut or overlong file is reported with both counts
  // before anything is decoded.
  const size_t want = payload_bytes(*header);
  const size_t want_chars = base64_encoded_size(want);
  const std::string what = describe(header->kind, header->set, header->encrypted);
  if (b64.size() != want_chars)
    return trouble(std::string(b64.size() < want_chars ? "truncated" : "too long") + ": " +
                   std::to_string(b64.size()) + " base64 characters where " + what + " has " +
                   std::to_string(want_chars));
  // The mark and the trusted comment must come together; either one without the other is refused.
  if (header->prehashed != trusted.has_value())
    return trouble(header->prehashed ? "a prehashed signature without its trusted comment line"
                                     : "a trusted comment line in a file that has none");
  KeyFile file{*header, SecretBytes(want, want), std::move(comment), std::move(trusted)};
  const std::optional<size_t> n = base64_decode(b64.view(), file.payload.span());
  // The length has already been checked, so a failure here points to the characters themselves.
  if (!n || *n != want) return trouble("damaged: the base64 text holds a character that does not belong there");
  // Only a public key can be checked here, since the id is a hash of the public key. For a secret
  // key rebuild_public_key makes the comparison once it has computed the public key.
  if (header->kind == Kind::public_key && key_id_of(file.payload.span()) != header->id)
    return trouble("altered: the key id in the header is not that of the key");
  if (header->kind == Kind::secret_key && header->encrypted) {
    // Called only for its error; the parameters themselves are dropped.
    if (Result<ScryptParams> p = sealed_params(file.payload.span()); !p.ok()) return p.error();
  }
  return file;
}

// Without a set, a file of the right kind passes whichever set it names.
Result<void> expect_kind(const KeyFile &file, Kind kind, std::optional<SetId> set) {
  const Header &h = file.header;
  if (h.kind == kind && (!set || h.set == *set)) return {};
  return trouble("this is " + describe(h.kind, h.set, h.encrypted) + ", expected " + describe(kind, set));
}

}  // namespace vorlan::cli
