/*
 * Turns key and signature files from text to KeyFile and back, with the library doing the format
 * work and checked() turning its errors into the tool's. format_keyfile measures the text, then
 * writes it; parse_keyfile splits the text, sizes the payload from the header and decodes it.
 * expect_kind tests a parsed header against the kind and set a caller wants.
 */
#include "cli/keyfile.h"

#include "cli/keyseal.h"

namespace vorlan::cli {

static_assert(sealed_bytes(0) == lib::sealed_extra_bytes, "the file format sizes the tool's sealed keys");

namespace {

Result<void> checked(const lib::file_error &e) {
  if (!e.ok()) return trouble(lib::message(e));
  return {};
}

std::optional<std::string_view> view_of(const std::optional<std::string> &s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace

Result<void> check_comment(std::string_view comment) { return checked(lib::check_comment(comment)); }

Result<void> check_trusted_comment(std::string_view comment) { return checked(lib::check_trusted_comment(comment)); }

SecretBytes format_keyfile(const Header &h, std::span<const uint8_t> payload, const std::optional<std::string> &comment,
                           const std::optional<std::string> &trusted_comment) {
  // write_file is given no length, so the size must come from the same header and comments as the
  // writing below.
  const size_t size = lib::file_text_bytes(h, view_of(comment), view_of(trusted_comment));
  SecretBytes out(size, size);
  lib::write_file(h, payload, view_of(comment), view_of(trusted_comment), reinterpret_cast<char *>(out.data()));
  return out;
}

Result<KeyFile> parse_keyfile(std::string_view text) {
  lib::parsed_file parsed;
  if (Result<void> ok = checked(lib::parse_file(text, parsed)); !ok.ok()) return ok.error();
  const size_t want = payload_bytes(parsed.header);
  // The parsed comments are views; KeyFile gets strings of its own and so can outlive text.
  const auto copy = [](const std::optional<std::string_view> &s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return std::string(*s);
  };
  KeyFile file{parsed.header, SecretBytes(want, want), copy(parsed.comment), copy(parsed.trusted_comment)};
  if (Result<void> ok = checked(lib::decode_payload(parsed, file.payload.span())); !ok.ok()) return ok.error();
  // The sealing parameters lie in the payload, so they can be checked only once it is decoded.
  if (file.header.kind == Kind::secret_key && file.header.encrypted) {
    if (Result<ScryptParams> p = sealed_params(file.payload.span()); !p.ok()) return p.error();
  }
  return file;
}

Result<void> expect_kind(const KeyFile &file, Kind kind, std::optional<SetId> set) {
  const Header &h = file.header;
  if (h.kind == kind && (!set || h.set == *set)) return {};
  return trouble("this is " + describe(h.kind, h.set, h.encrypted) + ", expected " + describe(kind, set));
}

}  // namespace vorlan::cli
