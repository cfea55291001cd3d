// Times key generation, signing, verification and the hot kernels of both
// parameter sets on every kernel set this processor runs (portable, AVX2,
// AVX-512) in one run, and prints the medians side by side. The levels are
// timed alternately on the same inputs (the dispatch is switched between
// calls), so drift in clock speed or load hits all alike; a warm-up runs
// before the first figure. For each operation it also counts the Keccak
// permutations of one call (single states, which wait on each other, and
// 4-way and 8-way calls of independent states), prices them with the set's
// permutation costs timed in the same loop as the operation, and prints that
// floor beside the measured cycles; the sampler's arithmetic is also timed
// alone, over blocks already in memory. Usage: vorlan_bench [--markdown]
// [signatures] (default 1000 signatures and verifications per set;
// --markdown prints the tables as in docs/performance.md). On a processor
// with AVX-512 the avx512 set runs twice: with its 8-way Keccak on zmm
// ("avx512 zmm8") and as two 4-way ones on ymm ("avx512 ymm4"), forced
// through dispatch's seam; the one the processor gets is named on the
// first line.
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
#include "scheme/avx2/kernels.hpp"
#include "scheme/avx512/kernels.hpp"
#include "scheme/lanes/probes.hpp"
#include "bench/cycle_stats.hpp"
#include "bench/fill_bytes.hpp"
#include "dispatch/cpu_features.h"
#include "dispatch/kernel_set.h"
#include "programs/cpucycles.h"
#include "sha3/keccak4x.h"
#include "sha3/keccak_counting.h"
#include "sha3/keccak_kernels.h"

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

using stats = bench::spread;
constexpr auto summarise = bench::spread_of;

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

bool markdown = false;
// A level: a kernel set and, for avx512, how its 8-way Keccak runs.
struct level {
  kernel_set path;
  detail::zmm_width zmm;
  const char *name;
};
std::vector<level> levels;  // the runnable ones, portable first

void select(const level &l) {
  (void)detail::force_set_for_testing(l.path);
  detail::set_zmm_width_for_testing(l.zmm);
}

// Median cycles of one single-state, one 4-way and one 8-way permutation per
// level, measured at the start of the run (the Keccak rows); each operation's
// floor is priced with the medians timed beside it.
struct permutation_costs {
  double single = 0, x4 = 0, x8 = 0;
};
std::vector<permutation_costs> costs;  // per level

// One operation on one set: its timings, the permutations of one call, and
// the permutation costs timed in the same loop (so drift in clock speed or
// load prices the floor as it slows the operation).
struct measured {
  series times;
  double single = 0, x4 = 0, x8 = 0;  // permutations per call
  bool counted = false;
  std::vector<uint64_t> price1, price4, price8;
};

void print_header(const char *title) {
  std::printf(markdown ? "\n#### %s\n\n" : "\n%s\n\n", title);
  if (markdown) {
    std::printf(
        "| operation | kernel set | cycles (p10 .. p90) | ns | portable ÷ kernel set | permutations single + 4-way + "
        "8-way | "
        "Keccak floor "
        "cycles | floor ÷ measured |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    return;
  }
  std::printf("%-20s %-11s | %10s %21s %10s | %7s | %21s | %10s %6s\n", "operation", "level", "cycles", "p10 .. p90",
              "ns", "ratio", "perm. 1 + 4x + 8x", "floor", "f/m");
  std::printf("%.*s\n", 128, std::string(128, '-').c_str());
}

using ull = unsigned long long;

void print_rows(const char *name, const std::vector<measured> &m) {
  const double portable = double(summarise(m[0].times.cycles).median);
  for (size_t l = 0; l < levels.size(); ++l) {
    const stats c = summarise(m[l].times.cycles), t = summarise(m[l].times.ns);
    const double ratio = portable / double(c.median);
    permutation_costs k = costs[l];
    if (!m[l].price1.empty()) {
      k.single = double(summarise(m[l].price1).median);
      k.x4 = double(summarise(m[l].price4).median);
      k.x8 = double(summarise(m[l].price8).median);
    }
    const double floor = m[l].single * k.single + m[l].x4 * k.x4 + m[l].x8 * k.x8;
    char perms[64] = "-", floor_text[32] = "-", share[16] = "-";
    if (m[l].counted && floor > 0) {
      std::snprintf(perms, sizeof perms, "%.1f + %.1f + %.1f", m[l].single, m[l].x4, m[l].x8);
      std::snprintf(floor_text, sizeof floor_text, "%.0f", floor);
      std::snprintf(share, sizeof share, "%.2f", floor / double(c.median));
    }
    const char *level = levels[l].name;
    if (markdown) {
      std::printf("| %s | %s | %llu (%llu .. %llu) | %llu | %.2f | %s | %s | %s |\n", l == 0 ? name : "", level,
                  ull(c.median), ull(c.p10), ull(c.p90), ull(t.median), ratio, perms, floor_text, share);
    } else {
      std::printf("%-20s %-11s | %10llu %10llu..%-10llu %10llu | %7.2f | %21s | %10s %6s\n", l == 0 ? name : "", level,
                  ull(c.median), ull(c.p10), ull(c.p90), ull(t.median), ratio, perms, floor_text, share);
    }
  }
}

// Runs f(i, level) for i < iterations on every set alternately, portable
// first, each call after prepare(i) (not timed), then once more per level
// with the permutations counted (not timed).
template <class Prepare, class F>
void compare_prepared(const char *name, int iterations, Prepare &&prepare, F &&f) {
  std::vector<measured> m(levels.size());
  keccak_state s = {0};
  keccak_state4x s4;
  std::memset(&s4, 0, sizeof s4);
  keccak_state8x s8;
  std::memset(&s8, 0, sizeof s8);
  for (int i = 0; i < iterations; ++i) {
    for (size_t l = 0; l < levels.size(); ++l) {
      select(levels[l]);
      prepare(i);
      m[l].times.add(time_once([&] { f(i, levels[l].path); }));
      const detail::keccak_kernels &k = detail::keccak_kernels_for(levels[l].path);
      m[l].price1.push_back(time_once([&] { k.permute(s); }).cycles);
      m[l].price4.push_back(time_once([&] { k.permute4x(s4); }).cycles);
      m[l].price8.push_back(time_once([&] { k.permute8x(s8); }).cycles);
    }
  }
  for (size_t l = 0; l < levels.size(); ++l) {
    select(levels[l]);
    detail::permutation_counts counts;
    detail::set_permutation_counter_for_testing(&counts);
    for (int i = 0; i < iterations; ++i) {
      prepare(i);
      f(i, levels[l].path);
    }
    detail::set_permutation_counter_for_testing(nullptr);
    m[l].single = double(counts.single) / iterations;
    m[l].x4 = double(counts.x4) / iterations;
    m[l].x8 = double(counts.x8) / iterations;
    m[l].counted = true;
  }
  print_rows(name, m);
}

// The same for f(i), the set chosen by the dispatch alone.
template <class F>
void compare(const char *name, int iterations, F &&f) {
  compare_prepared(
      name, iterations, [](int) {}, [&f](int i, kernel_set) { f(i); });
}

// The sampler's arithmetic alone: its calls over blocks already in memory,
// as many as a call could want (a Vorlan-p-I call reads about seven, a
// Vorlan-p-III call about nine).
constexpr int arith_blocks = 16;

// The portable sampler's word stream over blocks in memory (the k-th the one
// gauss_stream squeezes k-th), read where they lie: no Keccak.
template <class P>
struct blocks_in_memory : gauss_portable_steps<P, blocks_in_memory<P>> {
  const uint8_t *blocks;
  int served = 0;  // blocks handed out
  const uint8_t *block = nullptr;
  uint64_t base = 0;  // stream index of word 0 of the current block

  void next_block() {
    if (served == arith_blocks) {
      std::fprintf(stderr, "vorlan_bench: a %s sampler call read past its %d blocks\n", P::name, arith_blocks);
      std::abort();
    }
    block = blocks + uint64_t(served++) * P::gauss_block_bytes;
  }
  uint64_t word(uint64_t index) {
    while (index >= base + P::gauss_block_words) {
      next_block();
      base += P::gauss_block_words;
    }
    return load64_le(block + 8 * (index - base));
  }
  void restart_at(uint64_t index, int /*produced*/) {
    next_block();
    base = index;
  }
  static constexpr bool overran() { return false; }
};

// One sampler call of `level` over the blocks: the vector sets' drivers
// over given blocks, else (the portable set, and the NEON sets, which
// sample with the portable code) gauss_fill over them.
template <class P>
void sample_over_blocks(kernel_set level, int64_t *x, const uint8_t *blocks) {
  switch (level) {
#if defined(VORLAN_HAVE_AVX2)
    case kernel_set::avx2:
      (void)lanes::probe_points<P, avx2::ymm_lanes>::sample_gauss_given(x, blocks, arith_blocks);
      return;
#endif
#if defined(VORLAN_HAVE_AVX512)
    case kernel_set::avx512:
      (void)lanes::probe_points<P, avx512::zmm_lanes>::sample_gauss_given(x, blocks, arith_blocks);
      return;
#endif
    default: {
      blocks_in_memory<P> s{{}, blocks};
      s.next_block();
      gauss_fill<P>(x, s);
    }
  }
}

// sample_gauss_arith: the blocks of sample_gauss_poly's call i (customisation
// nonce_custom(i) on), squeezed once beforehand and copied into the working
// buffer before each call, untimed, so that they lie in cache as after a
// squeeze. Each set's output is checked first against sample_gauss_poly's.
template <class P>
void bench_sample_arith(const uint8_t seed[32], int runs) {
  constexpr size_t bytes = size_t(arith_blocks) * P::gauss_block_bytes;
  std::vector<uint8_t> inputs(bytes * size_t(runs)), work(bytes);
  for (int i = 0; i < runs; ++i)
    for (int k = 0; k < arith_blocks; ++k)
      sampler_cshake<P>(&inputs[bytes * size_t(i) + size_t(k) * P::gauss_block_bytes], P::gauss_block_bytes,
                        static_cast<uint16_t>(nonce_custom(i) + k), seed, 32);
  static int64_t want[P::n], got[P::n];
  for (int i = 0; i < runs; ++i) {
    portable::sample_gauss_poly<P>(want, seed, nonce_custom(i));
    for (const level &l : levels) {
      const kernel_set level = l.path;
      sample_over_blocks<P>(level, got, &inputs[bytes * size_t(i)]);
      if (std::memcmp(got, want, sizeof want) != 0) {
        std::fprintf(stderr, "vorlan_bench: %s sample_gauss_arith on %s differs from sample_gauss_poly (call %d)\n",
                     P::name, detail::set_name(level), i);
        std::abort();
      }
    }
  }
  compare_prepared(
      "sample_gauss_arith", runs, [&](int i) { std::memcpy(work.data(), &inputs[bytes * size_t(i)], bytes); },
      [&](int, kernel_set level) { sample_over_blocks<P>(level, got, work.data()); });
}

using bench::fill;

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
  bench_sample_arith<P>(seed, kernel_runs);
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

// The permutations of each set, called through the set's table, after a
// warm-up long enough for the clock to settle; their medians price the floor.
void bench_keccak() {
  print_header("Keccak-f[1600]");
  keccak_state s = {0};
  keccak_state4x s4;
  std::memset(&s4, 0, sizeof s4);
  keccak_state8x s8;
  std::memset(&s8, 0, sizeof s8);
  const uint64_t warm_until = now_ns() + 300000000;  // 0.3 s on every set
  while (now_ns() < warm_until)
    for (const level &l : levels) {
      select(l);
      const detail::keccak_kernels &k = detail::keccak_kernels_for(l.path);
      for (int i = 0; i < 100; ++i) k.permute(s);
      for (int i = 0; i < 25; ++i) k.permute4x(s4);
      for (int i = 0; i < 12; ++i) k.permute8x(s8);
    }
  constexpr int runs = 2000;
  std::vector<measured> one(levels.size()), four(levels.size()), eight(levels.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t l = 0; l < levels.size(); ++l) {
      select(levels[l]);
      const detail::keccak_kernels &k = detail::keccak_kernels_for(levels[l].path);
      one[l].times.add(time_once([&] { k.permute(s); }));
      four[l].times.add(time_once([&] { k.permute4x(s4); }));
      eight[l].times.add(time_once([&] { k.permute8x(s8); }));
    }
  }
  costs.assign(levels.size(), {});
  for (size_t l = 0; l < levels.size(); ++l) {
    permutation_costs &c = costs[l];
    c.single = double(summarise(one[l].times.cycles).median);
    c.x4 = double(summarise(four[l].times.cycles).median);
    c.x8 = double(summarise(eight[l].times.cycles).median);
  }
  print_rows("permutation x1", one);
  print_rows("permutation x4", four);
  print_rows("permutation x8", eight);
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
  for (int i = 0; i < kernel_set_count; ++i) {
    const auto p = static_cast<kernel_set>(i);
    if (!detail::cpu_supports(p)) continue;
    if (p == kernel_set::avx512) {
      levels.push_back({p, detail::zmm_width::halves, "avx512 ymm4"});
      levels.push_back({p, detail::zmm_width::whole, "avx512 zmm8"});
    } else {
      levels.push_back({p, detail::zmm_width::detected, detail::set_name(p)});
    }
  }
  std::string names;
  for (const level &l : levels) names += std::string(names.empty() ? "" : ", ") + l.name;
  std::printf("vorlan_bench: medians of cycles and nanoseconds; ratio = portable / kernel set median cycles.\n");
  std::printf("Cycles counted by %s.\n", cpucycles_source());
  const bool avx512 = detail::best_set() == kernel_set::avx512;
  std::printf("Kernel sets run: %s (default %s%s); %d signatures and verifications per set, 300 key pairs.\n",
              names.c_str(), detail::set_name(detail::best_set()),
              avx512 ? (detail::cpu_runs_zmm_whole() ? " zmm8" : " ymm4") : "", signatures);
  std::printf(
      "Keccak floor: permutations per call (single + 4-way + 8-way) priced at the medians of permutations timed beside "
      "each call.\n");
  bench_keccak();
  bench_set<P1>(signatures);
  bench_set<P3>(signatures);
  (void)detail::force_set_for_testing(detail::best_set());
  detail::set_zmm_width_for_testing(detail::zmm_width::detected);
  return 0;
}
