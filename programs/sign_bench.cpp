// sign_bench: times key generation, signing and opening of the parameter set
// this program is built for, on random 59-byte messages, and checks every
// signed message opens and that one with a flipped bit does not.
#include <cstdio>

#include "programs/bench_stats.h"
#include "programs/cpucycles.h"
#include "random/randombytes.h"
#include "scheme/api.h"

namespace {

constexpr int MLEN = 59;
constexpr char rule[] = "===========================================================================================";
static_assert(sizeof rule == 91 + 1);

unsigned char pk[CRYPTO_PUBLICKEY_BYTES];
unsigned char sk[CRYPTO_SECRETKEY_BYTES];
unsigned char sm[CRYPTO_SIGNATURE_BYTES + MLEN];
unsigned long long smlen;
unsigned char mi[MLEN];
unsigned char mo[CRYPTO_SIGNATURE_BYTES + MLEN];
unsigned long long mlen;

}  // namespace

int main() {
  using vorlan::bench_iterations;
  using vorlan::cpucycles;
  unsigned long long keygen[bench_iterations];
  unsigned long long sign[bench_iterations];
  unsigned long long verify[bench_iterations];

  printf("\n");
  puts(rule);
  printf("Testing signature scheme VORLAN, system %s, tests for %d iterations\n", CRYPTO_ALGNAME, bench_iterations);
  puts(rule);
  printf("\nCRYPTO_PUBLICKEY_BYTES: %d\n", CRYPTO_PUBLICKEY_BYTES);
  printf("CRYPTO_SECRETKEY_BYTES: %lu\n", CRYPTO_SECRETKEY_BYTES);
  printf("CRYPTO_SIGNATURE_BYTES: %d\n\n", CRYPTO_SIGNATURE_BYTES);

  for (int i = 0; i < bench_iterations; i++) {
    randombytes(mi, MLEN);

    // Failures of key generation and signing surface in the checks of opening.
    keygen[i] = cpucycles();
    crypto_sign_keypair(pk, sk);
    keygen[i] = cpucycles() - keygen[i];

    sign[i] = cpucycles();
    crypto_sign(sm, &smlen, mi, MLEN, sk);
    sign[i] = cpucycles() - sign[i];

    verify[i] = cpucycles();
    int valid = crypto_sign_open(mo, &mlen, sm, smlen, pk);
    verify[i] = cpucycles() - verify[i];

    if (valid != 0) {
      puts("Signature verification FAILED. ");
      return -1;
    }
    if (mlen != MLEN) {
      puts("crypto_sign_open returned BAD message length. ");
      return -1;
    }
    for (int j = 0; j < MLEN; j++) {
      if (mi[j] != mo[j]) {
        puts("crypto_sign_open returned BAD message value. ");
        return -1;
      }
    }

    // One flipped bit among the first 256 bytes, all inside the signature.
    unsigned char b = 0;
    randombytes(&b, 1);
    sm[b] ^= 1;
    valid = crypto_sign_open(mo, &mlen, sm, smlen, pk);
    if (valid == 0) {
      puts("Corrupted signature VERIFIED. ");
      return -1;
    }
  }
  puts("Signature tests PASSED... \n");
  // Standard output keeps its fixed layout; what "cycles" are here goes aside.
  fprintf(stderr, "sign_bench: cycles counted by %s\n", vorlan::cpucycles_source());

  vorlan::print_results("VORLAN keygen: ", keygen);
  vorlan::print_results("VORLAN sign: ", sign);
  vorlan::print_results("VORLAN verify: ", verify);
  return 0;
}
