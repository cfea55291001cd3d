// A secret key sealed under a passphrase: scrypt derives 48 bytes from the
// passphrase and a random salt; the first 32 are an AES-256-GCM key, the next
// 16 a check value that tells a wrong passphrase from an altered file. The
// sealed form, integers in one byte each:
//
//   offset  bytes  field
//   0       1      format version, 1
//   1       1      log2 of the scrypt cost N
//   2       1      scrypt block size r
//   3       1      scrypt parallelism p
//   4       32     salt
//   36      12     GCM nonce
//   48      16     check value
//   64      SK     secret key, encrypted
//   64+SK   16     GCM tag
//
// The GCM additional data is the file's header line followed by bytes 0..63,
// so neither the parameters nor the kind, set or key id can be changed
// without the tag failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cli/result.h"
#include "cli/secret.h"

namespace vorlan::cli {

struct ScryptParams {
  unsigned log2_n = 17;  // 2^17 * 128 * r bytes: 128 MiB at r = 8
  unsigned r = 8;
  unsigned p = 1;
};

// What keygen writes unless --scrypt-log2n says otherwise.
inline constexpr ScryptParams default_scrypt{};

inline constexpr uint8_t seal_version = 1;
inline constexpr size_t seal_salt_bytes = 32;
inline constexpr size_t seal_nonce_bytes = 12;
inline constexpr size_t seal_check_bytes = 16;
inline constexpr size_t seal_prefix_bytes = 4 + seal_salt_bytes + seal_nonce_bytes + seal_check_bytes;
inline constexpr size_t seal_tag_bytes = 16;

// scrypt's memory (the 128 r N byte table) and work (N r p block mixes, up
// to a constant factor).
constexpr uint64_t scrypt_memory(const ScryptParams &p) { return uint64_t{128} * p.r * (uint64_t{1} << p.log2_n); }
constexpr uint64_t scrypt_work(const ScryptParams &p) { return (uint64_t{1} << p.log2_n) * p.r * p.p; }

// Limits on parameters read from a file, checked before any passphrase is
// asked for or any work done, so that an altered file cannot make the tool
// spend more than a few seconds and 1 GiB before "wrong passphrase".
inline constexpr unsigned min_log2_n = 10;
inline constexpr unsigned max_log2_n = 20;
inline constexpr unsigned max_r = 32;
inline constexpr unsigned max_p = 16;
inline constexpr uint64_t max_scrypt_memory = uint64_t{1} << 30;
inline constexpr uint64_t max_scrypt_work_factor = 16;  // times the default's work
inline constexpr uint64_t max_scrypt_work = max_scrypt_work_factor * scrypt_work(default_scrypt);

// Every cost keygen can be asked for is one the tool will read back.
static_assert(scrypt_memory(ScryptParams{max_log2_n, default_scrypt.r, default_scrypt.p}) <= max_scrypt_memory);
static_assert(scrypt_work(ScryptParams{max_log2_n, default_scrypt.r, default_scrypt.p}) <= max_scrypt_work);
static_assert(default_scrypt.log2_n >= min_log2_n && default_scrypt.log2_n <= max_log2_n);

constexpr size_t sealed_bytes(size_t secret_key_bytes) { return seal_prefix_bytes + secret_key_bytes + seal_tag_bytes; }

// Ok if the parameters are within the limits above (and N below 2^(16 r), as
// scrypt requires); otherwise the reason, naming the limit.
Result<void> check_scrypt_params(const ScryptParams &params);

// The parameters a sealed key was made with, checked against the bounds.
Result<ScryptParams> sealed_params(std::span<const uint8_t> sealed);

// Writes sealed_bytes(secret_key.size()) bytes to out.
Result<void> seal_secret_key(std::span<const uint8_t> secret_key, std::string_view passphrase,
                             const ScryptParams &params, std::string_view header_line, std::span<uint8_t> out);

// The secret key, or "wrong passphrase" (status 1), or "altered" (status 1).
Result<SecretBytes> unseal_secret_key(std::span<const uint8_t> sealed, std::string_view passphrase,
                                      std::string_view header_line);

}  // namespace vorlan::cli
