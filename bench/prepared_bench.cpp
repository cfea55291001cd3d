// Prepared keys against the plain calls, through the library's C API, for
// each parameter set in one run: verification and signing (median cycles of
// each, the two timed alternately on the same inputs, so drift hits both
// alike), and verify_batch of 1,920 items under 8 keys on one thread against
// the rate of plain verification on one thread. Markdown on stdout.
//
//   vorlan_prepared_bench [iterations]   (default 400)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/cycle_stats.hpp"
#include "lib/sets.hpp"

namespace {

using vorlan::lib::api_set;

void check(int r, const char *what) {
  if (r != VORLAN_OK) {
    std::fprintf(stderr, "%s failed: %d\n", what, r);
    std::exit(1);
  }
}

using vorlan::bench::cycles_of;

// A buffer aligned for a prepared key.
struct aligned_buffer {
  std::vector<uint64_t> words;
  explicit aligned_buffer(size_t bytes) : words(bytes / 8 + 1) {}
  uint8_t *data() { return reinterpret_cast<uint8_t *>(words.data()); }
};

struct pair_result {
  uint64_t plain, prepared;
};

// Median cycles of plain and prepared, alternating, after a warm-up of both.
template <class Plain, class Prepared>
pair_result compare(int iterations, Plain &&plain, Prepared &&prepared) {
  std::vector<uint64_t> a, b;
  for (int i = -iterations / 10 - 1; i < iterations; ++i) {
    const uint64_t x = cycles_of([&] { plain(i); });
    const uint64_t y = cycles_of([&] { prepared(i); });
    if (i >= 0) {
      a.push_back(x);
      b.push_back(y);
    }
  }
  return {vorlan::bench::spread_of(a).median, vorlan::bench::spread_of(b).median};
}

void print_row(const char *name, const char *set, pair_result r) {
  std::printf("| %s | %s | %llu | %llu | %.2f |\n", name, set, static_cast<unsigned long long>(r.plain),
              static_cast<unsigned long long>(r.prepared), double(r.plain) / double(r.prepared));
}

struct batch_workload {
  static constexpr size_t items = 1920, keys = 8;
  std::vector<std::vector<uint8_t>> pks, sigs, msgs;
  std::vector<const uint8_t *> sig_ptrs, msg_ptrs, pk_ptrs;
  std::vector<uint64_t> mlens;
  std::vector<int> results;

  explicit batch_workload(const api_set &s) : results(items) {
    std::vector<std::vector<uint8_t>> sks;
    for (size_t k = 0; k < keys; ++k) {
      const uint8_t seed[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(k), 0xbe};
      pks.emplace_back(s.public_key_bytes);
      sks.emplace_back(s.secret_key_bytes);
      check(s.keypair_derand(pks.back().data(), sks.back().data(), seed), "keypair");
    }
    for (size_t i = 0; i < items; ++i) {
      msgs.emplace_back(64, static_cast<uint8_t>(i));
      sigs.emplace_back(s.signature_bytes);
      const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      check(s.signature_derand(sigs.back().data(), msgs.back().data(), 64, sks[i % keys].data(), rnd), "signature");
    }
    // Interleaved, as items from many sources arrive.
    for (size_t i = 0; i < items; ++i) {
      sig_ptrs.push_back(sigs[i].data());
      msg_ptrs.push_back(msgs[i].data());
      mlens.push_back(64);
      pk_ptrs.push_back(pks[i % keys].data());
    }
  }

  void run(const api_set &s) {
    check(s.verify_batch(items, sig_ptrs.data(), msg_ptrs.data(), mlens.data(), pk_ptrs.data(), results.data(), 1),
          "verify_batch");
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
  std::printf("Median TSC cycles of %d calls each, plain and prepared alternating; one thread.\n\n", iterations);
  std::printf("| operation | set | plain | prepared | ratio |\n|---|---|---:|---:|---:|\n");
  for (const api_set &s : vorlan::lib::api_sets) {
    std::vector<uint8_t> pk(s.public_key_bytes), sk(s.secret_key_bytes), sig(s.signature_bytes), msg(64, 0x42);
    const uint8_t seed[VORLAN_SEED_BYTES] = {1, 2, 3};
    check(s.keypair_derand(pk.data(), sk.data(), seed), "keypair");
    check(s.signature_derand(sig.data(), msg.data(), msg.size(), sk.data(), seed), "signature");
    aligned_buffer pub(s.prepared_public_key_bytes), sec(s.prepared_secret_key_bytes);
    check(s.public_key_prepare(pub.data(), pk.data()), "public_key_prepare");
    check(s.secret_key_prepare(sec.data(), sk.data()), "secret_key_prepare");

    const pair_result verify = compare(
        iterations, [&](int) { check(s.verify(sig.data(), msg.data(), msg.size(), pk.data()), "verify"); },
        [&](int) { check(s.verify_prepared(pub.data(), sig.data(), msg.data(), msg.size()), "verify_prepared"); });
    print_row("verify", s.name, verify);

    std::vector<uint8_t> out(s.signature_bytes);
    const pair_result sign = compare(
        iterations,
        [&](int i) {
          const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
          check(s.signature_derand(out.data(), msg.data(), msg.size(), sk.data(), rnd), "signature");
        },
        [&](int i) {
          const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
          check(s.signature_prepared_derand(sec.data(), out.data(), msg.data(), msg.size(), rnd), "signature_prepared");
        });
    print_row("signature (same rnd)", s.name, sign);

    // Per item: plain verification (what verify_batch cost per item and
    // thread before it grouped by key) against one batch call's share.
    batch_workload w(s);
    const pair_result batch = compare(
        std::max(5, iterations / 50),
        [&](int i) {
          for (size_t j = 0; j < w.items; ++j) {
            const size_t at = (j + size_t(i)) % w.items;
            check(s.verify(w.sig_ptrs[at], w.msg_ptrs[at], w.mlens[at], w.pk_ptrs[at]), "verify");
          }
        },
        [&](int) { w.run(s); });
    print_row("verify_batch, 1,920 items under 8 keys (whole batch)", s.name, batch);
    s.prepared_secret_key_wipe(sec.data());
  }
  return 0;
}
