/*
 * Builds the byte string a prehashed signature covers and recognises data that begins like one.
 */
#include "cli/statement.h"

#include <algorithm>

namespace vorlan::cli {
namespace {

void put(std::vector<uint8_t> &out, std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A field of at most 255 bytes after its one-byte length.
void put_short(std::vector<uint8_t> &out, std::string_view bytes) {
  // The cast keeps the low eight bits; both names and the 64-byte digest fit.
  out.push_back(static_cast<uint8_t>(bytes.size()));
  put(out, bytes);
}

}  // namespace

std::vector<uint8_t> make_statement(SetId set, const FileDigest &digest, std::string_view trusted_comment) {
  std::vector<uint8_t> out;
  put(out, statement_context);
  out.push_back(statement_version);
  put_short(out, set_info(set).name);
  put_short(out, file_digest_name);
  put_short(out, std::string_view(reinterpret_cast<const char *>(digest.data()), digest.size()));
  // High byte first: a comment of 300 bytes, 0x012C, gives 01 then 2C.
  out.push_back(static_cast<uint8_t>(trusted_comment.size() >> 8));
  out.push_back(static_cast<uint8_t>(trusted_comment.size()));
  put(out, trusted_comment);
  return out;
}

bool looks_like_statement(std::span<const uint8_t> start) {
  // The size test comes first, so equal never reads past a shorter start, which gives false.
  return start.size() >= statement_context.size() &&
         std::equal(statement_context.begin(), statement_context.end(), start.begin());
}

}  // namespace vorlan::cli
