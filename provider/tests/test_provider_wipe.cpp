// Every copy the provider makes of a secret key is wiped before it is freed.
// OpenSSL's allocator is replaced (before anything is allocated) by one that
// keeps what each freed block held; after a run through every operation that
// touches the secret key, no freed block may contain a piece of it. The
// negative control frees a copy without wiping it and must be seen.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "provider/tests/provider_fixture.hpp"

namespace vorlan::provider::testing {
namespace {

// Each block carries its size in front, so free knows what to look at.
constexpr size_t header = 16;
std::mutex graveyard_lock;
bool recording = false;
struct freed_block {
  bytes content;
  const char *file;  // where it was freed
  int line;
};
std::vector<freed_block> *graveyard = nullptr;  // while recording

void bury(void *user, size_t size, const char *file, int line) {
  if (size < 32) return;
  std::lock_guard<std::mutex> guard(graveyard_lock);
  if (recording)
    graveyard->push_back({bytes(static_cast<uint8_t *>(user), static_cast<uint8_t *>(user) + size), file, line});
}

size_t block_size(void *user) {
  size_t n;
  std::memcpy(&n, static_cast<uint8_t *>(user) - header, sizeof n);
  return n;
}

// A new block is filled, so that what a block holds when it is freed was put
// there during its life, not left by an earlier user of the same memory
// (such as a test's own copy of the key, or a block OpenSSL freed unwiped).
void *hooked_malloc(size_t n, const char *, int) {
  auto *raw = static_cast<uint8_t *>(std::malloc(n + header));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &n, sizeof n);
  std::memset(raw + header, 0xa5, n);
  return raw + header;
}

void hooked_free(void *user, const char *file, int line) {
  if (user == nullptr) return;
  bury(user, block_size(user), file, line);
  std::free(static_cast<uint8_t *>(user) - header);
}

void *hooked_realloc(void *user, size_t n, const char *file, int line) {
  if (user == nullptr) return hooked_malloc(n, file, line);
  void *grown = hooked_malloc(n, file, line);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, user, std::min(n, block_size(user)));
  hooked_free(user, file, line);
  return grown;
}

// Pieces of the secret key: its first and last 32 bytes (the coefficients of
// s, and the seeds).
bool holds_secret(const bytes &block, const bytes &sk) {
  for (size_t at : {size_t(0), sk.size() - 32}) {
    const auto piece = sk.begin() + long(at);
    if (std::search(block.begin(), block.end(), piece, piece + 32) != block.end()) return true;
  }
  return false;
}

// OpenSSL 3.0's own decoders (in its default provider) for PEM and for
// decrypting EncryptedPrivateKeyInfo free their DER copy of a private key
// without wiping it. Those copies are OpenSSL's, made before the input reaches
// this provider; they are listed and left out of the check.
bool freed_by_openssl_decoder(const char *file) {
  if (file == nullptr) return false;
  const std::string f = file;
  for (const char *known : {"encode_decode/decode_pem2der.c", "encode_decode/decode_epki2pki.c"})
    if (f.size() >= std::strlen(known) && f.compare(f.size() - std::strlen(known), std::string::npos, known) == 0)
      return true;
  return false;
}

// The places that freed a block holding the key, one a line; OpenSSL's
// decoders are included only when asked for.
std::string blocks_holding(const bytes &sk, bool include_openssl_decoders = false) {
  std::lock_guard<std::mutex> guard(graveyard_lock);
  std::string where;
  for (const freed_block &b : *graveyard)
    if (holds_secret(b.content, sk) && (include_openssl_decoders || !freed_by_openssl_decoder(b.file)))
      where += std::string(b.file ? b.file : "?") + ":" + std::to_string(b.line) + " (" +
               std::to_string(b.content.size()) + " bytes)\n";
  return where;
}

void start_recording() {
  std::lock_guard<std::mutex> guard(graveyard_lock);
  graveyard->clear();
  recording = true;
}

void stop_recording() {
  std::lock_guard<std::mutex> guard(graveyard_lock);
  recording = false;
}

bytes raw_private(EVP_PKEY *pkey) {
  size_t n = 0;
  bytes out;
  if (EVP_PKEY_get_raw_private_key(pkey, nullptr, &n) > 0) {
    out.resize(n);
    if (EVP_PKEY_get_raw_private_key(pkey, out.data(), &n) <= 0) out.clear();
  }
  return out;
}

class ProviderWipe : public ::testing::TestWithParam<set_case> {};

TEST_P(ProviderWipe, NegativeControlSeesAnUnwipedCopy) {
  bytes sk(GetParam().sk_bytes);
  for (size_t i = 0; i < sk.size(); ++i) sk[i] = uint8_t(i * 31 + 7);
  start_recording();
  void *wiped = OPENSSL_malloc(sk.size());
  std::memcpy(wiped, sk.data(), sk.size());
  OPENSSL_clear_free(wiped, sk.size());
  EXPECT_EQ(blocks_holding(sk), "");
  void *kept = OPENSSL_malloc(sk.size() + 100);
  std::memcpy(static_cast<uint8_t *>(kept) + 50, sk.data(), sk.size());
  OPENSSL_free(kept);
  stop_recording();
  EXPECT_NE(blocks_holding(sk), "");
}

// Freed blocks of exactly this size.
size_t freed_of_size(size_t size) {
  std::lock_guard<std::mutex> guard(graveyard_lock);
  return size_t(std::count_if(graveyard->begin(), graveyard->end(),
                              [size](const freed_block &b) { return b.content.size() == size; }));
}

// Generation, raw export and import, signing (one-shot and streamed, which
// prepares the secret key: the prepared key holds the secret key's bytes
// too), duplication, the key check, PKCS#8 in the clear and encrypted,
// decoding both back, and freeing it all.
TEST_P(ProviderWipe, NoFreedBlockHoldsTheSecretKey) {
  bytes sk, seed(VORLAN_SEED_BYTES);
  size_t freed_blocks = 0;
  start_recording();
  {
    provider_env env;
    ASSERT_TRUE(env.ready());
    EVP_PKEY *key = env.generate(GetParam().name);
    ASSERT_NE(key, nullptr);
    sk = raw_private(key);
    ASSERT_EQ(sk.size(), GetParam().sk_bytes);
    // The seed the key was made from: PEM below writes it (the seed form).
    size_t seed_len = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(key, "seed", seed.data(), seed.size(), &seed_len), 1);

    const uint8_t message[] = "wiping";
    for (int streamed = 0; streamed < 2; ++streamed) {
      EVP_MD_CTX *ctx = EVP_MD_CTX_new();
      size_t n = GetParam().sig_bytes;
      bytes sig(n);
      ASSERT_GT(EVP_DigestSignInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key, nullptr), 0);
      if (streamed) {
        ASSERT_GT(EVP_DigestSignUpdate(ctx, message, sizeof message), 0);
        EVP_MD_CTX *copy = EVP_MD_CTX_new();
        ASSERT_GT(EVP_MD_CTX_copy_ex(copy, ctx), 0);
        EVP_MD_CTX_free(copy);
        ASSERT_GT(EVP_DigestSignFinal(ctx, sig.data(), &n), 0);
      } else {
        ASSERT_GT(EVP_DigestSign(ctx, sig.data(), &n, message, sizeof message), 0);
      }
      EVP_MD_CTX_free(ctx);
    }

    EVP_PKEY *dup = EVP_PKEY_dup(key);
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(env.libctx(), dup, nullptr);
    EXPECT_EQ(EVP_PKEY_check(check), 1);
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_free(dup);
    EVP_PKEY *imported = EVP_PKEY_new_raw_private_key_ex(env.libctx(), GetParam().name, nullptr, sk.data(), sk.size());
    ASSERT_NE(imported, nullptr);
    EVP_PKEY_free(imported);

    char pass[] = "passphrase";
    for (const EVP_CIPHER *cipher : {static_cast<const EVP_CIPHER *>(nullptr), EVP_aes_256_cbc()}) {
      BIO *mem = BIO_new(BIO_s_mem());
      ASSERT_GT(PEM_write_bio_PrivateKey_ex(mem, key, cipher, nullptr, 0, nullptr, pass, env.libctx(), nullptr), 0);
      EVP_PKEY *back = PEM_read_bio_PrivateKey_ex(mem, nullptr, nullptr, pass, env.libctx(), nullptr);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(raw_private(back), sk);
      EVP_PKEY_free(back);
      BIO_free(mem);
    }
    EVP_PKEY_free(key);
  }
  stop_recording();
  {
    std::lock_guard<std::mutex> guard(graveyard_lock);
    freed_blocks = graveyard->size();
  }
  // The check saw the run: key copies were freed, just not with the key in
  // them; among them the prepared secret key's block (its size and the room
  // to align it).
  EXPECT_GT(freed_blocks, 10u);
  EXPECT_GE(freed_of_size(GetParam().info->prepared_secret_key_bytes + VORLAN_PREPARED_ALIGNMENT - 1), 1u);
  EXPECT_EQ(blocks_holding(sk), "");
  EXPECT_EQ(blocks_holding(seed), "") << "the seed";
  const std::string openssl_copies = blocks_holding(sk, true) + blocks_holding(seed, true);
  if (!openssl_copies.empty()) std::printf("left unwiped by OpenSSL's own decoders:\n%s", openssl_copies.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sets, ProviderWipe, ::testing::ValuesIn(set_cases), set_case_name);

}  // namespace
}  // namespace vorlan::provider::testing

int main(int argc, char **argv) {
  using namespace vorlan::provider::testing;
  graveyard = new std::vector<freed_block>;
  // Must come before OpenSSL's first allocation.
  if (!CRYPTO_set_mem_functions(hooked_malloc, hooked_realloc, hooked_free)) {
    std::fprintf(stderr, "OpenSSL allocated before main: the allocator cannot be replaced\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
