/*
 * Writes and reads checksum lists and computes the digests they record. Writing goes through
 * make_checksums, which checks each name, digests the file and appends a line. Reading goes
 * through parse_checksums, which settles the form once from the first line and hands each line to
 * the parser of that form. Both parsers return nullopt for a bad line, and only parse_checksums
 * turns that into an error with a line number. Digesting is a separate step: parsing opens no
 * file.
 */
#include "cli/checksums.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "cli/text.h"

namespace vorlan::cli {
namespace {

// The first line of the own form, without its line end. Writer and reader share this string, so
// changing it makes lists written earlier unreadable as the tool's own.
const std::string header = "vorlan checksums " + std::string(file_digest_name);
constexpr std::string_view separator = "  ";

// Lowercase only, so a digest in the tool's own form has a single spelling; from_hex takes this or
// the any-case variant as its value function.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// sha256sum and sha512sum write lowercase and read either case.
int hex_value_any_case(char c) { return c >= 'A' && c <= 'F' ? c - 'A' + 10 : hex_value(c); }

// The bytes of hex digits (value gives each digit's value, -1 for none);
// nullopt for an odd count or another character.
std::optional<std::vector<uint8_t>> from_hex(std::string_view hex, int (*value)(char)) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); ++i) {
    const int v = value(hex[i]);
    if (v < 0) return std::nullopt;
    // Two digits share a byte: the first lands in the low half and is shifted up when the second
    // arrives. For "a7" the byte goes 0x00, 0x0a, 0xa7.
    out[i / 2] = static_cast<uint8_t>(out[i / 2] << 4 | v);
  }
  return out;
}

// SHA-2 of everything left in the stream, by OpenSSL.
Result<std::vector<uint8_t>> sha2_stream(InputStream &in, const EVP_MD *md) {
  // The deleter frees the context on every return below, the error returns included.
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return trouble("cannot start SHA-2 (OpenSSL)");
  while (true) {
    Result<std::span<const uint8_t>> chunk = in.next();
    if (!chunk.ok()) return chunk.error();
    // An empty chunk is the end of the input, so an empty file gets the digest of zero bytes.
    if (chunk->empty()) break;
    if (EVP_DigestUpdate(ctx.get(), chunk->data(), chunk->size()) != 1) return trouble("SHA-2 failed (OpenSSL)");
  }
  std::vector<uint8_t> out(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != out.size())
    return trouble("SHA-2 failed (OpenSSL)");
  return out;
}

// The name of an escaped line of sha256sum: \\, \n and \r stand for a
// backslash, a line feed and a carriage return; nothing else may follow a
// backslash.
std::optional<std::string> unescaped_sum_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the name has none and is
    // refused.
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// One line as sha256sum or sha512sum writes it, with or without --tag.
std::optional<ChecksumEntry> parse_sum_line(std::string_view line) {
  // The marker stands before the whole line, so it has to go before the tag or the hex digits are
  // looked for.
  const bool escaped_name = line.starts_with('\\');
  if (escaped_name) line.remove_prefix(1);
  std::string_view name, hex;
  std::optional<ListHash> tagged;
  for (const auto &[tag, hash] : {std::pair{"SHA256 (", ListHash::sha256}, std::pair{"SHA512 (", ListHash::sha512}})
    if (line.starts_with(tag)) tagged = hash;
  if (tagged) {
    constexpr std::string_view tag_end = ") = ";
    // The last match, because the name may hold ") = " itself while the hex digits cannot: "SHA256
    // (a) = b) = ..." names the file "a) = b".
    const size_t end = line.rfind(tag_end);
    constexpr size_t tag_bytes = 8;  // "SHA256 ("
    if (end == std::string_view::npos || end < tag_bytes) return std::nullopt;
    name = line.substr(tag_bytes, end - tag_bytes);
    hex = line.substr(end + tag_end.size());
  } else {
    // The first space ends the digits; later ones belong to the name. An empty name passes here
    // and is refused by check_list_name in parse_checksums.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 2 > line.size()) return std::nullopt;
    if (line[space + 1] != ' ' && line[space + 1] != '*') return std::nullopt;
    hex = line.substr(0, space);
    name = line.substr(space + 2);
  }
  std::optional<std::vector<uint8_t>> digest = from_hex(hex, hex_value_any_case);
  if (!digest) return std::nullopt;
  // Without a tag the length decides: 32 bytes is SHA-256, anything else is provisionally SHA-512.
  // The next check then refuses the rest, so a 20-byte digest fails against 64, as does a tagged
  // one of the wrong length.
  const ListHash hash = tagged ? *tagged : digest->size() == 32 ? ListHash::sha256 : ListHash::sha512;
  if (digest->size() != (hash == ListHash::sha256 ? 32u : 64u)) return std::nullopt;
  std::optional<std::string> unescaped = escaped_name ? unescaped_sum_name(name) : std::string(name);
  if (!unescaped) return std::nullopt;
  return ChecksumEntry{std::move(*unescaped), hash, std::move(*digest)};
}

// One entry of the tool's own form.
std::optional<ChecksumEntry> parse_vorlan_line(std::string_view line) {
  constexpr size_t hex_chars = 2 * file_digest_bytes;
  // At least one character of name must follow the separator. The length test comes first because
  // substr throws when its start lies past the end.
  if (line.size() <= hex_chars + separator.size() || line.substr(hex_chars, separator.size()) != separator)
    return std::nullopt;
  std::optional<std::vector<uint8_t>> digest = from_hex(line.substr(0, hex_chars), hex_value);
  if (!digest) return std::nullopt;
  return ChecksumEntry{std::string(line.substr(hex_chars + separator.size())), ListHash::shake256, std::move(*digest)};
}

}  // namespace

Result<void> check_list_name(std::string_view name, bool allow_outside) {
  const std::string shown(name);
  if (Result<void> ok = check_text(name, "the file name " + shown + " in a checksum list"); !ok.ok()) return ok;
  if (name.empty() || name.front() == ' ')
    return trouble("the file name '" + shown + "' cannot go into a checksum list");
  if (allow_outside) return {};
  const bool absolute = name.front() == '/';
  const Error outside = trouble(shown + ": " + (absolute ? "an absolute path" : "a path with a .. component") +
                                ", which reaches outside the directory a checksum list is checked in; only with "
                                "--allow-outside");
  if (absolute) return outside;
  // Compares whole components, so "a/../b" is refused and "..a" is not. With no slash left, end is
  // the size of the name, which checks the last component and then ends the loop.
  for (size_t at = 0; at <= name.size();) {
    const size_t end = std::min(name.find('/', at), name.size());
    if (name.substr(at, end - at) == "..") return outside;
    at = end + 1;
  }
  return {};
}

Result<void> check_listed_file(const std::string &name, bool allow_outside) {
  if (Result<void> ok = check_list_name(name, allow_outside); !ok.ok()) return ok;
  if (Result<InputStream> in = InputStream::open_regular(name); !in.ok()) return in.error();
  return {};
}

Result<std::vector<uint8_t>> digest_listed_file(const std::string &name, ListHash hash) {
  Result<InputStream> in = InputStream::open_regular(name);
  if (!in.ok()) return in.error();
  if (hash == ListHash::sha256) return sha2_stream(*in, EVP_sha256());
  if (hash == ListHash::sha512) return sha2_stream(*in, EVP_sha512());
  Result<FileDigest> d = digest_stream(*in);
  if (!d.ok()) return d.error();
  // Copied into a vector so that all three hashes return the same type.
  return std::vector<uint8_t>(d->begin(), d->end());
}

// The first bad name or unreadable file ends the work with its error, so no partial list is
// returned. No files give the header line alone, which parse_checksums accepts as a list without
// entries.
Result<std::string> make_checksums(const std::vector<std::string> &files, bool allow_outside) {
  std::string out = header + "\n";
  for (const std::string &f : files) {
    if (Result<void> ok = check_list_name(f, allow_outside); !ok.ok()) return ok.error();
    Result<std::vector<uint8_t>> d = digest_listed_file(f, ListHash::shake256);
    if (!d.ok()) return d.error();
    out += to_hex(*d) + std::string(separator) + f + "\n";
  }
  return out;
}

Result<std::vector<ChecksumEntry>> parse_checksums(std::string_view text) {
  if (text.empty()) return trouble("not a checksum list: empty");
  const bool own = text.starts_with(header + "\n");
  if (own) text.remove_prefix(header.size() + 1);
  std::vector<ChecksumEntry> entries;
  for (size_t number = own ? 2 : 1; !text.empty(); ++number) {
    const size_t end = text.find('\n');
    // A list cut off within its last line is refused here rather than read short.
    if (end == std::string_view::npos) return trouble("not a checksum list: the last line has no line end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::optional<ChecksumEntry> e = own ? parse_vorlan_line(line) : parse_sum_line(line);
    // Names are checked as text only, so a path reaching outside still parses. Whoever opens the
    // files applies that rule with check_list_name or check_listed_file, since digest_listed_file
    // does not.
    if (!e || !check_list_name(e->name, true).ok())
      return trouble(own ? "not a vorlan checksum list (line " + std::to_string(number) + ")"
                         : "not a checksum list (line " + std::to_string(number) +
                               "): neither the tool's own nor one of sha256sum or sha512sum");
    entries.push_back(std::move(*e));
  }
  return entries;
}

bool is_vorlan_checksums(std::string_view text) {
  // The header test is needed because parse_checksums also accepts the sha256sum and sha512sum
  // forms.
  return text.starts_with(header + "\n") && parse_checksums(text).ok();
}

}  // namespace vorlan::cli
