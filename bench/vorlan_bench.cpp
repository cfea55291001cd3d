// Times key generation, signing, verification and the hot kernels of both
// parameter sets on the portable and the AVX2 path in one run, and prints the
// medians side by side. The two paths are timed alternately on the same inputs
// (the dispatch is switched between calls), so drift in clock speed or load
// hits both alike. Usage: vorlan_bench [--markdown] [signatures] (default
// 1000 signatures and verifications per set; --markdown prints the tables
// as in the Performance section of README.md).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scheme/challenge.hpp"
#include "scheme/pack.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/sign.hpp"
#include "dispatch/kernel_path.h"
#include "programs/cpucycles.h"
#include "sha3/keccak4x.h"

namespace {

using namespace vorlan;

struct sample {
  uint64_t cycles;
  uint64_t ns;
};

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

struct stats {
  uint64_t median, p10, p90;
};

stats summarise(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v[n / 10], v[(9 * n) / 10 < n ? (9 * n) / 10 : n - 1]};
}

struct series {
  std::vector<uint64_t> cycles, ns;
  void add(sample s) {
    cycles.push_back(s.cycles);
    ns.push_back(s.ns);
  }
};

template <class F>
sample time_once(F &&f) {
  const uint64_t t0 = now_ns();
  const uint64_t c0 = cpucycles();
  f();
  const uint64_t c1 = cpucycles();
  const uint64_t t1 = now_ns();
  return {c1 - c0, t1 - t0};
}

bool have_avx2 = false;
bool markdown = false;

void print_header(const char *title) {
  std::printf(markdown ? "\n#### %s\n\n" : "\n%s\n\n", title);
  if (markdown) {
    std::printf(
        "| operation | portable cycles (p10 .. p90) | portable ns | AVX2 cycles (p10 .. p90) | AVX2 ns | ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    return;
  }
  std::printf("%-22s | %12s %21s %11s | %12s %21s %11s | %6s\n", "operation", "portable", "p10 .. p90", "ns", "avx2",
              "p10 .. p90", "ns", "ratio");
  std::printf("%.*s\n", 136, std::string(136, '-').c_str());
}

using ull = unsigned long long;

void print_row(const char *name, const series &port, const series &fast) {
  const stats pc = summarise(port.cycles), pn = summarise(port.ns);
  const bool both = !fast.cycles.empty();
  const stats fc = both ? summarise(fast.cycles) : stats{}, fn = both ? summarise(fast.ns) : stats{};
  const double ratio = both ? double(pc.median) / double(fc.median) : 0;
  if (markdown) {
    std::printf("| %s | %llu (%llu .. %llu) | %llu |", name, ull(pc.median), ull(pc.p10), ull(pc.p90), ull(pn.median));
    if (both) {
      std::printf(" %llu (%llu .. %llu) | %llu | %.2f |\n", ull(fc.median), ull(fc.p10), ull(fc.p90), ull(fn.median),
                  ratio);
    } else {
      std::printf(" - | - | - |\n");
    }
    return;
  }
  std::printf("%-22s | %12llu %10llu..%-10llu %11llu |", name, ull(pc.median), ull(pc.p10), ull(pc.p90),
              ull(pn.median));
  if (both) {
    std::printf(" %12llu %10llu..%-10llu %11llu | %6.2f\n", ull(fc.median), ull(fc.p10), ull(fc.p90), ull(fn.median),
                ratio);
  } else {
    std::printf(" %12s %21s %11s | %6s\n", "-", "", "-", "-");
  }
}

// Runs f(i) for i < iterations on both paths alternately, portable first.
template <class F>
void compare(const char *name, int iterations, F &&f) {
  series port, fast;
  for (int i = 0; i < iterations; ++i) {
    (void)detail::set_dispatch_for_testing(kernel_path::portable);
    port.add(time_once([&] { f(i); }));
    if (have_avx2) {
      (void)detail::set_dispatch_for_testing(kernel_path::avx2);
      fast.add(time_once([&] { f(i); }));
    }
  }
  print_row(name, port, fast);
}

// The same for a kernel whose two versions are named directly.
template <class F, class G>
void compare_kernels(const char *name, int iterations, F &&portable, G &&fast_version) {
  series port, fast;
  for (int i = 0; i < iterations; ++i) {
    port.add(time_once(portable));
    if (have_avx2) fast.add(time_once(fast_version));
  }
  print_row(name, port, fast);
}

void fill(uint8_t *p, size_t len, uint32_t seed) {
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (size_t i = 0; i < len; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    p[i] = static_cast<uint8_t>(x);
  }
}

template <class P>
void bench_set(int signatures) {
  print_header(P::name);
  constexpr int keys = 300;  // key generation draws a varying number of samples: many, for a steady median
  constexpr int kernel_runs = 300;
  std::vector<uint8_t> pk(P::public_key_bytes * keys), sk(P::secret_key_bytes * keys);
  uint8_t seed[32];

  compare("keygen", keys, [&](int i) {
    fill(seed, 32, i);
    crypto_sign_keypair_derand<P>(&pk[P::public_key_bytes * i], &sk[P::secret_key_bytes * i], seed);
  });

  constexpr int mlen = 59;
  std::vector<uint8_t> msg(mlen * signatures), sigs(P::signature_bytes * signatures);
  fill(msg.data(), msg.size(), 7);
  compare("sign", signatures, [&](int i) {
    uint8_t rnd[32];
    fill(rnd, 32, 1000 + i);
    if (crypto_sign_signature_derand<P>(&sigs[P::signature_bytes * i], &msg[mlen * i], mlen,
                                        &sk[P::secret_key_bytes * (i % keys)], rnd) != 0)
      std::abort();
  });
  compare("verify", signatures, [&](int i) {
    if (crypto_sign_verify<P>(&sigs[P::signature_bytes * i], &msg[mlen * i], mlen,
                              &pk[P::public_key_bytes * (i % keys)]) != 0)
      std::abort();
  });

  // Kernels, each on the dispatch of the path being timed.
  static ntt_poly_k<P> a;
  static poly<P> y, r;
  static ntt_poly<P> y_hat;
  static poly_k<P> v;
  fill(seed, 32, 99);
  poly_uniform<P>(a, seed);
  sample_y<P>(y.c, seed, 1);
  poly_ntt<P>(y_hat, y);
  for (int i = 0; i < P::k; ++i) poly_mul<P>(v[i], a[i], y_hat);
  int32_t positions[P::h];
  int16_t signs[P::h];
  uint8_t digest[32];
  hash_vm<P>(digest, v.data(), msg.data(), mlen);
  encode_c<P>(positions, signs, digest);

  compare("ntt", kernel_runs, [&](int) { poly_ntt<P>(y_hat, y); });
  compare("poly_mul", kernel_runs, [&](int) { poly_mul<P>(r, a[0], y_hat); });
  compare("sample_gauss_poly", kernel_runs, [&](int i) { sample_gauss_poly<P>(r.c, seed, i); });
  compare("check_largest_sum", kernel_runs, [&](int) { (void)check_largest_sum<P>(r.c, P::L_E); });
  compare("poly_uniform", kernel_runs, [&](int i) {
    seed[0] = static_cast<uint8_t>(i);
    poly_uniform<P>(a, seed);
  });
  compare("sample_y", kernel_runs, [&](int i) { sample_y<P>(y.c, seed, i); });
  compare("hash_vm", kernel_runs, [&](int) { hash_vm<P>(digest, v.data(), msg.data(), mlen); });
  compare("sparse_mul_small", kernel_runs,
          [&](int) { sparse_mul_small<P>(r, reinterpret_cast<const int8_t *>(sk.data()), positions, signs); });
  static uint32_t t[P::kn];
  uint8_t seed_a[32];
  unpack_public_key<P>(t, seed_a, pk.data());
  compare("sparse_mul_wide", kernel_runs, [&](int) { sparse_mul_wide<P>(r, t, positions, signs); });
}

void bench_keccak() {
  print_header("Keccak-f[1600]");
  keccak_state s = {0};
  keccak_state4x s4;
  std::memset(&s4, 0, sizeof s4);
  constexpr int runs = 2000;
#if defined(VORLAN_HAVE_AVX2)
  compare_kernels(
      "permutation x1", runs, [&] { KeccakF1600_StatePermute(s); }, [&] { detail::KeccakF1600_StatePermute_bmi2(s); });
  compare_kernels(
      "permutation x4", runs, [&] { detail::KeccakF1600_StatePermute4x_portable(s4); },
      [&] { detail::KeccakF1600_StatePermute4x_avx2(s4); });
#else
  compare_kernels(
      "permutation x1", runs, [&] { KeccakF1600_StatePermute(s); }, [] {});
  compare_kernels(
      "permutation x4", runs, [&] { detail::KeccakF1600_StatePermute4x_portable(s4); }, [] {});
#endif
}

}  // namespace

int main(int argc, char **argv) {
  int signatures = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--markdown") == 0) {
      markdown = true;
    } else {
      signatures = std::atoi(argv[i]);
    }
  }
  if (signatures < 1) signatures = 1000;
  have_avx2 = detail::cpu_supports_avx2();
  std::printf("vorlan_bench: medians of cycles and nanoseconds; ratio = portable / avx2 median cycles.\n");
  std::printf("Cycles counted by %s.\n", cpucycles_source());
  std::printf("AVX2 path: %s; %d signatures and verifications per set, 300 key pairs.\n",
              have_avx2 ? "available" : "not available (portable only)", signatures);
  bench_keccak();
  bench_set<P1>(signatures);
  bench_set<P3>(signatures);
  (void)detail::set_dispatch_for_testing(detail::best_path());
  return 0;
}
