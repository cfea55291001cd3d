/*
 * Writes DER bytes as a framed PEM block and reads such a block back into bytes. write checks the
 * full size once, then appends piece by piece with put, which has no bound check of its own. read
 * takes the frame off both ends with take_frame_line and leaves what lies between to
 * base64_decode_lines.
 */
#include "lib/pem.hpp"

namespace vorlan::lib::pem {
namespace {

constexpr std::string_view dashes = "-----";

size_t put(std::span<char> out, size_t at, std::string_view s) {
  for (char c : s) out[at++] = c;
  return at;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Takes "-----WORD LABEL-----" from the front of text.
bool take_frame_line(std::string_view &text, std::string_view word, std::string_view label) {
  // On a mismatch text may already be partly consumed; read gives up in that case.
  for (std::string_view part : {dashes, word, std::string_view(" "), label, dashes}) {
    if (!text.starts_with(part)) return false;
    text.remove_prefix(part.size());
  }
  return true;
}

}  // namespace

size_t write(std::string_view label, std::span<const uint8_t> der, std::span<char> out) {
  // For the label PUBLIC KEY and 50 bytes of DER this is 27 for the BEGIN line, 68 + 2 for two
  // base64 lines and 25 for the END line, 122 in all.
  const size_t size = text_size(label, der.size());
  if (out.size() < size) return 0;
  size_t at = put(out, 0, dashes);
  at = put(out, at, "BEGIN ");
  at = put(out, at, label);
  at = put(out, at, dashes);
  out[at++] = '\n';
  // 48 bytes make a line of 64 characters.
  constexpr size_t line_bytes = line_chars / 4 * 3;
  for (size_t from = 0; from < der.size(); from += line_bytes) {
    const std::span<const uint8_t> line = der.subspan(from, std::min(line_bytes, der.size() - from));
    base64_encode(line, out.data() + at);
    at += base64_encoded_size(line.size());
    out[at++] = '\n';
  }
  at = put(out, at, dashes);
  at = put(out, at, "END ");
  at = put(out, at, label);
  at = put(out, at, dashes);
  out[at++] = '\n';
  return at;
}

std::optional<size_t> read(std::string_view text, std::string_view label, std::span<uint8_t> out) {
  std::string_view rest = trimmed(text);
  if (!take_frame_line(rest, "BEGIN", label)) return std::nullopt;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  // The line break stays in rest, so that an empty body still has the one required before the END
  // line.
  if (rest.empty() || (rest.front() != '\n' && rest.front() != '\r')) return std::nullopt;
  const size_t end = rest.rfind("-----END ");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view tail = rest.substr(end);
  if (!take_frame_line(tail, "END", label) || !tail.empty()) return std::nullopt;
  const std::string_view body = rest.substr(0, end);
  // The END line is a line of its own.
  const size_t last_line_end = body.find_last_not_of(" \t");
  // Spaces and tabs in front of the END line are skipped; a lone carriage return does not count as
  // a line end.
  if (last_line_end == std::string_view::npos || body[last_line_end] != '\n') return std::nullopt;
  return base64_decode_lines(body, out);
}

}  // namespace vorlan::lib::pem
