/*
 * Turns a PrivateKeyInfo into passphrase-encrypted PKCS#8 and back. Reading takes two calls: the
 * first only parses the bytes, the second decrypts them. Before decrypting, the algorithm
 * parameters are unpacked layer by layer down to the key derivation and its cost is held against
 * fixed limits, since those numbers come from the file and would otherwise set how much work a
 * single guess at the passphrase costs. Encrypting takes its cost from a constant instead.
 */
#include "cli/pkcs8.h"

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <bit>
#include <limits>
#include <optional>
#include <string>

namespace vorlan::cli {
namespace {

struct BioFree {
  void operator()(BIO *b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct P8Free {
  void operator()(PKCS8_PRIV_KEY_INFO *p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
using PrivateKeyInfo = std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free>;

// An ASN.1 INTEGER as a count, or nullopt if it is negative or too large.
std::optional<uint64_t> count_of(const ASN1_INTEGER *i) {
  uint64_t v = 0;
  // A null INTEGER counts as unreadable, so callers need not test optional or damaged fields
  // themselves.
  if (i == nullptr || ASN1_INTEGER_get_uint64(&v, i) != 1) return std::nullopt;
  return v;
}

Result<void> check_pbkdf2(const ASN1_TYPE *parameter) {
  PBKDF2PARAM *kdf = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), parameter));
  const std::optional<uint64_t> iterations = kdf ? count_of(kdf->iter) : std::nullopt;
  // The count is already copied out, so one free here covers each return below; kdf may be null.
  PBKDF2PARAM_free(kdf);
  if (!iterations) return trouble("the encrypted key's PBKDF2 parameters are damaged");
  if (*iterations > max_pbkdf2_iterations)
    return trouble("the encrypted key asks for " + std::to_string(*iterations) + " PBKDF2 iterations, more than the " +
                   std::to_string(max_pbkdf2_iterations) + " this tool runs");
  return {};
}

Result<void> check_scrypt(const ASN1_TYPE *parameter) {
  SCRYPT_PARAMS *sp = static_cast<SCRYPT_PARAMS *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter));
  std::optional<uint64_t> n, r, p;
  if (sp != nullptr) {
    n = count_of(sp->costParameter);
    r = count_of(sp->blockSize);
    p = count_of(sp->parallelizationParameter);
  }
  SCRYPT_PARAMS_free(sp);
  // N must be a power of two: 16384 & 16383 is 0, while 16385 & 16384 is not. The test for N < 2
  // catches 0, which would pass that one. r and p are bounded while still 64 bits wide, because
  // the casts below would turn 2^32 + 8 into 8.
  if (!n || !r || !p || *n < 2 || (*n & (*n - 1)) != 0 || *r > max_r || *p > max_p)
    return trouble("the encrypted key's scrypt parameters are damaged or out of bounds");
  // With N a power of two, its trailing zero bits are its logarithm: 16384 gives 14.
  const ScryptParams params{static_cast<unsigned>(std::countr_zero(*n)), static_cast<unsigned>(*r),
                            static_cast<unsigned>(*p)};
  // The bounds of the tool's own key files, so that no file makes it spend more.
  if (Result<void> ok = check_scrypt_params(params); !ok.ok()) return ok.error();
  return {};
}

// The key derivation's cost, read before any passphrase is used.
Result<void> check_kdf_cost(const X509_SIG *sig) {
  const X509_ALGOR *alg = nullptr;
  // alg is lent by sig and must not be freed.
  X509_SIG_get0(sig, &alg, nullptr);
  if (OBJ_obj2nid(alg->algorithm) != NID_pbes2)
    return trouble(
        "the key is encrypted with a scheme other than PBES2 (re-encrypt it with openssl pkcs8 -topk8 -v2 "
        "aes-256-cbc)");
  PBE2PARAM *pbe2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
  if (pbe2 == nullptr) return trouble("the encrypted key's PBES2 parameters are damaged");
  const int kdf = OBJ_obj2nid(pbe2->keyfunc->algorithm);
  Result<void> ok = kdf == NID_id_pbkdf2   ? check_pbkdf2(pbe2->keyfunc->parameter)
                    : kdf == NID_id_scrypt ? check_scrypt(pbe2->keyfunc->parameter)
                                           : Result<void>(trouble("the encrypted key's key derivation is neither "
                                                                  "PBKDF2 nor scrypt"));
  // The parameter just checked lies inside pbe2, so this free has to come after the check.
  PBE2PARAM_free(pbe2);
  return ok;
}

}  // namespace

EncryptedKey read_encrypted_key(std::span<const uint8_t> in, bool pem) {
  // Keeps the casts to int and long below from cutting the length short.
  if (in.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  if (pem) {
    Bio bio(BIO_new_mem_buf(in.data(), static_cast<int>(in.size())));
    return EncryptedKey(bio ? PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  }
  const unsigned char *p = in.data();
  EncryptedKey key(d2i_X509_SIG(nullptr, &p, static_cast<long>(in.size())));
  // d2i moves p past what it parsed; stopping short of the end means bytes follow the structure,
  // and the input is refused.
  if (key && p != in.data() + in.size()) return nullptr;
  return key;
}

Result<SecretBytes> decrypt_private_key(const EncryptedKey &key, std::string_view passphrase) {
  if (Result<void> ok = check_kdf_cost(key.get()); !ok.ok()) return ok.error();
  PrivateKeyInfo p8(
      PKCS8_decrypt_ex(key.get(), passphrase.data(), static_cast<int>(passphrase.size()), nullptr, nullptr));
  // CBC has no tag, so a wrong key shows only as bad padding or unparsable DER, just as damage
  // does.
  if (!p8) return rejected("wrong passphrase (or the encrypted key is damaged)");
  const int len = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), nullptr);
  if (len <= 0) return trouble("the decrypted key cannot be encoded");
  SecretBytes der(static_cast<size_t>(len), static_cast<size_t>(len));
  // i2d advances the pointer it is given, hence a copy.
  unsigned char *at = der.data();
  if (i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &at) != len) return trouble("the decrypted key cannot be encoded");
  return der;
}

Result<std::vector<uint8_t>> encrypt_private_key(std::span<const uint8_t> der, std::string_view passphrase, bool pem) {
  const unsigned char *p = der.data();
  PrivateKeyInfo p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!p8) return trouble("internal error: the library's PrivateKeyInfo does not parse");
  // The null salt and IV make OpenSSL draw random ones, 16 bytes of salt, so encrypting the same
  // key twice gives different output.
  X509_ALGOR *pbe = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 16, nullptr, uint64_t{1} << pkcs8_scrypt.log2_n,
                                          pkcs8_scrypt.r, pkcs8_scrypt.p);
  if (pbe == nullptr) return trouble("encryption failed (scrypt parameters)");
  EncryptedKey sealed(
      PKCS8_set0_pbe_ex(passphrase.data(), static_cast<int>(passphrase.size()), p8.get(), pbe, nullptr, nullptr));
  if (!sealed) {
    // Only a successful call takes ownership of pbe; after a failure it is still ours to free.
    X509_ALGOR_free(pbe);
    return trouble("encryption failed (out of memory?)");
  }
  Bio out(BIO_new(BIO_s_mem()));
  if (!out || (pem ? PEM_write_bio_PKCS8(out.get(), sealed.get()) : i2d_PKCS8_bio(out.get(), sealed.get())) <= 0)
    return trouble("encryption failed (cannot encode)");
  char *data = nullptr;
  const long n = BIO_get_mem_data(out.get(), &data);
  // data points into the BIO's own buffer, so the bytes are copied out before the BIO goes.
  return std::vector<uint8_t>(data, data + n);
}

}  // namespace vorlan::cli
