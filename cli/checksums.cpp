#include "cli/checksums.h"

#include <algorithm>

#include "cli/text.h"

namespace vorlan::cli {
namespace {

const std::string header = "vorlan checksums " + std::string(file_digest_name);
constexpr std::string_view separator = "  ";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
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

Result<FileDigest> digest_listed_file(const std::string &name) {
  Result<InputStream> in = InputStream::open_regular(name);
  if (!in.ok()) return in.error();
  return digest_stream(*in);
}

Result<std::string> make_checksums(const std::vector<std::string> &files, bool allow_outside) {
  std::string out = header + "\n";
  for (const std::string &f : files) {
    if (Result<void> ok = check_list_name(f, allow_outside); !ok.ok()) return ok.error();
    Result<FileDigest> d = digest_listed_file(f);
    if (!d.ok()) return d.error();
    out += to_hex(*d) + std::string(separator) + f + "\n";
  }
  return out;
}

Result<std::vector<ChecksumEntry>> parse_checksums(std::string_view text) {
  std::vector<ChecksumEntry> entries;
  bool first = true;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return trouble("not a checksum list: the last line has no line end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++number;
    const Error bad = trouble("not a vorlan checksum list (line " + std::to_string(number) + ")");
    if (first) {
      if (line != header) return bad;
      first = false;
      continue;
    }
    constexpr size_t hex_chars = 2 * file_digest_bytes;
    if (line.size() <= hex_chars + separator.size() || line.substr(hex_chars, separator.size()) != separator)
      return bad;
    ChecksumEntry e{std::string(line.substr(hex_chars + separator.size())), {}};
    for (size_t i = 0; i < hex_chars; ++i) {
      const int v = hex_value(line[i]);
      if (v < 0) return bad;
      e.digest[i / 2] = static_cast<uint8_t>(e.digest[i / 2] << 4 | v);
    }
    if (!check_list_name(e.name, true).ok()) return bad;
    entries.push_back(std::move(e));
  }
  if (first) return trouble("not a vorlan checksum list: empty");
  return entries;
}

}  // namespace vorlan::cli
