// What the provider layer costs: signing and verifying through EVP (a fresh
// EVP_MD_CTX, EVP_DigestSignInit_ex and EVP_DigestSign per message, as an
// application does it, on one EVP_PKEY) against the library's own calls under
// a prepared key (what the provider's key object calls) and under the plain
// key, on the same key and message, alternately so that drift in clock speed
// or load hits all alike.
// Prints medians and the 10th and 90th percentiles in microseconds.
// Usage: vorlan_provider_bench [iterations] (default 300 per set and call)
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "provider/prov.hpp"
#include "vorlan/vorlan.h"

namespace {

// One parameter set's sizes and C entry points, so that a single loop can measure both sets. The
// calls return 0 on success. Argument order differs between the two kinds: sign and verify take
// the plain key last, while sign_prepared and verify_prepared take the prepared key first.
struct set_calls {
  const char *name;
  size_t pk_bytes, sk_bytes, sig_bytes;
  int (*keypair)(uint8_t *, uint8_t *);
  int (*sign)(uint8_t *, const uint8_t *, uint64_t, const uint8_t *);
  int (*verify)(const uint8_t *, const uint8_t *, uint64_t, const uint8_t *);
  size_t prepared_pk_bytes, prepared_sk_bytes;
  int (*public_key_prepare)(uint8_t *, const uint8_t *);
  int (*secret_key_prepare)(uint8_t *, const uint8_t *);
  int (*sign_prepared)(const uint8_t *, uint8_t *, const uint8_t *, uint64_t);
  int (*verify_prepared)(const uint8_t *, const uint8_t *, const uint8_t *, uint64_t);
};

// Initialised by position, so each row must follow the field order of set_calls; swapping two
// sizes would still compile.
const set_calls sets[] = {
    {"VORLAN-P-I", VORLAN_P1_PUBLICKEY_BYTES, VORLAN_P1_SECRETKEY_BYTES, VORLAN_P1_SIGNATURE_BYTES, vorlan_p1_keypair,
     vorlan_p1_signature, vorlan_p1_verify, VORLAN_P1_PREPARED_PUBLIC_KEY_BYTES, VORLAN_P1_PREPARED_SECRET_KEY_BYTES,
     vorlan_p1_public_key_prepare, vorlan_p1_secret_key_prepare, vorlan_p1_signature_prepared,
     vorlan_p1_verify_prepared},
    {"VORLAN-P-III", VORLAN_P3_PUBLICKEY_BYTES, VORLAN_P3_SECRETKEY_BYTES, VORLAN_P3_SIGNATURE_BYTES, vorlan_p3_keypair,
     vorlan_p3_signature, vorlan_p3_verify, VORLAN_P3_PREPARED_PUBLIC_KEY_BYTES, VORLAN_P3_PREPARED_SECRET_KEY_BYTES,
     vorlan_p3_public_key_prepare, vorlan_p3_secret_key_prepare, vorlan_p3_signature_prepared,
     vorlan_p3_verify_prepared},
};

// The monotonic clock keeps a step of the wall clock from distorting an interval. For example, 2 s
// and 500000 ns give 2000500.0 microseconds.
double now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct stats {
  double median, p10, p90;
};

// Takes its own copy because it sorts. With 300 samples the median is the mean of v[149] and
// v[150], and the percentiles are v[30] and v[270]. The samples must not be empty, which the
// minimum iteration count in main ensures.
stats summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v[n / 10], v[std::min(n - 1, 9 * n / 10)]};
}

// Ends the process, so callers use it as a guard and go on without a failure path.
void fail(const char *what) {
  std::fprintf(stderr, "vorlan_provider_bench: %s failed\n", what);
  std::exit(1);
}

// Builds an EVP_PKEY from the raw key bytes through the provider's import. The caller owns the
// result and releases it with EVP_PKEY_free.
EVP_PKEY *import_key(OSSL_LIB_CTX *libctx, const set_calls &set, std::vector<uint8_t> &pk, std::vector<uint8_t> &sk) {
  // The parameters point at the vectors' bytes and do not copy them, so pk and sk must stay alive
  // until EVP_PKEY_fromdata has returned.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pk.data(), pk.size()),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, sk.data(), sk.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY *pkey = nullptr;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, set.name, nullptr);
  if (!ctx || EVP_PKEY_fromdata_init(ctx) <= 0 || EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) <= 0)
    fail("key import");
  EVP_PKEY_CTX_free(ctx);
  return pkey;
}

void print_row(const char *set, const char *op, const stats &plain, const stats &direct, const stats &evp) {
  std::printf("%-13s %-7s %9.1f (%7.1f-%7.1f) %9.1f (%7.1f-%7.1f) %9.1f (%7.1f-%7.1f) %+8.1f %+6.1f%%\n", set, op,
              plain.median, plain.p10, plain.p90, direct.median, direct.p10, direct.p90, evp.median, evp.p10, evp.p90,
              evp.median - direct.median, 100.0 * (evp.median - direct.median) / direct.median);
}

}  // namespace

int main(int argc, char **argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 300;
  // atoi gives 0 for text that is not a number, so such an argument is refused here as well.
  if (iterations < 10) fail("argument (at least 10 iterations)");
  // The provider as a built-in: the same code as the module, without the
  // need to find it.
  OSSL_LIB_CTX *libctx = OSSL_LIB_CTX_new();
  if (!libctx || !OSSL_PROVIDER_add_builtin(libctx, "vorlan", vorlan::provider::vorlan_provider_init) ||
      !OSSL_PROVIDER_load(libctx, "default") || !OSSL_PROVIDER_load(libctx, "vorlan"))
    fail("loading the providers");

  std::printf("microseconds per call, median (10th-90th percentile), %d calls each\n", iterations);
  std::printf("%-13s %-7s %-29s %-29s %-29s %s\n", "set", "call", "library, plain key", "library, prepared key",
              "EVP (provider)", "overhead over prepared");
  const uint8_t message[64] = {1, 2, 3};
  for (const set_calls &set : sets) {
    // All three signing calls write to the same sig, so the verifications below check the
    // signature EVP made last, which also shows that the library accepts what the provider signs.
    std::vector<uint8_t> pk(set.pk_bytes), sk(set.sk_bytes), sig(set.sig_bytes);
    if (set.keypair(pk.data(), sk.data()) != 0) fail("keypair");
    // Imported once per set, outside the timed loop, so the cost of import is in none of the
    // figures.
    EVP_PKEY *pkey = import_key(libctx, set, pk, sk);
    // uint64_t: the alignment the prepared calls need.
    std::vector<uint64_t> prepared_pk(set.prepared_pk_bytes / 8 + 1), prepared_sk(set.prepared_sk_bytes / 8 + 1);
    // The division by 8 rounds down and the added word covers any remainder: 20 bytes would get 3
    // words, or 24 bytes.
    auto *ppk = reinterpret_cast<uint8_t *>(prepared_pk.data());
    auto *psk = reinterpret_cast<uint8_t *>(prepared_sk.data());
    if (set.public_key_prepare(ppk, pk.data()) != 0 || set.secret_key_prepare(psk, sk.data()) != 0) fail("prepare");
    std::vector<double> plain_sign, lib_sign, evp_sign, plain_verify, lib_verify, evp_verify;
    for (int i = 0; i < iterations; ++i) {
      double t = now_us();
      if (set.sign(sig.data(), message, sizeof message, sk.data()) != 0) fail("library signing");
      // The clock is read before push_back runs, so growth of the vector is not timed.
      plain_sign.push_back(now_us() - t);

      t = now_us();
      if (set.sign_prepared(psk, sig.data(), message, sizeof message) != 0) fail("prepared signing");
      lib_sign.push_back(now_us() - t);

      t = now_us();
      EVP_MD_CTX *ctx = EVP_MD_CTX_new();
      // EVP_DigestSign reads n as the buffer's capacity and overwrites it with the length written,
      // so it is set afresh for every message.
      size_t n = sig.size();
      if (!ctx || EVP_DigestSignInit_ex(ctx, nullptr, nullptr, libctx, nullptr, pkey, nullptr) <= 0 ||
          EVP_DigestSign(ctx, sig.data(), &n, message, sizeof message) <= 0)
        fail("EVP signing");
      // Freed before the clock is read, so the interval covers the context's whole life.
      EVP_MD_CTX_free(ctx);
      evp_sign.push_back(now_us() - t);

      t = now_us();
      if (set.verify(sig.data(), message, sizeof message, pk.data()) != 0) fail("library verification");
      plain_verify.push_back(now_us() - t);

      t = now_us();
      if (set.verify_prepared(ppk, sig.data(), message, sizeof message) != 0) fail("prepared verification");
      lib_verify.push_back(now_us() - t);

      t = now_us();
      ctx = EVP_MD_CTX_new();
      // EVP_DigestVerify reports a bad signature as 0 and other errors as other values, so only
      // exactly 1 counts as success.
      if (!ctx || EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, libctx, nullptr, pkey, nullptr) <= 0 ||
          EVP_DigestVerify(ctx, sig.data(), sig.size(), message, sizeof message) != 1)
        fail("EVP verification");
      EVP_MD_CTX_free(ctx);
      evp_verify.push_back(now_us() - t);
    }
    print_row(set.name, "sign", summarise(plain_sign), summarise(lib_sign), summarise(evp_sign));
    print_row(set.name, "verify", summarise(plain_verify), summarise(lib_verify), summarise(evp_verify));
    EVP_PKEY_free(pkey);
  }
  OSSL_LIB_CTX_free(libctx);
  return 0;
}
