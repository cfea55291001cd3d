// Median cycles of key generation and of one Gaussian sampler call, on one
// kernel set, for both parameter sets: the measuring half of
// bench/keygen_versus.sh, which builds it against this tree and an older one.
// Written against interfaces an older tree has too (the dispatch's seam, the
// scheme's keypair_derand and kernels<P>()).
//
//   keygen_median LEVEL [KEYS]   LEVEL: the kernel_set's number (0 portable,
//                                1 avx2, 2 avx512); prints one line
//   "keygen P1 P3 sampler P1 P3" of median cycles
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dispatch/kernel_set.h"
#include "programs/cpucycles.h"
#include "scheme/kernels.hpp"
#include "scheme/sign.hpp"

namespace {

using namespace vorlan;

template <class F>
unsigned long long median_of(int n, F &&f) {
  std::vector<unsigned long long> t;
  for (int i = 0; i < n; ++i) {
    const uint64_t a = cpucycles();
    f(i);
    t.push_back(cpucycles() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

template <class P>
unsigned long long keygen(int n) {
  static uint8_t pk[P::public_key_bytes], sk[P::secret_key_bytes];
  return median_of(n, [](int i) {
    uint8_t seed[32] = {};
    std::memcpy(seed, &i, sizeof i);
    (void)crypto_sign_keypair_derand<P>(pk, sk, seed);
  });
}

template <class P>
unsigned long long sampler(int n) {
  static int64_t x[P::n];
  return median_of(n, [](int i) {
    uint8_t seed[32] = {9};
    std::memcpy(seed + 1, &i, sizeof i);
    kernels<P>().sample_gauss_poly(poly_ref<poly<P>>(x), std::span<const uint8_t, 32>(seed, 32), 0x100);
  });
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keygen_median LEVEL [KEYS]\n");
    return 2;
  }
  const int level = std::atoi(argv[1]), keys = argc > 2 ? std::atoi(argv[2]) : 300;
  if (keys < 1 || !detail::force_set_for_testing(static_cast<kernel_set>(level))) return 2;
  (void)keygen<P1>(keys / 10 + 1);  // warm-up
  const unsigned long long k1 = keygen<P1>(keys), k3 = keygen<P3>(keys / 2 + 1);
  const unsigned long long s1 = sampler<P1>(3 * keys), s3 = sampler<P3>(3 * keys);
  std::printf("%llu %llu %llu %llu\n", k1, k3, s1, s3);
  return 0;
}
