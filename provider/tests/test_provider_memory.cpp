// What the provider allocates for a message: OpenSSL's allocator is replaced
// (before anything is allocated) by one that notes the largest block asked
// for while a step runs. One-shot signing and verification allocate nothing
// the size of the message; a streamed one holds it once, while the Updates
// run, and neither Final (which on OpenSSL 3.0 works on a duplicate of the
// context) nor a context copy allocates it again. The Updates are the
// negative control: there the message's block must be seen. On OpenSSL 3.5 a
// verify_message whose signature is given first holds none of the message,
// against the control of the same verification with the signature given at
// the end, which holds it.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>

#include "provider/tests/message_api.hpp"
#include "provider/tests/provider_fixture.hpp"

namespace vorlan::provider::testing {
namespace {

std::atomic<size_t> largest{0};

void note(size_t n) {
  size_t seen = largest.load(std::memory_order_relaxed);
  while (n > seen && !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

void *noting_malloc(size_t n, const char *, int) {
  note(n);
  return std::malloc(n);
}
void *noting_realloc(void *p, size_t n, const char *, int) {
  note(n);
  return std::realloc(p, n);
}
void noting_free(void *p, const char *, int) { std::free(p); }

// The largest block allocated while step runs.
template <class F>
size_t largest_during(F step) {
  largest = 0;
  step();
  return largest;
}

class ProviderMemory : public ::testing::TestWithParam<set_case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.ready());
    key = env.generate(GetParam().name);
    ASSERT_NE(key, nullptr);
  }
  void TearDown() override { EVP_PKEY_free(key); }

  EVP_MD_CTX *started(bool signing) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const int r = signing ? EVP_DigestSignInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key, nullptr)
                          : EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key, nullptr);
    EXPECT_GT(r, 0);
    return ctx;
  }

  provider_env env;
  EVP_PKEY *key = nullptr;
};

constexpr size_t message_bytes = size_t{8} << 20;
// Anything a quarter of the message or larger is a copy of (much of) it.
constexpr size_t copy_size = message_bytes / 4;
constexpr size_t piece = 64 << 10;

TEST_P(ProviderMemory, OneShotCallsCopyNoMessage) {
  const bytes m(message_bytes, 0x3c);
  bytes sig(GetParam().sig_bytes);
  size_t n = sig.size();
  EVP_MD_CTX *ctx = started(true);
  EXPECT_LT(largest_during([&] { ASSERT_GT(EVP_DigestSign(ctx, sig.data(), &n, m.data(), m.size()), 0); }), copy_size);
  EVP_MD_CTX_free(ctx);
  ctx = started(false);
  EXPECT_LT(largest_during([&] { EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), n, m.data(), m.size()), 1); }), copy_size);
  EVP_MD_CTX_free(ctx);
}

TEST_P(ProviderMemory, StreamedMessageIsHeldOnceAndFinalCopiesNothing) {
  const bytes m(message_bytes, 0x3c);
  bytes sig(GetParam().sig_bytes);
  for (bool signing : {true, false}) {
    SCOPED_TRACE(signing ? "signing" : "verifying");
    EVP_MD_CTX *ctx = started(signing);
    const size_t held = largest_during([&] {
      for (size_t at = 0; at < m.size(); at += piece) ASSERT_GT(EVP_DigestUpdate(ctx, m.data() + at, piece), 0);
    });
    EXPECT_GE(held, message_bytes);  // the control: the message's own block is seen
    size_t n = sig.size();
    EXPECT_LT(largest_during([&] {
                if (signing) {
                  size_t size_only = 0;
                  ASSERT_GT(EVP_DigestSignFinal(ctx, nullptr, &size_only), 0);
                  ASSERT_GT(EVP_DigestSignFinal(ctx, sig.data(), &n), 0);
                } else {
                  EXPECT_EQ(EVP_DigestVerifyFinal(ctx, sig.data(), sig.size()), 1);
                }
              }),
              copy_size);
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    EXPECT_LT(largest_during([&] { ASSERT_GT(EVP_MD_CTX_copy_ex(copy, ctx), 0); }), copy_size);
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(ctx);
  }
}

TEST_P(ProviderMemory, VerificationWithTheSignatureFirstHoldsNoMessage) {
  const message_api &api = message_calls();
  if (!api.available()) GTEST_SKIP() << "no message-signing interface in this OpenSSL (3.5 has it)";
  const bytes m(message_bytes, 0x3c);
  bytes sig(GetParam().sig_bytes);
  size_t n = sig.size();
  EVP_MD_CTX *signer = started(true);
  ASSERT_GT(EVP_DigestSign(signer, sig.data(), &n, m.data(), m.size()), 0);
  EVP_MD_CTX_free(signer);
  EVP_SIGNATURE *alg = EVP_SIGNATURE_fetch(env.libctx(), GetParam().name, nullptr);
  ASSERT_NE(alg, nullptr);
  for (bool signature_first : {true, false}) {
    SCOPED_TRACE(signature_first ? "signature first" : "signature at the end");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key, nullptr);
    ASSERT_GT(api.verify_message_init(ctx, alg, nullptr), 0);
    if (signature_first) {
      ASSERT_GT(api.set_signature(ctx, sig.data(), sig.size()), 0);
    }
    const size_t during = largest_during([&] {
      for (size_t at = 0; at < m.size(); at += piece)
        ASSERT_GT(api.verify_message_update(ctx, m.data() + at, piece), 0);
    });
    if (signature_first) {
      EXPECT_LT(during, piece);
    } else {
      EXPECT_GE(during, message_bytes);  // the control: held
      ASSERT_GT(api.set_signature(ctx, sig.data(), sig.size()), 0);
    }
    EXPECT_EQ(api.verify_message_final(ctx), 1);
    EVP_PKEY_CTX_free(ctx);
  }
  EVP_SIGNATURE_free(alg);
}

INSTANTIATE_TEST_SUITE_P(Sets, ProviderMemory, ::testing::ValuesIn(set_cases), set_case_name);

}  // namespace
}  // namespace vorlan::provider::testing

int main(int argc, char **argv) {
  using namespace vorlan::provider::testing;
  // Must come before OpenSSL's first allocation.
  if (!CRYPTO_set_mem_functions(noting_malloc, noting_realloc, noting_free)) {
    std::fprintf(stderr, "OpenSSL allocated before main: the allocator cannot be replaced\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
