/*
 * Converts between the text of a vorlan file and its parts: a header line, a base64 payload and
 * comment lines. Reading takes two calls: parse_file splits and checks the text and keeps views
 * into it, then decode_payload turns the base64 those views cover into bytes. Writing takes two as
 * well: file_text_bytes gives the buffer size, then write_file fills it, and both go through
 * write_header_line so that their sizes agree. Failures come back as a file_error, which message
 * turns into a sentence.
 */
#include "lib/keyfile.hpp"

#include <algorithm>
#include <cstring>

#include "lib/sha256.hpp"
#include "common/wipe.hpp"

namespace vorlan::lib {
namespace {

constexpr std::string_view magic = "vorlan";
constexpr std::string_view comment_prefix = "comment:";
constexpr std::string_view trusted_prefix = "trusted comment:";
constexpr std::string_view prehashed_word = "prehashed";

std::string_view kind_words(file_kind kind) {
  switch (kind) {
    case file_kind::public_key: return "public key";
    case file_kind::secret_key: return "secret key";
    case file_kind::signature: break;
  }
  return "signature";
}

// The line feed is absent because line_reader has already split on it; the carriage return is here
// so that trim strips the CR of a CR LF line end.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The words of a line one at a time; empty past the last.
class word_reader {
 public:
  explicit word_reader(std::string_view line) : rest_(line) {}
  std::string_view peek() const {
    std::string_view s = rest_;
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    size_t end = 0;
    while (end < s.size() && !is_space(s[end])) ++end;
    return s.substr(0, end);
  }
  std::string_view next() {
    const std::string_view w = peek();
    // The distance from rest_ to the word is the white space that peek skipped: two spaces before
    // "id" make 2 + 2 = 4 characters to drop. Past the last word peek gives an empty view at the
    // end, so the remaining space goes.
    rest_.remove_prefix(static_cast<size_t>(w.data() - rest_.data()) + w.size());
    return w;
  }
  bool done() const { return peek().empty(); }

 private:
  std::string_view rest_;
};

// Each line of text in turn, without its line end and trimmed.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : rest_(text) {}
  bool done() const { return rest_.empty(); }
  std::string_view next() {
    const size_t end = rest_.find('\n');
    const std::string_view line = trim(rest_.substr(0, end));
    // Without a line feed find gives npos, and the whole rest is dropped; npos + 1 would wrap to 0
    // and the loops over lines would never end. A text ending in a line feed yields no extra empty
    // line.
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return line;
  }

 private:
  std::string_view rest_;
};

std::optional<key_id> parse_hex_id(std::string_view s) {
  if (s.size() != 2 * key_id_bytes) return std::nullopt;
  key_id id;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      return std::nullopt;
    // The high digit comes first and the next one shifts it up: for "a7" the byte is 0x0a after
    // the first digit and 0xa7 after the second.
    id.bytes[i / 2] = static_cast<uint8_t>(id.bytes[i / 2] << 4 | v);
  }
  return id;
}

file_error fault(file_fault f) { return file_error{f, {}, 0, 0, {}}; }

// Each next consumes a word, so the order of the tests is the order of the words. On a fault h may
// be half filled; parse_file passes a local one, so its own caller does not see that.
file_error parse_header(std::string_view line, file_header &h) {
  word_reader w(line);
  if (w.next() != magic) return fault(file_fault::not_vorlan);
  const std::string_view k = w.next();
  if (k == "signature") {
    h.kind = file_kind::signature;
  } else if ((k == "public" || k == "secret") && w.next() == "key") {
    h.kind = k == "public" ? file_kind::public_key : file_kind::secret_key;
  } else {
    return fault(file_fault::unknown_kind);
  }
  const std::string_view set_word = w.next();
  const set_info *set = nullptr;
  for (const set_info &s : set_table)
    if (set_word == s.name) set = &s;
  if (set == nullptr) return fault(file_fault::unknown_set);
  h.set = set->id;
  std::optional<key_id> id;
  if (w.next() == "id") id = parse_hex_id(w.next());
  if (!id) return fault(file_fault::no_key_id);
  h.id = *id;
  if (h.kind == file_kind::secret_key) {
    const std::string_view e = w.next();
    if (e != "encrypted" && e != "unencrypted") return fault(file_fault::no_encryption_word);
    h.encrypted = e == "encrypted";
  } else if (h.kind == file_kind::signature && w.peek() == prehashed_word) {
    // The condition above only peeks, so a different word after a signature's id stays unread and
    // is reported below as extra_words, not as an unknown hash.
    w.next();
    if (w.next() != file_digest_name) return fault(file_fault::unknown_hash);
    h.prehashed = true;
  }
  if (!w.done()) return fault(file_fault::extra_words);
  return {};
}

file_error check_length(std::string_view comment, file_fault too_long) {
  return comment.size() > max_comment_bytes ? fault(too_long) : file_error{};
}

// What files written before comments had to be text: any byte but the ASCII
// control characters. Read as before, so those files keep working.
file_error check_old_comment(std::string_view comment) {
  if (file_error e = check_length(comment, file_fault::comment_too_long); !e.ok()) return e;
  // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 text, compare above 0x20; as
  // signed char they would be negative and be refused as control characters.
  for (unsigned char c : comment)
    if (c < 0x20 || c == 0x7f) return fault(file_fault::comment_control);
  return {};
}

size_t put(char *out, std::string_view s) {
  // An empty view may hold a null pointer, which memcpy must not be given even for a size of zero.
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  return s.size();
}

}  // namespace

std::string key_id::hex() const { return to_hex(bytes); }

key_id key_id_of(std::span<const uint8_t> public_key) {
  const sha256_digest digest = sha256_of(public_key);
  key_id id;
  std::copy_n(digest.begin(), key_id_bytes, id.bytes.begin());
  return id;
}

// Returns the length and writes no terminating zero. With the names Vorlan-p-III and SHAKE256 a
// prehashed signature has the longest line: 6 + 1 + 9 + 1 + 12 + 4 + 16 + 19 = 68 characters. A
// longer name must still fit max_header_line_bytes, the size of the scratch lines in header_line
// and file_text_bytes.
size_t write_header_line(const file_header &h, char *out) {
  static constexpr char digits[] = "0123456789abcdef";  // lowercase, as parse_hex_id reads them
  size_t at = 0;
  at += put(out + at, magic);
  at += put(out + at, " ");
  at += put(out + at, kind_words(h.kind));
  at += put(out + at, " ");
  at += put(out + at, set_info_of(h.set).name);
  at += put(out + at, " id ");
  for (uint8_t b : h.id.bytes) {
    out[at++] = digits[b >> 4];
    out[at++] = digits[b & 15];
  }
  if (h.kind == file_kind::secret_key) at += put(out + at, h.encrypted ? " encrypted" : " unencrypted");
  if (h.kind == file_kind::signature && h.prehashed) {
    at += put(out + at, " ");
    at += put(out + at, prehashed_word);
    at += put(out + at, " ");
    at += put(out + at, file_digest_name);
  }
  return at;
}

std::string header_line(const file_header &h) {
  char line[max_header_line_bytes];
  return std::string(line, write_header_line(h, line));
}

std::string describe(file_kind kind, std::optional<set_id> set, bool encrypted) {
  std::string s = encrypted ? "an encrypted " : "a ";
  if (set) s += std::string(set_info_of(*set).name) + " ";
  return s + std::string(kind_words(kind));
}

std::string message(const file_error &e) {
  const std::string max = std::to_string(max_comment_bytes);
  switch (e.fault) {
    case file_fault::none: return "ok";
    case file_fault::empty: return "empty file";
    case file_fault::not_vorlan:
      return "not a vorlan key or signature file (its first line does not start with \"vorlan\")";
    case file_fault::unknown_kind:
      return "unknown kind of vorlan file (expected a public key, secret key or signature)";
    case file_fault::unknown_set:
      return "unknown parameter set in the header (this tool knows Vorlan-p-I and Vorlan-p-III)";
    case file_fault::no_key_id: return "the header lacks a key id of 16 lowercase hex digits";
    case file_fault::no_encryption_word: return "the header does not say whether the secret key is encrypted";
    case file_fault::unknown_hash:
      return "the header names a hash this tool does not know (it knows " + std::string(file_digest_name) + ")";
    case file_fault::extra_words: return "unexpected words at the end of the header line";
    case file_fault::text_after_comment: return "text after the comment line";
    case file_fault::two_trusted_comments: return "two trusted comment lines";
    case file_fault::base64_after_trusted_comment: return "base64 text after the trusted comment line";
    case file_fault::comment_too_long: return "the comment is longer than " + max + " bytes";
    case file_fault::comment_control: return "the comment must be one line without control characters";
    case file_fault::comment_text: return text_fault_message(e.text, "the comment");
    case file_fault::trusted_comment_too_long: return "the trusted comment is longer than " + max + " bytes";
    case file_fault::trusted_comment_text: return text_fault_message(e.text, "the trusted comment");
    case file_fault::trusted_comment_space: return "the trusted comment must not begin or end with a space";
    case file_fault::truncated:
    case file_fault::too_long:
      return std::string(e.fault == file_fault::truncated ? "truncated" : "too long") + ": " + std::to_string(e.found) +
             " base64 characters where " + describe(e.header.kind, e.header.set, e.header.encrypted) + " has " +
             std::to_string(e.wanted);
    case file_fault::no_trusted_comment: return "a prehashed signature without its trusted comment line";
    case file_fault::unexpected_trusted_comment: return "a trusted comment line in a file that has none";
    case file_fault::damaged: return "damaged: the base64 text holds a character that does not belong there";
    case file_fault::altered_id: return "altered: the key id in the header is not that of the key";
  }
  return "unknown fault";
}

file_error check_comment(std::string_view comment) {
  if (file_error e = check_length(comment, file_fault::comment_too_long); !e.ok()) return e;
  if (const text_fault t = find_text_fault(comment); !t.ok()) return file_error{file_fault::comment_text, t, 0, 0, {}};
  return {};
}

file_error check_trusted_comment(std::string_view comment) {
  if (file_error e = check_length(comment, file_fault::trusted_comment_too_long); !e.ok()) return e;
  if (const text_fault t = find_text_fault(comment); !t.ok())
    return file_error{file_fault::trusted_comment_text, t, 0, 0, {}};
  // parse_file trims a trusted comment before this check, so the fault arises only for text passed
  // in untrimmed. front and back need the test for empty.
  if (!comment.empty() && (comment.front() == ' ' || comment.back() == ' '))
    return fault(file_fault::trusted_comment_space);
  return {};
}

// Takes the lines in a fixed order: header, payload, trusted comment, comment. It fills a local
// file and assigns out only at the end, so a fault leaves out unchanged.
file_error parse_file(std::string_view text, parsed_file &out) {
  parsed_file file;
  bool have_header = false;
  size_t chars = 0;
  const char *first = nullptr, *last = nullptr;  // the payload's lines
  for (line_reader lines(text); !lines.done();) {
    const std::string_view line = lines.next();
    if (line.empty()) continue;
    if (!have_header) {
      if (file_error e = parse_header(line, file.header); !e.ok()) return e;
      have_header = true;
    } else if (file.comment) {
      // Tested before the other kinds of line, so a comment, once seen, must be the last line that
      // is not blank.
      return fault(file_fault::text_after_comment);
    } else if (line.starts_with(comment_prefix)) {
      const std::string_view c = trim(line.substr(comment_prefix.size()));
      if (file_error e = check_old_comment(c); !e.ok()) return e;
      file.comment = c;
    } else if (line.starts_with(trusted_prefix)) {
      if (file.trusted_comment) return fault(file_fault::two_trusted_comments);
      const std::string_view c = trim(line.substr(trusted_prefix.size()));
      if (file_error e = check_trusted_comment(c); !e.ok()) return e;
      file.trusted_comment = c;
    } else if (file.trusted_comment) {
      return fault(file_fault::base64_after_trusted_comment);
    } else {
      chars += line.size();
      if (first == nullptr) first = line.data();
      // No payload line is accepted after a comment of either kind, so the stretch from first to
      // last holds only payload and blank lines. One view covers it without a copy, and
      // decode_payload splits it into lines again.
      last = line.data() + line.size();
    }
  }
  if (!have_header) return fault(file_fault::empty);
  const file_header &h = file.header;
  const size_t want_chars = base64_encoded_size(payload_bytes(h));
  if (chars != want_chars)
    return file_error{chars < want_chars ? file_fault::truncated : file_fault::too_long, {}, chars, want_chars, h};
  // Unequal means that one of the two is there without the other. parse_header sets prehashed for
  // signatures only, so a trusted comment in a key file is refused here too.
  if (h.prehashed != file.trusted_comment.has_value())
    return fault(h.prehashed ? file_fault::no_trusted_comment : file_fault::unexpected_trusted_comment);
  if (first != nullptr) file.base64_lines = std::string_view(first, static_cast<size_t>(last - first));
  out = file;
  return {};
}

file_error decode_payload(const parsed_file &file, std::span<uint8_t> out) {
  const size_t want = payload_bytes(file.header);
  const size_t total = base64_encoded_size(want);
  if (out.size() < want) return fault(file_fault::damaged);
  // Four characters at a time across the lines; the text of a secret key is
  // secret too, so the group is wiped.
  char group[4];
  const scoped_wipe wipe_group(group);
  // held counts the characters waiting in group, seen those read so far, written the bytes
  // decoded. For a payload of 4 bytes total is 8: the first group must give 3 bytes and the
  // second, with its padding, 1.
  size_t held = 0, seen = 0, written = 0;
  for (line_reader lines(file.base64_lines); !lines.done();) {
    for (const char c : lines.next()) {
      group[held++] = c;
      // Tested before decoding, so no group past the expected total is decoded, and written is
      // still below want when subspan takes it.
      if (++seen > total) return fault(file_fault::damaged);
      if (held < 4) continue;
      held = 0;
      const std::optional<size_t> n = base64_decode({group, 4}, out.subspan(written));
      // Padding only in the last group: one text per byte string.
      if (!n || (seen != total && *n != 3)) return fault(file_fault::damaged);
      written += *n;
    }
  }
  // Characters left in group mean an incomplete last group; the byte count catches missing groups
  // and a last group with the wrong amount of padding.
  if (held != 0 || written != want) return fault(file_fault::damaged);
  // The id is taken from a digest of the public key, so the payload can be hashed directly only
  // when it is that key. out may be larger, hence first(want).
  if (file.header.kind == file_kind::public_key && key_id_of(out.first(want)) != file.header.id)
    return fault(file_fault::altered_id);
  return {};
}

// Must add up exactly what write_file writes, so a change to one needs the same change in the
// other. The header is written to a scratch line only for its length.
size_t file_text_bytes(const file_header &h, std::optional<std::string_view> comment,
                       std::optional<std::string_view> trusted_comment) {
  char line[max_header_line_bytes];
  const size_t chars = base64_encoded_size(payload_bytes(h));
  // Rounds up because a short last line has its line feed too: 68 characters give (68 + 63) / 64 =
  // 2 lines.
  const size_t lines = (chars + base64_line_chars - 1) / base64_line_chars;
  return write_header_line(h, line) + 1 + chars + lines +
         (comment ? comment_prefix.size() + 1 + comment->size() + 1 : 0) +
         (trusted_comment ? trusted_prefix.size() + 1 + trusted_comment->size() + 1 : 0);
}

void write_file(const file_header &h, std::span<const uint8_t> payload, std::optional<std::string_view> comment,
                std::optional<std::string_view> trusted_comment, char *out) {
  size_t at = write_header_line(h, out);
  out[at++] = '\n';
  // Whole groups of three bytes give whole lines of 64 characters.
  constexpr size_t line_bytes = base64_line_chars / 4 * 3;
  for (size_t from = 0; from < payload.size(); from += line_bytes) {
    // Only the last part can be short, so padding can appear only there: 100 bytes go out as 48,
    // 48 and 4, which make 64, 64 and 8 characters.
    const std::span<const uint8_t> part = payload.subspan(from, std::min(line_bytes, payload.size() - from));
    base64_encode(part, out + at);
    at += base64_encoded_size(part.size());
    out[at++] = '\n';
  }
  const auto line = [&](std::string_view prefix, std::string_view text) {
    at += put(out + at, prefix);
    out[at++] = ' ';
    at += put(out + at, text);
    out[at++] = '\n';
  };
  // The trusted comment goes first because parse_file refuses text after the comment line.
  if (trusted_comment) line(trusted_prefix, *trusted_comment);
  if (comment) line(comment_prefix, *comment);
}

}  // namespace vorlan::lib
