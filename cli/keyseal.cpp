/*
 * Encrypts a secret key under a passphrase and opens it again. One scrypt run turns passphrase and
 * salt into an AES-256-GCM key and a few check bytes. The sealed form is a prefix (version, scrypt
 * parameters, salt, nonce, check bytes), then the ciphertext, then the tag. Sealing fills the
 * whole prefix before it encrypts, because the tag covers the prefix and the caller's header line.
 * Opening goes the other way: bounds on the parameters, scrypt, check bytes, then decryption, and
 * the same header line must be given.
 */
#include "cli/keyseal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <string>

namespace vorlan::cli {
namespace {

constexpr size_t aes_key_bytes = 32;
// The check bytes come from the same scrypt output as the key but are stored in the clear. They
// let unseal_secret_key tell a wrong passphrase from an altered file, which the tag alone cannot.
constexpr size_t derived_bytes = aes_key_bytes + seal_check_bytes;
// Bytes 0 to 3 hold the version, log2 N, r and p, one byte each; the later offsets build on this
// one. Moving any of them makes existing sealed keys unreadable.
constexpr size_t salt_at = 4;
constexpr size_t nonce_at = salt_at + seal_salt_bytes;
constexpr size_t check_at = nonce_at + seal_nonce_bytes;

// scrypt into a wiped buffer of derived_bytes.
Result<SecretBytes> derive(std::string_view passphrase, std::span<const uint8_t> salt, const ScryptParams &p) {
  SecretBytes out(derived_bytes, derived_bytes);
  // OpenSSL counts the block buffer p * 128 * r on top of N * 128 * r.
  const uint64_t maxmem = scrypt_memory(p) + uint64_t{128} * p.r * (p.p + 2);
  // scrypt wants N itself, so a log2_n of 15 is passed as 32768. Both callers have had the
  // parameters checked before they get here.
  if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(), salt.size(), uint64_t{1} << p.log2_n, p.r, p.p,
                     maxmem, out.data(), out.size()) != 1)
    return trouble("scrypt failed (out of memory?)");
  return out;
}

// Lets unique_ptr free the context on every early return in gcm.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// One AES-256-GCM pass: encrypts (tag written) or decrypts (tag checked).
// Returns false on any failure, including a tag that does not match.
bool gcm(bool encrypt, const uint8_t *key, const uint8_t *nonce, std::string_view aad1, std::span<const uint8_t> aad2,
         std::span<const uint8_t> in, uint8_t *out, uint8_t *tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  int len = 0;
  // The order matters: the nonce length must be set after the cipher is chosen and before the
  // nonce is given. Updates with a null output only authenticate their data, and they have to come
  // before the payload, in the same order for sealing and opening.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(seal_nonce_bytes), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce, encrypt) != 1 ||
      EVP_CipherUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t *>(aad1.data()),
                       static_cast<int>(aad1.size())) != 1 ||
      EVP_CipherUpdate(ctx.get(), nullptr, &len, aad2.data(), static_cast<int>(aad2.size())) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &len, in.data(), static_cast<int>(in.size())) != 1)
    return false;
  // When decrypting, the expected tag must be in place before the final call, which does the
  // comparison.
  if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(seal_tag_bytes), tag) != 1)
    return false;
  // Until this succeeds, decrypted bytes already in out are unverified, so callers must drop them
  // when gcm returns false.
  if (EVP_CipherFinal_ex(ctx.get(), out + len, &len) != 1) return false;
  return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(seal_tag_bytes), tag) == 1;
}

}  // namespace

Result<void> check_scrypt_params(const ScryptParams &p) {
  const auto refuse = [&](const std::string &why) -> Result<void> {
    return trouble("scrypt parameters out of bounds (log2 N " + std::to_string(p.log2_n) + ", r " +
                   std::to_string(p.r) + ", p " + std::to_string(p.p) + "): " + why);
  };
  const auto range = [](unsigned lo, unsigned hi) { return std::to_string(lo) + " to " + std::to_string(hi); };
  // The single ranges come first, so the memory and work figures below are computed from bounded
  // values only.
  if (p.log2_n < min_log2_n || p.log2_n > max_log2_n) return refuse("log2 N must be " + range(min_log2_n, max_log2_n));
  if (p.r < 1 || p.r > max_r) return refuse("r must be " + range(1, max_r));
  if (p.p < 1 || p.p > max_p) return refuse("p must be " + range(1, max_p));
  // A limit of scrypt itself. With r = 1, log2 N may be at most 15; with r = 8 the bound is 128.
  if (p.log2_n >= 16 * p.r) return refuse("N must be below 2^(16 r)");
  constexpr uint64_t mib = uint64_t{1} << 20;
  // N = 2^15 with r = 8 takes 128 * 32768 * 8 bytes, which is 32 MiB.
  if (scrypt_memory(p) > max_scrypt_memory)
    return refuse("needs " + std::to_string(scrypt_memory(p) / mib) + " MiB, more than the limit of " +
                  std::to_string(max_scrypt_memory / mib) + " MiB");
  // A separate limit because p multiplies the running time. N = 2^15, r = 8 and p = 1 give 262144,
  // and p = 4 gives four times that.
  if (scrypt_work(p) > max_scrypt_work)
    return refuse("N r p is " + std::to_string(scrypt_work(p)) + ", more than the limit of " +
                  std::to_string(max_scrypt_work) + " (" + std::to_string(max_scrypt_work_factor) +
                  " times the default)");
  return {};
}

Result<ScryptParams> sealed_params(std::span<const uint8_t> sealed) {
  // Guarantees that the fixed fields and the tag are there, so the reads below and the length
  // computed in unseal_secret_key stay in range.
  if (sealed.size() < seal_prefix_bytes + seal_tag_bytes) return trouble("the encrypted key is truncated");
  if (sealed[0] != seal_version)
    return trouble("unknown encryption format version " + std::to_string(sealed[0]) + " (this tool reads " +
                   std::to_string(seal_version) + ")");
  // These bytes are read from the file and the tag can only be checked after scrypt has run, so
  // they are bounded before they can cost memory or time.
  const ScryptParams p{sealed[1], sealed[2], sealed[3]};
  if (Result<void> ok = check_scrypt_params(p); !ok.ok()) return ok.error();
  return p;
}

Result<void> seal_secret_key(std::span<const uint8_t> secret_key, std::string_view passphrase,
                             const ScryptParams &params, std::string_view header_line, std::span<uint8_t> out) {
  if (out.size() != sealed_bytes(secret_key.size())) return trouble("internal error: wrong sealed size");
  if (Result<void> ok = check_scrypt_params(params); !ok.ok()) return ok.error();
  out[0] = seal_version;
  out[1] = static_cast<uint8_t>(params.log2_n);
  out[2] = static_cast<uint8_t>(params.r);
  out[3] = static_cast<uint8_t>(params.p);
  // Salt and nonce lie next to each other, so one call fills both. They are new for each sealing,
  // so the same passphrase gives a different key every time.
  if (RAND_bytes(out.data() + salt_at, static_cast<int>(seal_salt_bytes + seal_nonce_bytes)) != 1)
    return trouble("no random bytes for the salt");
  Result<SecretBytes> derived = derive(passphrase, out.subspan(salt_at, seal_salt_bytes), params);
  if (!derived.ok()) return derived.error();
  // Must come before gcm, which authenticates the whole prefix, check bytes included.
  std::memcpy(out.data() + check_at, derived->data() + aes_key_bytes, seal_check_bytes);
  uint8_t *ciphertext = out.data() + seal_prefix_bytes;
  // GCM ciphertext is as long as its input, so the tag goes right behind it, at secret_key.size().
  if (!gcm(true, derived->data(), out.data() + nonce_at, header_line, out.first(seal_prefix_bytes), secret_key,
           ciphertext, ciphertext + secret_key.size()))
    return trouble("encryption failed");
  return {};
}

Result<SecretBytes> unseal_secret_key(std::span<const uint8_t> sealed, std::string_view passphrase,
                                      std::string_view header_line) {
  Result<ScryptParams> params = sealed_params(sealed);
  if (!params.ok()) return params.error();
  Result<SecretBytes> derived = derive(passphrase, sealed.subspan(salt_at, seal_salt_bytes), *params);
  if (!derived.ok()) return derived.error();
  // Compared in constant time and before decryption. A changed salt ends here too, because it
  // derives different check bytes.
  if (CRYPTO_memcmp(derived->data() + aes_key_bytes, sealed.data() + check_at, seal_check_bytes) != 0)
    return rejected("wrong passphrase");
  const size_t n = sealed.size() - seal_prefix_bytes - seal_tag_bytes;
  SecretBytes key(n, n);
  // Copied because gcm takes a writable tag pointer, while sealed is read-only.
  uint8_t tag[seal_tag_bytes];
  std::memcpy(tag, sealed.data() + seal_prefix_bytes + n, seal_tag_bytes);
  if (!gcm(false, derived->data(), sealed.data() + nonce_at, header_line, sealed.first(seal_prefix_bytes),
           sealed.subspan(seal_prefix_bytes, n), key.data(), tag))
    return rejected("the encrypted secret key was altered (its authentication tag does not match)");
  return key;
}

}  // namespace vorlan::cli
