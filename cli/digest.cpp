/*
 * Feeds an input's chunks to a SHAKE256 digester as they arrive, one at a time; a read error ends
 * it with that error and no digest.
 */
#include "cli/digest.h"

namespace vorlan::cli {

Result<FileDigest> digest_stream(InputStream &in) {
  Shake256 h;
  while (true) {
    Result<std::span<const uint8_t>> chunk = in.next();
    if (!chunk.ok()) return chunk.error();
    if (chunk->empty()) return h.finish();
    h.update(*chunk);
  }
}

Result<FileDigest> digest_file(const std::string &path) {
  Result<InputStream> in = InputStream::open(path);
  if (!in.ok()) return in.error();
  return digest_stream(*in);
}

}  // namespace vorlan::cli
