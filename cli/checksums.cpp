/*
 * Writes and reads the text form of a list of file digests. make_checksums() digests the files in
 * the order given and gives up at the first failure; parse_checksums() refuses the whole list if
 * one line departs from the form. Both share the header and separator constants, so changing
 * either makes lists written before unreadable.
 */
#include "cli/checksums.h"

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

Result<std::string> make_checksums(const std::vector<std::string> &files) {
  std::string out = header + "\n";
  for (const std::string &f : files) {
    if (Result<void> ok = check_text(f, "the file name " + printable(f) + " in a checksum list"); !ok.ok())
      return ok.error();
    // parse_checksums() refuses these names too; a leading space would blur where the separator
    // ends.
    if (f.empty() || f.front() == ' ') return trouble("the file name '" + f + "' cannot go into a checksum list");
    Result<FileDigest> d = digest_file(f);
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
    // 128 digits and 2 spaces precede the name, so a line needs at least 131 characters; this also
    // guarantees that e.name.front() below has a character to read.
    if (line.size() <= hex_chars + separator.size() || line.substr(hex_chars, separator.size()) != separator)
      return bad;
    ChecksumEntry e{std::string(line.substr(hex_chars + separator.size())), {}};
    for (size_t i = 0; i < hex_chars; ++i) {
      const int v = hex_value(line[i]);
      if (v < 0) return bad;
      // The first digit of a pair moves up when the second arrives: "a7" gives 10, then 10 << 4 |
      // 7 = 167.
      e.digest[i / 2] = static_cast<uint8_t>(e.digest[i / 2] << 4 | v);
    }
    if (!check_text(e.name, "").ok() || e.name.front() == ' ') return bad;
    entries.push_back(std::move(e));
  }
  if (first) return trouble("not a vorlan checksum list: empty");
  return entries;
}

}  // namespace vorlan::cli
