// verify_batch over items that each have their own key, against as many plain
// verify calls, through the library's C calls on one thread, on each kernel
// level the processor runs (the dispatch switched between rounds, so levels
// and sides alternate in one process on the same inputs). Markdown on stdout.
//
//   vorlan_many_keys_bench [rounds [items [level ...]]]   (default 200 rounds, 64 items, every set)
//
// A level is a name of dispatch/kernel_set.h (portable, avx2, avx512, ...);
// avx512 runs twice, its 8-way Keccak forced each way: "avx512 ymm4" (two
// 4-way permutations on ymm, four keys at once) and "avx512 zmm8" (zmm
// whole, eight keys at once).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/cycle_stats.hpp"
#include "dispatch/kernel_set.h"
#include "lib/sets.hpp"

namespace {

using vorlan::bench::cycles_of;
using vorlan::bench::spread_of;
using vorlan::lib::api_set;

void check(int r, const char *what) {
  if (r != VORLAN_OK) {
    std::fprintf(stderr, "%s failed: %d\n", what, r);
    std::exit(1);
  }
}

// items signatures of 64-byte messages, each under a key of its own.
struct workload {
  std::vector<std::vector<uint8_t>> pks, sigs, msgs;
  std::vector<const uint8_t *> sig_ptrs, msg_ptrs, pk_ptrs;
  std::vector<uint64_t> mlens;
  std::vector<int> results;

  workload(const api_set &s, size_t items) : results(items) {
    std::vector<uint8_t> sk(s.secret_key_bytes);
    for (size_t i = 0; i < items; ++i) {
      const uint8_t seed[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x6b};
      pks.emplace_back(s.public_key_bytes);
      check(s.keypair_derand(pks.back().data(), sk.data(), seed), "keypair");
      msgs.emplace_back(64, static_cast<uint8_t>(i));
      sigs.emplace_back(s.signature_bytes);
      const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), 0x52};
      check(s.signature_derand(sigs.back().data(), msgs.back().data(), 64, sk.data(), rnd), "signature");
    }
    for (size_t i = 0; i < items; ++i) {
      sig_ptrs.push_back(sigs[i].data());
      msg_ptrs.push_back(msgs[i].data());
      pk_ptrs.push_back(pks[i].data());
      mlens.push_back(64);
    }
  }

  void plain(const api_set &s) const {
    for (size_t i = 0; i < sigs.size(); ++i) check(s.verify(sig_ptrs[i], msg_ptrs[i], mlens[i], pk_ptrs[i]), "verify");
  }
  void batch(const api_set &s) {
    check(s.verify_batch(sigs.size(), sig_ptrs.data(), msg_ptrs.data(), mlens.data(), pk_ptrs.data(), results.data(),
                         1),
          "verify_batch");
  }
};

// A level: a kernel set and, for avx512, how its 8-way Keccak runs.
struct level {
  vorlan::kernel_set path;
  vorlan::detail::zmm_width zmm;
  const char *name;
};

void add_level(std::vector<level> &levels, vorlan::kernel_set p) {
  using vorlan::detail::zmm_width;
  if (!vorlan::detail::cpu_supports(p)) return;
  if (p == vorlan::kernel_set::avx512) {
    levels.push_back({p, zmm_width::halves, "avx512 ymm4"});
    levels.push_back({p, zmm_width::whole, "avx512 zmm8"});
  } else {
    levels.push_back({p, zmm_width::detected, vorlan::detail::set_name(p)});
  }
}

}  // namespace

int main(int argc, char **argv) {
  using namespace vorlan;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const size_t items = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 64;
  std::vector<level> levels;
  for (int a = 3; a < argc; ++a) {
    bool known = false;
    for (int p = 0; p < kernel_set_count; ++p) {
      if (std::string_view(argv[a]) != detail::set_name(static_cast<kernel_set>(p))) continue;
      known = true;
      add_level(levels, static_cast<kernel_set>(p));
    }
    if (!known) {
      std::fprintf(stderr, "vorlan_many_keys_bench: no kernel set %s\n", argv[a]);
      return 2;
    }
  }
  if (argc <= 3) {
    for (int p = 0; p < kernel_set_count; ++p) add_level(levels, static_cast<kernel_set>(p));
  }
  if (levels.empty()) {
    std::fprintf(stderr, "vorlan_many_keys_bench: none of the sets runs here\n");
    return 2;
  }

  std::printf(
      "Median TSC cycles of %d rounds on one thread, each round one verify_batch call of %zu items under "
      "%zu keys and %zu plain verify calls on the same items, the two and the sets taking turns.\n\n",
      rounds, items, items, items);
  std::printf("| set | kernel set | %zu plain verify calls | verify_batch | plain ÷ batch | batch cycles per item |\n",
              items);
  std::printf("|---|---|---:|---:|---:|---:|\n");
  for (const api_set &s : lib::api_sets) {
    workload w(s, items);
    std::vector<std::vector<uint64_t>> plain(levels.size()), batch(levels.size());
    for (int r = -rounds / 10 - 1; r < rounds; ++r) {
      for (size_t l = 0; l < levels.size(); ++l) {
        (void)detail::force_set_for_testing(levels[l].path);
        detail::set_zmm_width_for_testing(levels[l].zmm);
        uint64_t x, y;
        if (r % 2 == 0) {
          x = cycles_of([&] { w.plain(s); });
          y = cycles_of([&] { w.batch(s); });
        } else {
          y = cycles_of([&] { w.batch(s); });
          x = cycles_of([&] { w.plain(s); });
        }
        if (r >= 0) {
          plain[l].push_back(x);
          batch[l].push_back(y);
        }
      }
    }
    for (size_t l = 0; l < levels.size(); ++l) {
      const uint64_t p = spread_of(plain[l]).median, b = spread_of(batch[l]).median;
      std::printf("| %s | %s | %llu | %llu | %.2f | %llu |\n", s.name, levels[l].name,
                  static_cast<unsigned long long>(p), static_cast<unsigned long long>(b), double(p) / double(b),
                  static_cast<unsigned long long>(b / items));
    }
  }
  (void)detail::force_set_for_testing(detail::best_set());
  detail::set_zmm_width_for_testing(detail::zmm_width::detected);
  return 0;
}
