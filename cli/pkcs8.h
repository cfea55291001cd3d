// Encrypted PKCS#8 (EncryptedPrivateKeyInfo, RFC 5958) as OpenSSL writes and
// reads it, around the PrivateKeyInfo DER that the library makes and reads:
// PBES2 with scrypt and AES-256-CBC written, PBES2 with scrypt or PBKDF2
// read (`openssl pkcs8 -topk8` writes either). Only the encryption is
// OpenSSL's; the key inside is never parsed here.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cli/keyseal.h"
#include "cli/result.h"
#include "cli/secret.h"

namespace vorlan::cli {

// The scrypt cost of what export writes: the most OpenSSL 3 decrypts with its
// default memory limit of 32 MiB (N r 128 bytes and a little more), as
// `openssl pkcs8 -topk8 -scrypt` writes it.
inline constexpr ScryptParams pkcs8_scrypt{14, 8, 1};
// PBKDF2 iterations read at most: some seconds of work, as for scrypt.
inline constexpr uint64_t max_pbkdf2_iterations = 5'000'000;

// An EncryptedPrivateKeyInfo read from PEM text ("ENCRYPTED PRIVATE KEY") or
// DER, not yet decrypted.
struct SigFree {
  void operator()(X509_SIG *s) const { X509_SIG_free(s); }
};
using EncryptedKey = std::unique_ptr<X509_SIG, SigFree>;

// Null if the bytes are not one whole EncryptedPrivateKeyInfo.
EncryptedKey read_encrypted_key(std::span<const uint8_t> in, bool pem);

// The PrivateKeyInfo DER inside, once the key derivation's cost is within
// the bounds above; a wrong passphrase (or damaged ciphertext) is status 1.
Result<SecretBytes> decrypt_private_key(const EncryptedKey &key, std::string_view passphrase);

// The PrivateKeyInfo DER encrypted under the passphrase, as PEM text or DER.
Result<std::vector<uint8_t>> encrypt_private_key(std::span<const uint8_t> der, std::string_view passphrase, bool pem);

}  // namespace vorlan::cli
