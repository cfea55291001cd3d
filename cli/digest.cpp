/*
 * Computes 64-byte SHAKE256 digests with OpenSSL's EVP interface, chunk by chunk, so that a file
 * need not fit in memory. digest_file() opens the path, and digest_stream() feeds one Shake256
 * until the empty chunk that marks the end. Read failures return as errors, but a failing hash
 * call aborts the process.
 */
#include "cli/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace vorlan::cli {
namespace {

EVP_MD_CTX *ctx_of(void *p) { return static_cast<EVP_MD_CTX *>(p); }

}  // namespace

Shake256::Shake256() : ctx_(EVP_MD_CTX_new()) {
  // Only memory exhaustion can make these fail, and a wrong digest must never
  // come out of it.
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_of(ctx_), EVP_shake256(), nullptr) != 1) std::abort();
}

Shake256::~Shake256() { EVP_MD_CTX_free(ctx_of(ctx_)); }

void Shake256::update(std::span<const uint8_t> bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(ctx_of(ctx_), bytes.data(), bytes.size()) != 1) std::abort();
}

// Ends the hash: the context takes no update() afterwards, so another digest needs a new object.
// SHAKE256 has no fixed output length; d.size() sets it.
FileDigest Shake256::finish() {
  FileDigest d{};
  if (EVP_DigestFinalXOF(ctx_of(ctx_), d.data(), d.size()) != 1) std::abort();
  return d;
}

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
