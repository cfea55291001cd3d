// The provider through libcrypto's EVP interface: key management, signing
// and verification, the key encodings and their errors, for both sets.
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "provider/codec.hpp"
#include "provider/tests/message_api.hpp"
#include "provider/tests/provider_fixture.hpp"
#include "vorlan/vorlan_oids.h"

namespace vorlan::provider::testing {
namespace {

// Drives the provider through libcrypto in a library context of its own, so nothing depends on the
// process-wide default context. SetUp loads the providers and generates a fresh key for each test,
// and the helpers sign, verify and import raw keys in that same context. They report failure by
// value (empty bytes, a null pointer or -100) and leave the reason on the thread's error queue.
// The drain functions read and empty that queue, so a test that looks for a message must do so
// after the failing call and before the next drain. The smart pointers here free keys and BIOs
// even when an assertion leaves a test early.
struct pkey_deleter {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_deleter>;

struct bio_deleter {
  void operator()(BIO *b) const { BIO_free(b); }
};
using bio_ptr = std::unique_ptr<BIO, bio_deleter>;

// The first call, with no buffer, asks for the length and the second fills the buffer. A key
// without a public part gives an empty vector, as does any other failure.
bytes raw_public(EVP_PKEY *pkey) {
  size_t n = 0;
  if (EVP_PKEY_get_raw_public_key(pkey, nullptr, &n) <= 0) return {};
  bytes out(n);
  if (EVP_PKEY_get_raw_public_key(pkey, out.data(), &n) <= 0) return {};
  return out;
}

// As with raw_public, empty means that no private key could be read. Tests use this to show that a
// public key carries no secret.
bytes raw_private(EVP_PKEY *pkey) {
  size_t n = 0;
  if (EVP_PKEY_get_raw_private_key(pkey, nullptr, &n) <= 0) return {};
  bytes out(n);
  if (EVP_PKEY_get_raw_private_key(pkey, out.data(), &n) <= 0) return {};
  return out;
}

// The zero byte sits inside the message: code that took it for a C string would stop after 9 of
// the 11 bytes.
const bytes message = {'a', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e', 0, 0xff};

class ProviderEvp : public ::testing::TestWithParam<set_case> {
 protected:
  // A fatal failure here makes the test framework skip the test body, so the tests can use env and
  // key without checking them again.
  void SetUp() override {
    ASSERT_TRUE(env.ready()) << drain_errors();
    key.reset(env.generate(GetParam().name));
    ASSERT_NE(key, nullptr) << drain_errors();
  }
  // The error queue belongs to the thread, not to the test. What is left on it would turn up in
  // the next test's searches for messages.
  void TearDown() override { ERR_clear_error(); }

  // EVP_DigestSign with no digest: the way X.509 and applications sign.
  bytes digest_sign(EVP_PKEY *pkey, const bytes &m, const char *md = nullptr) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bytes sig;
    size_t n = 0;
    // The library context is passed explicitly because the provider is loaded only there. The
    // first EVP_DigestSign call gives the size, and the second takes n as the buffer's capacity
    // and sets it to the length written.
    if (EVP_DigestSignInit_ex(ctx, nullptr, md, env.libctx(), nullptr, pkey, nullptr) > 0 &&
        EVP_DigestSign(ctx, nullptr, &n, m.data(), m.size()) > 0) {
      sig.resize(n);
      if (EVP_DigestSign(ctx, sig.data(), &n, m.data(), m.size()) > 0)
        sig.resize(n);
      else
        sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    return sig;
  }

  // 1 verified, 0 not verified, -100 the context did not start.
  int digest_verify(EVP_PKEY *pkey, const bytes &m, const bytes &sig) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // -100 makes a failed start stand out from what EVP_DigestVerify returns, so a test expecting
    // 0 cannot pass because nothing ran.
    int r = -100;
    if (EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, pkey, nullptr) > 0)
      r = EVP_DigestVerify(ctx, sig.data(), sig.size(), m.data(), m.size());
    EVP_MD_CTX_free(ctx);
    return r;
  }

  // Either key may be null and is then left out of the parameters; the array has room for both and
  // the end marker. Giving sk selects a key pair even without pk, which is how a private key is
  // imported alone. A refused import gives a null pointer.
  pkey_ptr from_raw(const bytes *pk, const bytes *sk) {
    OSSL_PARAM params[3];
    size_t n = 0;
    if (pk)
      params[n++] =
          OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t *>(pk->data()), pk->size());
    if (sk)
      params[n++] =
          OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, const_cast<uint8_t *>(sk->data()), sk->size());
    params[n] = OSSL_PARAM_construct_end();
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(env.libctx(), GetParam().name, nullptr);
    if (ctx && EVP_PKEY_fromdata_init(ctx) > 0)
      (void)EVP_PKEY_fromdata(ctx, &pkey, sk ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    return pkey_ptr(pkey);
  }

  // Members are destroyed in reverse order, so key is freed before env unloads the providers and
  // frees the context. Keep this order.
  provider_env env;
  pkey_ptr key;
};

TEST_P(ProviderEvp, KeyReportsSizesSecurityAndNoDigest) {
  const set_case &set = GetParam();
  // EVP reports the largest signature as the key's size, in bytes, while the bit count below is
  // that of the public key, 8 times its length.
  EXPECT_EQ(EVP_PKEY_get_size(key.get()), int(set.sig_bytes));
  EXPECT_EQ(EVP_PKEY_get_security_bits(key.get()), set.security_bits);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), int(8 * set.pk_bytes));
  // 2: the digest is mandatory, and "UNDEF": it must be left out.
  char md[64] = "";
  EXPECT_EQ(EVP_PKEY_get_default_digest_name(key.get(), md, sizeof md), 2);
  EXPECT_STREQ(md, "UNDEF");
  EXPECT_TRUE(EVP_PKEY_is_a(key.get(), set.name));
  EXPECT_EQ(raw_public(key.get()).size(), set.pk_bytes);
  EXPECT_EQ(raw_private(key.get()).size(), set.sk_bytes);
}

TEST_P(ProviderEvp, EveryNameOfTheSetFindsItsKeyManagement) {
  std::string lower = GetParam().name;
  for (char &c : lower) c = char(std::tolower(c));
  const bool p1 = GetParam().name == std::string("VORLAN-P-I");
  const std::string oid = p1 ? VORLAN_P1_OID : VORLAN_P3_OID;
  const std::string short_name = p1 ? "VORLANP1" : "vorlanp3";  // the TLS scheme's name, either case
  for (const std::string &name : {std::string(GetParam().name), lower, oid, short_name}) {
    pkey_ptr k(env.generate(name.c_str()));
    ASSERT_NE(k, nullptr) << name << "\n" << drain_errors();
    EXPECT_TRUE(EVP_PKEY_is_a(k.get(), GetParam().name)) << name;
  }
}

TEST_P(ProviderEvp, RawKeysRoundTripAndMatch) {
  const bytes pk = raw_public(key.get()), sk = raw_private(key.get());
  pkey_ptr full = from_raw(&pk, &sk), pub = from_raw(&pk, nullptr);
  ASSERT_NE(full, nullptr) << drain_errors();
  ASSERT_NE(pub, nullptr) << drain_errors();
  EXPECT_EQ(raw_public(full.get()), pk);
  EXPECT_EQ(raw_private(full.get()), sk);
  // EVP_PKEY_eq gives 1 for equal, 0 for different and a negative value when it cannot compare.
  // The exact values here keep "different" from being confused with "not comparable".
  EXPECT_EQ(EVP_PKEY_eq(full.get(), key.get()), 1);
  EXPECT_EQ(EVP_PKEY_eq(pub.get(), key.get()), 1);
  pkey_ptr other(env.generate(GetParam().name));
  EXPECT_EQ(EVP_PKEY_eq(other.get(), key.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(other.get(), pub.get()), 0);

  pkey_ptr copy(EVP_PKEY_dup(key.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(raw_private(copy.get()), sk);
  EXPECT_EQ(EVP_PKEY_eq(copy.get(), key.get()), 1);

  // The public key's presence, and the private key's absence, are reported.
  EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(env.libctx(), pub.get(), nullptr);
  EXPECT_EQ(EVP_PKEY_public_check(check), 1);
  // Both 0 and a negative result count as absence here, so the test asks only that the check does
  // not succeed.
  EXPECT_NE(EVP_PKEY_private_check(check), 1);
  EVP_PKEY_CTX_free(check);
}

TEST_P(ProviderEvp, ImportOfTheWrongLengthIsRefusedAndSaysWhy) {
  const set_case &set = GetParam();
  // The lengths cover an empty key, a single byte and one byte to either side of the right size.
  // Draining the queue in each round keeps one length's message from satisfying the next.
  for (size_t len : {size_t(0), size_t(1), set.pk_bytes - 1, set.pk_bytes + 1}) {
    SCOPED_TRACE(len);
    const bytes pk(len, 7);
    EXPECT_EQ(from_raw(&pk, nullptr), nullptr);
    EXPECT_NE(drain_errors_with_data().find("public key of " + std::to_string(pk.size()) + " bytes, expected " +
                                            std::to_string(set.pk_bytes)),
              std::string::npos);
  }
  const bytes pk = raw_public(key.get());
  // The public key is a valid one, so the refusal must come from the private half. A length of
  // pk_bytes stands for a public key handed over in the private key's place.
  for (size_t len : {set.sk_bytes - 1, set.sk_bytes + 1, set.pk_bytes}) {
    const bytes sk(len, 7);
    EXPECT_EQ(from_raw(&pk, &sk), nullptr) << len;
    EXPECT_NE(drain_errors_with_data().find("private key of " + std::to_string(len) + " bytes, expected"),
              std::string::npos);
  }
}

// A public key with its first coefficient at 2^q_log - 1, not below q (the
// fields are little-endian, q_log is at most 32 bits).
bytes with_coefficient_not_below_q(bytes pk) {
  for (size_t i = 0; i < 4; ++i) pk[i] = 0xff;
  return pk;
}

// A key's halves must belong together and a public key must be in its one
// form, whichever way the key arrives: raw import, or PrivateKeyInfo and
// SubjectPublicKeyInfo through the decoders. A secret key alone gets its
// public half from it.
TEST_P(ProviderEvp, KeysWithHalvesOfDifferentPairsOrMalformedPublicKeysAreRefused) {
  const set_case &set = GetParam();
  const set_info &info = *set.info;
  pkey_ptr other(env.generate(set.name));
  const bytes pk = raw_public(key.get()), sk = raw_private(key.get()), other_pk = raw_public(other.get());
  const bytes bad_pk = with_coefficient_not_below_q(pk);
  // The precondition: the library itself refuses that key as not in its one form.
  const bytes sig = digest_sign(key.get(), message);
  ASSERT_EQ(set.library_verify(sig.data(), message.data(), message.size(), bad_pk.data()), VORLAN_ERR_PUBLIC_KEY);

  const std::string mismatch = "the public key is not the one of the secret key";
  const std::string malformed = "public key not in its one valid form";
  const struct {
    const char *what;
    const bytes *pk, *sk;
    const char *refused;  // the reason, or null: accepted
  } cases[] = {
      {"a key pair", &pk, &sk, nullptr},
      {"a secret key alone", nullptr, &sk, nullptr},
      {"a public key alone", &pk, nullptr, nullptr},
      {"the secret key with another pair's public key", &other_pk, &sk, mismatch.c_str()},
      {"the secret key with its public key not in its one form", &bad_pk, &sk, mismatch.c_str()},
      {"a public key not in its one form", &bad_pk, nullptr, malformed.c_str()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The raw parts, and the DER structure of the same parts.
    bytes der(c.sk ? pkcs8_size(info, c.pk != nullptr) : spki_size(info));
    ASSERT_EQ(c.sk ? write_pkcs8(info, *c.sk, c.pk ? *c.pk : bytes(), der) : write_spki(info, *c.pk, der), der.size());
    pkey_ptr imported = from_raw(c.pk, c.sk);
    const std::string import_errors = drain_errors();
    EVP_PKEY *out = nullptr;
    OSSL_DECODER_CTX *dctx =
        OSSL_DECODER_CTX_new_for_pkey(&out, "DER", c.sk ? "PrivateKeyInfo" : "SubjectPublicKeyInfo", set.name,
                                      c.sk ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, env.libctx(), nullptr);
    ASSERT_NE(dctx, nullptr);
    const unsigned char *p = der.data();
    size_t left = der.size();
    const int decoded = OSSL_DECODER_from_data(dctx, &p, &left);
    OSSL_DECODER_CTX_free(dctx);
    pkey_ptr decoded_key(out);
    const std::string decode_errors = drain_errors();
    if (c.refused) {
      EXPECT_EQ(imported, nullptr);
      EXPECT_NE(import_errors.find(c.refused), std::string::npos) << import_errors;
      EXPECT_EQ(decoded, 0);
      EXPECT_EQ(decoded_key, nullptr);
      EXPECT_NE(decode_errors.find(c.refused), std::string::npos) << decode_errors;
      continue;
    }
    for (EVP_PKEY *k : {imported.get(), decoded_key.get()}) {
      ASSERT_NE(k, nullptr) << import_errors << decode_errors;
      // Every private key has the public half of its own pair.
      EXPECT_EQ(raw_public(k), pk);
      EXPECT_EQ(EVP_PKEY_eq(k, key.get()), 1);
      EXPECT_EQ(EVP_PKEY_eq(k, other.get()), 0);
      EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), k, nullptr);
      EXPECT_EQ(EVP_PKEY_public_check(ctx), 1);
      if (c.sk) {
        EXPECT_EQ(EVP_PKEY_check(ctx), 1);
        EXPECT_EQ(EVP_PKEY_pairwise_check(ctx), 1);
        EXPECT_EQ(digest_verify(key.get(), message, digest_sign(k, message)), 1);
      }
      EVP_PKEY_CTX_free(ctx);
    }
  }
}

TEST_P(ProviderEvp, DigestSignVerifiesAndMatchesTheLibrary) {
  const set_case &set = GetParam();
  const bytes sig = digest_sign(key.get(), message);
  ASSERT_EQ(sig.size(), set.sig_bytes) << drain_errors();
  EXPECT_EQ(digest_verify(key.get(), message, sig), 1);
  const bytes pk = raw_public(key.get()), sk = raw_private(key.get());
  // The same scheme underneath: the library accepts the provider's signature
  // and the provider the library's.
  EXPECT_EQ(set.library_verify(sig.data(), message.data(), message.size(), pk.data()), 0);
  bytes lib_sig(set.sig_bytes);
  // The library's functions report success as 0, where the EVP calls report it as 1.
  ASSERT_EQ(set.library_sign(lib_sig.data(), message.data(), message.size(), sk.data()), 0);
  pkey_ptr pub = from_raw(&pk, nullptr);
  EXPECT_EQ(digest_verify(pub.get(), message, lib_sig), 1);
  // A raw private key (without its public half) signs as well.
  pkey_ptr priv_only = from_raw(nullptr, &sk);
  ASSERT_NE(priv_only, nullptr) << drain_errors();
  // The verifying key was imported from the public bytes alone, so this shows that the signature
  // made without a public half belongs to the original pair.
  EXPECT_EQ(digest_verify(pub.get(), message, digest_sign(priv_only.get(), message)), 1);
}

// One key shared by threads that sign and verify at once, as a TLS server's
// key is: the first uses prepare its halves while the others wait for
// nothing; every signature is the scheme's (the library verifies it) and
// every altered one is refused.
TEST_P(ProviderEvp, OneKeySharedByThreadsSignsAndVerifies) {
  const set_case &set = GetParam();
  const bytes pk = raw_public(key.get()), sk = raw_private(key.get());
  pkey_ptr fresh = from_raw(&pk, &sk);  // nothing prepared yet
  ASSERT_NE(fresh, nullptr);
  constexpr int threads = 8, rounds = 4;
  int verified[threads] = {}, library_verified[threads] = {}, refused[threads] = {};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        bytes m = message;
        m.push_back(uint8_t(t * rounds + i));
        bytes sig = digest_sign(fresh.get(), m);
        if (sig.size() != set.sig_bytes) continue;
        verified[t] += digest_verify(fresh.get(), m, sig) == 1;
        library_verified[t] += set.library_verify(sig.data(), m.data(), m.size(), pk.data()) == 0;
        sig[sig.size() / 2] ^= 1;
        refused[t] += digest_verify(fresh.get(), m, sig) == 0;
      }
    });
  for (auto &th : pool) th.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(verified[t], rounds) << "thread " << t;
    EXPECT_EQ(library_verified[t], rounds) << "thread " << t;
    EXPECT_EQ(refused[t], rounds) << "thread " << t;
  }
}

// OpenSSL 3.5's message interface with a fetched signature: one-shot
// (EVP_PKEY_sign and _verify after the message inits) and streamed, the
// verification with the signature given first (absorbed as it comes), given
// in the init's parameters, or given only before the Final (held); each
// refuses an altered message, a flipped signature byte and a short signature,
// and agrees with the library.
TEST_P(ProviderEvp, MessageInterfaceSignsAndVerifiesOneShotAndStreamed) {
  const message_api &api = message_calls();
  if (!api.available())
    GTEST_SKIP() << "OpenSSL " << OpenSSL_version(OPENSSL_VERSION_STRING)
                 << " has no message-signing interface (3.5 has)";
  const set_case &set = GetParam();
  EVP_SIGNATURE *alg = EVP_SIGNATURE_fetch(env.libctx(), set.name, nullptr);
  ASSERT_NE(alg, nullptr) << drain_errors();
  bytes long_message(5000);
  for (size_t i = 0; i < long_message.size(); ++i) long_message[i] = uint8_t(i * 13 + 1);
  const auto pieces = [&](EVP_PKEY_CTX *ctx, const bytes &m, auto update) {
    for (size_t at = 0; at < m.size(); at += 777)
      if (update(ctx, m.data() + at, std::min<size_t>(777, m.size() - at)) <= 0) return false;
    return true;
  };
  const auto sign_one_shot = [&](const bytes &m) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
    bytes sig(set.sig_bytes);
    size_t n = sig.size();
    if (api.sign_message_init(ctx, alg, nullptr) <= 0 || EVP_PKEY_sign(ctx, sig.data(), &n, m.data(), m.size()) <= 0)
      sig.clear();
    EVP_PKEY_CTX_free(ctx);
    return sig;
  };
  const auto sign_streamed = [&](const bytes &m) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
    bytes sig(set.sig_bytes);
    size_t n = sig.size();
    if (api.sign_message_init(ctx, alg, nullptr) <= 0 || !pieces(ctx, m, api.sign_message_update) ||
        api.sign_message_final(ctx, sig.data(), &n) <= 0)
      sig.clear();
    EVP_PKEY_CTX_free(ctx);
    return sig;
  };
  enum class given { one_shot, first, in_init, at_final };
  const auto verify = [&](given how, const bytes &m, const bytes &sig) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
    OSSL_PARAM with_sig[] = {OSSL_PARAM_construct_octet_string("signature", const_cast<uint8_t *>(sig.data()),
                                                               sig.size()),
                             OSSL_PARAM_construct_end()};
    int r = api.verify_message_init(ctx, alg, how == given::in_init ? with_sig : nullptr);
    if (r > 0 && how == given::one_shot) {
      r = EVP_PKEY_verify(ctx, sig.data(), sig.size(), m.data(), m.size());
    } else if (r > 0) {
      if (how == given::first) r = api.set_signature(ctx, sig.data(), sig.size());
      if (r > 0) r = pieces(ctx, m, api.verify_message_update) ? 1 : 0;
      if (r > 0 && how == given::at_final) r = api.set_signature(ctx, sig.data(), sig.size());
      if (r > 0) r = api.verify_message_final(ctx);
    }
    EVP_PKEY_CTX_free(ctx);
    return r;
  };
  const bytes pk = raw_public(key.get());
  for (const bytes *m : {&message, static_cast<const bytes *>(&long_message)}) {
    for (const bytes &sig : {sign_one_shot(*m), sign_streamed(*m)}) {
      ASSERT_EQ(sig.size(), set.sig_bytes) << drain_errors();
      EXPECT_EQ(set.library_verify(sig.data(), m->data(), m->size(), pk.data()), 0);
      bytes altered = *m, flipped = sig, shorter = sig;
      altered[altered.size() / 2] ^= 1;
      flipped[sig.size() / 3] ^= 0x10;
      shorter.pop_back();
      for (given how : {given::one_shot, given::first, given::in_init, given::at_final}) {
        SCOPED_TRACE(int(how));
        EXPECT_EQ(verify(how, *m, sig), 1) << drain_errors();
        EXPECT_EQ(verify(how, altered, sig), 0);
        EXPECT_EQ(verify(how, *m, flipped), 0);
        EXPECT_EQ(verify(how, *m, shorter), 0);
      }
    }
  }
  EVP_SIGNATURE_free(alg);
}

TEST_P(ProviderEvp, EmptyMessageSignsAndVerifies) {
  // data() of an empty vector may be null, so this also covers a null message pointer with length
  // 0.
  const bytes empty;
  const bytes sig = digest_sign(key.get(), empty);
  ASSERT_EQ(sig.size(), GetParam().sig_bytes);
  EXPECT_EQ(digest_verify(key.get(), empty, sig), 1);
  EXPECT_EQ(digest_verify(key.get(), message, sig), 0);
}

// Every altered input gives 0, "not verified", never 1 and never a failure
// to run that a caller could mistake for something else.
TEST_P(ProviderEvp, AlteredInputsAreNotVerified) {
  const bytes sig = digest_sign(key.get(), message);
  ASSERT_FALSE(sig.empty());
  pkey_ptr other(env.generate(GetParam().name));
  bytes other_message = message;
  // The last message byte goes from 0xff to 0xfe, after the zero byte, so a signature that covered
  // only the part before the zero would be caught.
  other_message.back() ^= 1;
  bytes flipped_start = sig, flipped_end = sig, shorter = sig, longer = sig;
  flipped_start[0] ^= 0x01;
  flipped_end.back() ^= 0x80;
  shorter.pop_back();
  longer.push_back(0);
  // The table holds references to the messages and signatures, so these have to be locals that
  // outlive the loop.
  struct {
    const char *what;
    EVP_PKEY *pkey;
    const bytes &m, &s;
  } cases[] = {
      {"another message", key.get(), other_message, sig},
      {"first byte of the signature", key.get(), message, flipped_start},
      {"last byte of the signature", key.get(), message, flipped_end},
      {"one byte short", key.get(), message, shorter},
      {"one byte long", key.get(), message, longer},
      {"another key", other.get(), message, sig},
  };
  // Without this control the loop below would also pass if verification refused everything.
  EXPECT_EQ(digest_verify(key.get(), message, sig), 1);  // the control
  for (const auto &c : cases) {
    EXPECT_EQ(digest_verify(c.pkey, c.m, c.s), 0) << c.what;
  }
}

TEST_P(ProviderEvp, StreamedDigestSignCoversTheWholeMessage) {
  bytes long_message(100000);
  for (size_t i = 0; i < long_message.size(); ++i) long_message[i] = uint8_t(i * 7);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ASSERT_GT(EVP_DigestSignInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key.get(), nullptr), 0);
  // 100000 bytes in pieces of 9999 make ten full updates and a last one of 10 bytes, which
  // std::min cuts to what is left.
  for (size_t at = 0; at < long_message.size(); at += 9999)
    ASSERT_GT(EVP_DigestSignUpdate(ctx, long_message.data() + at, std::min<size_t>(9999, long_message.size() - at)), 0);
  size_t n = 0;
  // The size query must not finish the operation: the next call on the same context still has to
  // sign everything fed in so far.
  ASSERT_GT(EVP_DigestSignFinal(ctx, nullptr, &n), 0);
  bytes sig(n);
  ASSERT_GT(EVP_DigestSignFinal(ctx, sig.data(), &n), 0);
  EVP_MD_CTX_free(ctx);
  EXPECT_EQ(digest_verify(key.get(), long_message, sig), 1);

  // Streamed verification, with the last byte withheld and then given.
  for (bool whole : {false, true}) {
    ctx = EVP_MD_CTX_new();
    ASSERT_GT(EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key.get(), nullptr), 0);
    ASSERT_GT(EVP_DigestVerifyUpdate(ctx, long_message.data(), long_message.size() - 1), 0);
    if (whole) {
      ASSERT_GT(EVP_DigestVerifyUpdate(ctx, &long_message.back(), 1), 0);
    }
    EXPECT_EQ(EVP_DigestVerifyFinal(ctx, sig.data(), sig.size()), whole ? 1 : 0);
    EVP_MD_CTX_free(ctx);
  }
}

// A duplicated streamed context (EVP_MD_CTX_copy_ex; OpenSSL 3.0's Final
// duplicates it too) shares the message held so far; a later Update on either
// changes what that one signs or verifies, never the other's.
TEST_P(ProviderEvp, DuplicatedStreamedContextsKeepTheirOwnMessages) {
  const bytes head = {'h', 'e', 'a', 'd'}, tail = {'t', 'a', 'i', 'l'};
  const bytes whole = {'h', 'e', 'a', 'd', 't', 'a', 'i', 'l'};
  const bytes head_sig = digest_sign(key.get(), head), whole_sig = digest_sign(key.get(), whole);
  ASSERT_FALSE(head_sig.empty());
  ASSERT_FALSE(whole_sig.empty());
  for (bool update_the_copy : {false, true}) {
    SCOPED_TRACE(update_the_copy ? "the copy updated" : "the original updated");
    for (bool signing : {false, true}) {
      SCOPED_TRACE(signing ? "signing" : "verifying");
      EVP_MD_CTX *original = EVP_MD_CTX_new(), *copy = EVP_MD_CTX_new();
      ASSERT_GT(signing
                    ? EVP_DigestSignInit_ex(original, nullptr, nullptr, env.libctx(), nullptr, key.get(), nullptr)
                    : EVP_DigestVerifyInit_ex(original, nullptr, nullptr, env.libctx(), nullptr, key.get(), nullptr),
                0);
      ASSERT_GT(EVP_DigestUpdate(original, head.data(), head.size()), 0);
      ASSERT_GT(EVP_MD_CTX_copy_ex(copy, original), 0);
      EVP_MD_CTX *longer = update_the_copy ? copy : original, *shorter = update_the_copy ? original : copy;
      ASSERT_GT(EVP_DigestUpdate(longer, tail.data(), tail.size()), 0);
      if (signing) {
        // Final twice on each: each call signs the message as it stands.
        for (int round = 0; round < 2; ++round) {
          for (auto [ctx, m] : {std::pair{shorter, &head}, std::pair{longer, &whole}}) {
            bytes sig(GetParam().sig_bytes);
            size_t n = sig.size();
            ASSERT_GT(EVP_DigestSignFinal(ctx, sig.data(), &n), 0) << drain_errors();
            EXPECT_EQ(digest_verify(key.get(), *m, sig), 1);
          }
        }
      } else {
        for (int round = 0; round < 2; ++round) {
          EXPECT_EQ(EVP_DigestVerifyFinal(shorter, head_sig.data(), head_sig.size()), 1);
          EXPECT_EQ(EVP_DigestVerifyFinal(longer, whole_sig.data(), whole_sig.size()), 1);
          EXPECT_EQ(EVP_DigestVerifyFinal(shorter, whole_sig.data(), whole_sig.size()), 0);
          EXPECT_EQ(EVP_DigestVerifyFinal(longer, head_sig.data(), head_sig.size()), 0);
        }
      }
      // An Update after Final carries on from the message so far.
      ASSERT_GT(EVP_DigestUpdate(shorter, tail.data(), tail.size()), 0);
      if (!signing) {
        EXPECT_EQ(EVP_DigestVerifyFinal(shorter, whole_sig.data(), whole_sig.size()), 1);
      }
      EVP_MD_CTX_free(original);
      EVP_MD_CTX_free(copy);
      ERR_clear_error();
    }
  }
}

// The limit of a streamed message, lowered to show its edges: a message of
// exactly the limit is signed and verified, one byte more is refused with a
// reason, and Final then fails instead of covering the part that was held.
TEST_P(ProviderEvp, StreamedMessageLimitRefusesTheByteTooMany) {
  constexpr size_t limit = 1000;
  const bytes m(limit, 0x5a);
  const bytes sig = digest_sign(key.get(), m);
  ASSERT_FALSE(sig.empty());
  size_t limit_param = limit;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(VORLAN_PARAM_STREAM_LIMIT, &limit_param),
                         OSSL_PARAM_construct_end()};
  for (bool signing : {false, true}) {
    for (bool over : {false, true}) {
      SCOPED_TRACE(std::string(signing ? "signing" : "verifying") + (over ? ", one byte over" : ", at the limit"));
      EVP_MD_CTX *ctx = EVP_MD_CTX_new();
      // The limit given at init.
      ASSERT_GT(signing ? EVP_DigestSignInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key.get(), params)
                        : EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key.get(), params),
                0);
      ASSERT_GT(EVP_DigestUpdate(ctx, m.data(), 600), 0);
      ASSERT_GT(EVP_DigestUpdate(ctx, m.data() + 600, limit - 600), 0);
      const uint8_t extra = 0x5a;
      if (over) {
        EXPECT_EQ(EVP_DigestUpdate(ctx, &extra, 1), 0);
        EXPECT_NE(drain_errors_with_data().find("streamed message too long:" + std::string(GetParam().name) +
                                                ": 1 more bytes after 1000 pass the limit of 1000"),
                  std::string::npos);
        // Later Updates are refused too.
        EXPECT_EQ(EVP_DigestUpdate(ctx, &extra, 1), 0);
        EXPECT_NE(drain_errors().find("streamed message too long"), std::string::npos);
      }
      bytes out(GetParam().sig_bytes);
      size_t n = out.size();
      const int r = signing ? EVP_DigestSignFinal(ctx, out.data(), &n)
                            : EVP_DigestVerifyFinal(ctx, sig.data(), sig.size());
      if (over) {
        EXPECT_LE(r, 0);
        EXPECT_NE(drain_errors().find("streamed message too long"), std::string::npos);
      } else {
        EXPECT_EQ(r, 1) << drain_errors();
        if (signing) {
          EXPECT_EQ(digest_verify(key.get(), m, out), 1);
        }
      }
      EVP_MD_CTX_free(ctx);
    }
  }
}

// The default limit is 1 GiB and can only be lowered, and not below what is
// held; an Update that passes it is refused before its bytes are read (here
// they cannot be: they are in memory that may not be read).
TEST_P(ProviderEvp, StreamedMessageLimitIsOneGibAndOnlyLowered) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  ASSERT_GT(EVP_DigestSignInit_ex(ctx, &pctx, nullptr, env.libctx(), nullptr, key.get(), nullptr), 0);
  size_t got = 0;
  OSSL_PARAM get[] = {OSSL_PARAM_construct_size_t(VORLAN_PARAM_STREAM_LIMIT, &got), OSSL_PARAM_construct_end()};
  ASSERT_GT(EVP_PKEY_CTX_get_params(pctx, get), 0);
  const size_t gib = size_t{1} << 30;
  EXPECT_EQ(got, gib);
  ASSERT_GT(EVP_DigestSignUpdate(ctx, message.data(), message.size()), 0);
  for (size_t wanted : {gib + 1, message.size() - 1}) {
    OSSL_PARAM set[] = {OSSL_PARAM_construct_size_t(VORLAN_PARAM_STREAM_LIMIT, &wanted), OSSL_PARAM_construct_end()};
    EXPECT_LE(EVP_PKEY_CTX_set_params(pctx, set), 0) << wanted;
    EXPECT_NE(drain_errors().find("streamed message too long"), std::string::npos);
  }
  ASSERT_GT(EVP_PKEY_CTX_get_params(pctx, get), 0);
  EXPECT_EQ(got, gib);

  const size_t reserved = gib;
  void *unreadable = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(unreadable, MAP_FAILED);
  EXPECT_EQ(EVP_DigestSignUpdate(ctx, unreadable, gib - message.size() + 1), 0);
  EXPECT_NE(drain_errors_with_data().find("pass the limit of " + std::to_string(gib)), std::string::npos);
  munmap(unreadable, reserved);
  bytes out(GetParam().sig_bytes);
  size_t n = out.size();
  EXPECT_LE(EVP_DigestSignFinal(ctx, out.data(), &n), 0);
  EVP_MD_CTX_free(ctx);
}

TEST_P(ProviderEvp, PkeySignTakesTheRawMessage) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
  ASSERT_GT(EVP_PKEY_sign_init(ctx), 0);
  size_t n = 0;
  ASSERT_GT(EVP_PKEY_sign(ctx, nullptr, &n, message.data(), message.size()), 0);
  bytes sig(n);
  // A buffer too small is an error, not a truncated signature.
  size_t small = n - 1;
  EXPECT_LE(EVP_PKEY_sign(ctx, sig.data(), &small, message.data(), message.size()), 0);
  EXPECT_NE(drain_errors().find("output buffer too small"), std::string::npos);
  ASSERT_GT(EVP_PKEY_sign(ctx, sig.data(), &n, message.data(), message.size()), 0);
  EVP_PKEY_CTX_free(ctx);
  EXPECT_EQ(digest_verify(key.get(), message, sig), 1);

  ctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
  ASSERT_GT(EVP_PKEY_verify_init(ctx), 0);
  EXPECT_EQ(EVP_PKEY_verify(ctx, sig.data(), sig.size(), message.data(), message.size()), 1);
  // The second verification runs on the same context, so an earlier success must not carry over to
  // the altered signature.
  sig[10] ^= 4;
  EXPECT_EQ(EVP_PKEY_verify(ctx, sig.data(), sig.size(), message.data(), message.size()), 0);
  EVP_PKEY_CTX_free(ctx);
}

// The provider signs through the library's signing calls: a message that
// begins like a file statement of the vorlan tool is refused, one-shot,
// streamed and through EVP_PKEY_sign alike, with the library's reason.
TEST_P(ProviderEvp, AMessageThatBeginsLikeAFileStatementIsRefused) {
  const std::string_view context(VORLAN_STATEMENT_CONTEXT, VORLAN_STATEMENT_CONTEXT_BYTES);
  bytes statement(context.begin(), context.end());
  for (int i = 0; i < 100; ++i) statement.push_back(static_cast<uint8_t>(i));
  EXPECT_TRUE(digest_sign(key.get(), statement).empty());
  EXPECT_NE(drain_errors_with_data().find("reserved for file statements"), std::string::npos);

  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ASSERT_GT(EVP_DigestSignInit_ex(ctx, nullptr, nullptr, env.libctx(), nullptr, key.get(), nullptr), 0);
  ASSERT_GT(EVP_DigestSignUpdate(ctx, statement.data(), 10), 0);
  ASSERT_GT(EVP_DigestSignUpdate(ctx, statement.data() + 10, statement.size() - 10), 0);
  bytes sig(GetParam().sig_bytes);
  size_t n = sig.size();
  EXPECT_LE(EVP_DigestSignFinal(ctx, sig.data(), &n), 0);
  EVP_MD_CTX_free(ctx);
  EXPECT_NE(drain_errors_with_data().find("reserved for file statements"), std::string::npos);

  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
  ASSERT_GT(EVP_PKEY_sign_init(pctx), 0);
  n = sig.size();
  EXPECT_LE(EVP_PKEY_sign(pctx, sig.data(), &n, statement.data(), statement.size()), 0);
  EVP_PKEY_CTX_free(pctx);
  ERR_clear_error();

  // Without its zero byte the context is an ordinary message.
  statement[VORLAN_STATEMENT_CONTEXT_BYTES - 1] = '!';
  EXPECT_EQ(digest_verify(key.get(), statement, digest_sign(key.get(), statement)), 1);
}

TEST_P(ProviderEvp, ANamedDigestIsRefusedWithAReason) {
  EXPECT_TRUE(digest_sign(key.get(), message, "SHA256").empty());
  // The text before the colon is the reason and the text after it the error's data, so this also
  // checks that the refused digest is named.
  EXPECT_NE(drain_errors_with_data().find("Vorlan signs the message itself:digest SHA256 given"), std::string::npos);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EXPECT_LE(EVP_DigestVerifyInit_ex(ctx, nullptr, "SHA512", env.libctx(), nullptr, key.get(), nullptr), 0);
  EVP_MD_CTX_free(ctx);
  EXPECT_NE(drain_errors().find("Vorlan signs the message itself"), std::string::npos);

  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(env.libctx(), key.get(), nullptr);
  ASSERT_GT(EVP_PKEY_sign_init(pctx), 0);
  // Here the digest arrives as a setting after an init that succeeded, not as an argument of the
  // init, so it has to be refused on this path as well.
  EXPECT_LE(EVP_PKEY_CTX_set_signature_md(pctx, EVP_sha256()), 0);
  EVP_PKEY_CTX_free(pctx);
  EXPECT_NE(drain_errors().find("Vorlan signs the message itself"), std::string::npos);
}

// The scheme signs no context string: a non-empty one is refused with a
// reason, never left out silently; an empty one is no context.
TEST_P(ProviderEvp, AContextStringIsRefused) {
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pctx = nullptr;
  ASSERT_GT(EVP_DigestSignInit_ex(md, &pctx, nullptr, env.libctx(), nullptr, key.get(), nullptr), 0);
  uint8_t context[] = "domain";
  OSSL_PARAM with_context[] = {OSSL_PARAM_construct_octet_string("context-string", context, sizeof context),
                               OSSL_PARAM_construct_end()};
  OSSL_PARAM empty_context[] = {OSSL_PARAM_construct_octet_string("context-string", context, 0),
                                OSSL_PARAM_construct_end()};
  EXPECT_LE(EVP_PKEY_CTX_set_params(pctx, with_context), 0);
  EXPECT_NE(drain_errors_with_data().find("signs no context string (one of 7 bytes given)"), std::string::npos);
  EXPECT_GT(EVP_PKEY_CTX_set_params(pctx, empty_context), 0) << drain_errors();
  EVP_MD_CTX_free(md);
}

TEST_P(ProviderEvp, SigningNeedsThePrivateKey) {
  const bytes pk = raw_public(key.get());
  pkey_ptr pub = from_raw(&pk, nullptr);
  // The helper returns empty whether the init or the signing call refuses, so the test does not
  // fix which one it is.
  EXPECT_TRUE(digest_sign(pub.get(), message).empty());
  EXPECT_NE(drain_errors().find("the key has no private part"), std::string::npos);
}

TEST_P(ProviderEvp, SignatureAlgorithmIdentifierIsTheOidAlone) {
  const std::string oid = GetParam().name == std::string("VORLAN-P-I") ? VORLAN_P1_OID : VORLAN_P3_OID;
  // The expected DER from libcrypto's own OID encoder.
  ASN1_OBJECT *obj = OBJ_txt2obj(oid.c_str(), 1);
  X509_ALGOR *alg = X509_ALGOR_new();
  // V_ASN1_UNDEF leaves the parameters field out altogether, which differs from an encoded NULL.
  // The call also hands obj over to alg, so freeing alg below frees both.
  ASSERT_TRUE(X509_ALGOR_set0(alg, obj, V_ASN1_UNDEF, nullptr));
  unsigned char *expected = nullptr;
  const int expected_len = i2d_X509_ALGOR(alg, &expected);
  X509_ALGOR_free(alg);

  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  // This pointer is filled in by the init call and stays owned by ctx, so it must not be freed
  // separately.
  EVP_PKEY_CTX *pctx = nullptr;
  ASSERT_GT(EVP_DigestSignInit_ex(ctx, &pctx, nullptr, env.libctx(), nullptr, key.get(), nullptr), 0);
  uint8_t aid[128];
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, aid, sizeof aid),
                         OSSL_PARAM_construct_end()};
  ASSERT_GT(EVP_PKEY_CTX_get_params(pctx, params), 0);
  // return_size is the number of bytes written to the 128-byte buffer; comparing the whole buffer
  // would take in unused space.
  EXPECT_EQ(bytes(aid, aid + params[0].return_size), bytes(expected, expected + expected_len));
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(expected);
}

// i2d/d2i of SubjectPublicKeyInfo and PrivateKeyInfo, and their PEM forms.
TEST_P(ProviderEvp, KeyEncodingsRoundTrip) {
  const bytes pk = raw_public(key.get()), sk = raw_private(key.get());
  unsigned char *der = nullptr;
  const int spki_len = i2d_PUBKEY(key.get(), &der);
  ASSERT_GT(spki_len, 0) << drain_errors();
  // The key is the BIT STRING's content, at the end of the structure.
  EXPECT_EQ(bytes(der + spki_len - pk.size(), der + spki_len), pk);
  const unsigned char *p = der;
  pkey_ptr pub(d2i_PUBKEY_ex(nullptr, &p, spki_len, env.libctx(), nullptr));
  // The encoding is freed before the decoded key is used, so the comparisons below also show that
  // the key does not rely on that buffer.
  OPENSSL_free(der);
  ASSERT_NE(pub, nullptr) << drain_errors();
  EXPECT_EQ(raw_public(pub.get()), pk);
  EXPECT_EQ(raw_private(pub.get()), bytes());

  bio_ptr mem(BIO_new(BIO_s_mem()));
  ASSERT_GT(PEM_write_bio_PrivateKey(mem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 0);
  pkey_ptr back(PEM_read_bio_PrivateKey_ex(mem.get(), nullptr, nullptr, nullptr, env.libctx(), nullptr));
  ASSERT_NE(back, nullptr) << drain_errors();
  EXPECT_EQ(raw_private(back.get()), sk);
  EXPECT_EQ(raw_public(back.get()), pk);

  // A fresh BIO keeps the DER form apart from whatever the PEM reader left in the old one.
  mem.reset(BIO_new(BIO_s_mem()));
  ASSERT_GT(i2d_PrivateKey_bio(mem.get(), key.get()), 0);
  back.reset(d2i_PrivateKey_ex_bio(mem.get(), nullptr, env.libctx(), nullptr));
  ASSERT_NE(back, nullptr) << drain_errors();
  EXPECT_EQ(raw_private(back.get()), sk);
}

TEST_P(ProviderEvp, EncryptedPrivateKeyNeedsItsPassphrase) {
  bio_ptr mem(BIO_new(BIO_s_mem()));
  // With neither a key string nor a callback given, libcrypto takes the last user argument as a
  // null-terminated passphrase. That argument is not const, hence an array.
  char pass[] = "correct horse";
  ASSERT_GT(PEM_write_bio_PrivateKey_ex(mem.get(), key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr, pass,
                                        env.libctx(), nullptr),
            0)
      << drain_errors();
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long len = 0;
  bio_ptr copy(BIO_new(BIO_s_mem()));
  BUF_MEM *buf = nullptr;
  // This gives a view of the buffer inside mem without reading from it. mem must stay alive and
  // unread, because copy is refilled from buf for both attempts further down.
  BIO_get_mem_ptr(mem.get(), &buf);
  BIO_write(copy.get(), buf->data, int(buf->length));
  ASSERT_GT(PEM_read_bio(copy.get(), &name, &header, &data, &len), 0);
  EXPECT_STREQ(name, "ENCRYPTED PRIVATE KEY");
  // The secret key does not appear in the clear.
  const bytes sk = raw_private(key.get());
  // std::search returns the end of the range when nothing is found. The first 32 bytes of the
  // secret key are enough to look for.
  EXPECT_EQ(std::search(data, data + len, sk.begin(), sk.begin() + 32), data + len);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);

  for (const char *attempt : {"wrong", "correct horse"}) {
    // Reading consumes a memory BIO, so it is emptied and filled again; leftovers of the previous
    // attempt would otherwise come first.
    BIO_reset(copy.get());
    BIO_write(copy.get(), buf->data, int(buf->length));
    pkey_ptr back(
        PEM_read_bio_PrivateKey_ex(copy.get(), nullptr, nullptr, const_cast<char *>(attempt), env.libctx(), nullptr));
    if (std::strcmp(attempt, "wrong") == 0) {
      EXPECT_EQ(back, nullptr);
    } else {
      ASSERT_NE(back, nullptr) << drain_errors();
      EXPECT_EQ(raw_private(back.get()), sk);
    }
    // The wrong passphrase leaves errors behind that would mix with those printed if the right one
    // failed.
    ERR_clear_error();
  }
}

TEST_P(ProviderEvp, TextFormNamesTheSetAndItsParts) {
  bio_ptr mem(BIO_new(BIO_s_mem()));
  ASSERT_GT(EVP_PKEY_print_private(mem.get(), key.get(), 0, nullptr), 0);
  ASSERT_GT(EVP_PKEY_print_public(mem.get(), key.get(), 0, nullptr), 0);
  BUF_MEM *buf = nullptr;
  BIO_get_mem_ptr(mem.get(), &buf);
  const std::string text(buf->data, buf->length);
  const std::string long_name = GetParam().name == std::string("VORLAN-P-I") ? "Vorlan-p-I" : "Vorlan-p-III";
  // A generated key has its seed: printed first, then the halves it makes.
  uint8_t seed[VORLAN_SEED_BYTES];
  size_t seed_len = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), VORLAN_PARAM_SEED, seed, sizeof seed, &seed_len), 1);
  char seed_start[32];
  std::snprintf(seed_start, sizeof seed_start, "seed:\n    %02x:%02x:", seed[0], seed[1]);
  EXPECT_EQ(text.find(long_name + " Private-Key:\n" + seed_start), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("\npriv:\n    "), std::string::npos);
  EXPECT_NE(text.find(long_name + " Public-Key:\npub:\n"), std::string::npos);
  const bytes pk = raw_public(key.get());
  char first[16];
  std::snprintf(first, sizeof first, "    %02x:%02x:", pk[0], pk[1]);
  EXPECT_NE(text.find(std::string("pub:\n") + first), std::string::npos);
  // 15 bytes a line: "    " and 15 "xx:" groups.
  EXPECT_NE(text.find(":\n    "), std::string::npos);
  // A key read from its halves has no seed to print.
  const bytes sk = raw_private(key.get());
  pkey_ptr halves = from_raw(&pk, &sk);
  bio_ptr mem2(BIO_new(BIO_s_mem()));
  ASSERT_GT(EVP_PKEY_print_private(mem2.get(), halves.get(), 0, nullptr), 0);
  BIO_get_mem_ptr(mem2.get(), &buf);
  EXPECT_EQ(std::string(buf->data, buf->length).find(long_name + " Private-Key:\npriv:\n    "), 0u);
}

// Key generation from a given seed (the "seed" parameter) makes the library's
// keypair_derand pair of that seed, keeps the seed, and writes the seed form
// of PKCS#8 by default, which reads back to the same key with its seed; the
// expanded form is still read (and has no seed). A seed of another length is
// refused.
TEST_P(ProviderEvp, SeedGeneratesTheLibrarysPairAndIsWrittenAndReadBack) {
  const set_case &set = GetParam();
  bytes seed(VORLAN_SEED_BYTES);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = uint8_t(0x40 + i);
  const auto generate_from = [&](const bytes &s) {
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(env.libctx(), set.name, nullptr);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(VORLAN_PARAM_SEED, const_cast<uint8_t *>(s.data()),
                                                             s.size()),
                           OSSL_PARAM_construct_end()};
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_params(ctx, params) > 0)
      (void)EVP_PKEY_generate(ctx, &pkey);
    EVP_PKEY_CTX_free(ctx);
    return pkey_ptr(pkey);
  };
  pkey_ptr k = generate_from(seed);
  ASSERT_NE(k, nullptr) << drain_errors();
  bytes pk(set.pk_bytes), sk(set.sk_bytes);
  ASSERT_EQ(set.info->keypair_derand(pk.data(), sk.data(), seed.data()), VORLAN_OK);
  EXPECT_EQ(raw_public(k.get()), pk);
  EXPECT_EQ(raw_private(k.get()), sk);
  bytes got(VORLAN_SEED_BYTES);
  size_t got_len = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(k.get(), VORLAN_PARAM_SEED, got.data(), got.size(), &got_len), 1);
  EXPECT_EQ(got, seed);

  // PKCS#8: the seed form, of pkcs8_seed_size bytes, and back.
  unsigned char *der = nullptr;
  const int len = i2d_PrivateKey(k.get(), &der);
  ASSERT_EQ(size_t(len), pkcs8_seed_size(*set.info)) << drain_errors();
  const bytes seed_der(der, der + len);
  OPENSSL_free(der);
  EXPECT_EQ(bytes(seed_der.end() - 34, seed_der.end() - 32), (bytes{0x80, 0x20}));
  EXPECT_EQ(bytes(seed_der.end() - 32, seed_der.end()), seed);
  const unsigned char *p = seed_der.data();
  pkey_ptr back(d2i_PrivateKey_ex(EVP_PKEY_NONE, nullptr, &p, len, env.libctx(), nullptr));
  ASSERT_NE(back, nullptr) << drain_errors();
  EXPECT_EQ(raw_private(back.get()), sk);
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(back.get(), VORLAN_PARAM_SEED, got.data(), got.size(), &got_len), 1);
  EXPECT_EQ(got, seed);
  // The library's C calls read it too.
  bytes lib_sk(set.sk_bytes);
  size_t lib_len = 0;
  int lib_set = 0;
  EXPECT_EQ(vorlan_secret_key_from_der(seed_der.data(), seed_der.size(), lib_sk.data(), lib_sk.size(), &lib_len,
                                       &lib_set),
            VORLAN_OK);
  EXPECT_EQ(lib_sk, sk);

  // The expanded form, as before: read, with no seed.
  bytes expanded(pkcs8_size(*set.info, true));
  ASSERT_EQ(write_pkcs8(*set.info, sk, pk, expanded), expanded.size());
  p = expanded.data();
  pkey_ptr from_expanded(d2i_PrivateKey_ex(EVP_PKEY_NONE, nullptr, &p, long(expanded.size()), env.libctx(), nullptr));
  ASSERT_NE(from_expanded, nullptr) << drain_errors();
  EXPECT_EQ(raw_private(from_expanded.get()), sk);
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(from_expanded.get(), VORLAN_PARAM_SEED, got.data(), got.size(), &got_len),
            0);
  ERR_clear_error();
  // ... and written expanded, having no seed.
  der = nullptr;
  EXPECT_EQ(size_t(i2d_PrivateKey(from_expanded.get(), &der)), expanded.size());
  OPENSSL_free(der);

  const bytes short_seed(VORLAN_SEED_BYTES - 1, 1);
  EXPECT_EQ(generate_from(short_seed), nullptr);
  EXPECT_NE(drain_errors_with_data().find("seed of 31 bytes, expected 32"), std::string::npos);
}

// Decoding input that is one of ours but malformed fails with our reason;
// another algorithm's key still decodes with ours loaded.
TEST_P(ProviderEvp, DecodersRefuseMalformedKeysAndPassOverForeignOnes) {
  unsigned char *der = nullptr;
  const int len = i2d_PUBKEY(key.get(), &der);
  ASSERT_GT(len, 0);
  bytes spki(der, der + len);
  OPENSSL_free(der);
  bytes cut = spki;
  cut.resize(cut.size() - 1);
  bytes short_key = spki;
  // One byte less in the BIT STRING, the lengths around it adjusted: a
  // well-formed structure with a key of the wrong length.
  short_key.pop_back();
  // Both lengths take two bytes: the SEQUENCE's at 2, the BIT STRING's
  // just before its unused-bits byte and the key.
  const size_t bits_len_at = spki.size() - GetParam().pk_bytes - 3;
  // Writes a length as two bytes, high byte first. The old values are read from spki, which stays
  // unchanged, while short_key is edited.
  auto put16 = [&](size_t at, size_t v) {
    short_key[at] = uint8_t(v >> 8);
    short_key[at + 1] = uint8_t(v);
  };
  // The SEQUENCE and the BIT STRING both enclose the removed byte, so both lengths drop by one.
  // The algorithm identifier lies before the key and keeps its length.
  put16(2, (size_t(spki[2]) << 8 | spki[3]) - 1);
  put16(bits_len_at, (size_t(spki[bits_len_at]) << 8 | spki[bits_len_at + 1]) - 1);
  // Through the decoder interface, which keeps the decoders' errors (d2i_PUBKEY
  // decodes "opportunistically" and drops them).
  const struct {
    const bytes &in;
    bool reason_expected;
  } cases[] = {{cut, false}, {short_key, true}};
  // A cut encoding no longer has the structure of one of our keys and is passed over without a
  // reason. The short key is recognised as ours and must leave one.
  for (const auto &c : cases) {
    EVP_PKEY *out = nullptr;
    OSSL_DECODER_CTX *dctx = OSSL_DECODER_CTX_new_for_pkey(&out, "DER", "SubjectPublicKeyInfo", GetParam().name,
                                                           EVP_PKEY_PUBLIC_KEY, env.libctx(), nullptr);
    ASSERT_NE(dctx, nullptr);
    // The decoder moves the pointer and lowers the count as it reads, so both are set anew for
    // each case.
    const unsigned char *p = c.in.data();
    size_t left = c.in.size();
    EXPECT_EQ(OSSL_DECODER_from_data(dctx, &p, &left), 0);
    EXPECT_EQ(out, nullptr);
    OSSL_DECODER_CTX_free(dctx);
    // Comparing two booleans checks both directions: the reason must be there for the short key
    // and must be missing for the cut one. Draining also clears the queue for the next round.
    EXPECT_EQ(drain_errors().find("malformed key encoding") != std::string::npos, c.reason_expected);
  }

  EVP_PKEY *ed = nullptr;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(env.libctx(), "ED25519", nullptr);
  ASSERT_GT(EVP_PKEY_keygen_init(ctx), 0);
  ASSERT_GT(EVP_PKEY_generate(ctx, &ed), 0);
  EVP_PKEY_CTX_free(ctx);
  bio_ptr mem(BIO_new(BIO_s_mem()));
  ASSERT_GT(PEM_write_bio_PrivateKey(mem.get(), ed, nullptr, nullptr, 0, nullptr, nullptr), 0);
  EVP_PKEY_free(ed);
  // The PEM label for an unencrypted private key does not name the algorithm, so the decoders have
  // to tell from the content whether the key is theirs.
  pkey_ptr back(PEM_read_bio_PrivateKey_ex(mem.get(), nullptr, nullptr, nullptr, env.libctx(), nullptr));
  ASSERT_NE(back, nullptr) << drain_errors();
  EXPECT_TRUE(EVP_PKEY_is_a(back.get(), "ED25519"));
}

// set_case_name replaces the hyphens in the set names because the test framework allows only
// letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Sets, ProviderEvp, ::testing::ValuesIn(set_cases), set_case_name);

}  // namespace
}  // namespace vorlan::provider::testing
