// Batch verification throughput: verifications per second of verify_batch at
// 1, 2, 4, ... threads up to every available core, for each parameter set,
// with the median of several runs and the spread. Markdown tables on stdout.
//
//   vorlan_batch_bench [runs]   (default 7)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sched.h>

#include "lib/sets.hpp"

namespace {

using vorlan::lib::api_set;

// Signed messages under a few keys, laid out as the batch call takes them.
struct workload {
  std::vector<std::vector<uint8_t>> keys, sigs, msgs;
  std::vector<const uint8_t *> sig_ptrs, msg_ptrs, key_ptrs;
  std::vector<uint64_t> mlens;

  workload(const api_set &s, std::size_t items) {
    constexpr std::size_t key_count = 8;
    std::vector<uint8_t> sk(s.secret_key_bytes);
    std::vector<std::vector<uint8_t>> sks;
    for (std::size_t k = 0; k < key_count; ++k) {
      uint8_t seed[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(k)};
      keys.emplace_back(s.public_key_bytes);
      sks.emplace_back(s.secret_key_bytes);
      check(s.keypair_derand(keys.back().data(), sks.back().data(), seed));
    }
    for (std::size_t i = 0; i < items; ++i) {
      msgs.emplace_back(64, static_cast<uint8_t>(i));
      sigs.emplace_back(s.signature_bytes);
      const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      check(s.signature_derand(sigs.back().data(), msgs.back().data(), msgs.back().size(), sks[i % key_count].data(),
                               rnd));
    }
    for (std::size_t i = 0; i < items; ++i) {
      sig_ptrs.push_back(sigs[i].data());
      msg_ptrs.push_back(msgs[i].data());
      mlens.push_back(msgs[i].size());
      key_ptrs.push_back(keys[i % key_count].data());
    }
  }

  static void check(int r) {
    if (r != VORLAN_OK) {
      std::fprintf(stderr, "setting up the workload failed: %d\n", r);
      std::exit(1);
    }
  }
};

// Verifications per second of one batch call on `threads` threads.
double rate(const api_set &s, const workload &w, unsigned threads) {
  std::vector<int> results(w.mlens.size());
  const auto start = std::chrono::steady_clock::now();
  const int r = s.verify_batch(results.size(), w.sig_ptrs.data(), w.msg_ptrs.data(), w.mlens.data(), w.key_ptrs.data(),
                               results.data(), threads);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  workload::check(r);
  return static_cast<double>(results.size()) / took.count();
}

// The processors this process may run on, as the library counts them for
// threads = 0.
unsigned available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<unsigned> thread_counts(unsigned cores) {
  std::vector<unsigned> counts;
  for (unsigned t = 1; t < cores; t *= 2) counts.push_back(t);
  counts.push_back(cores);
  return counts;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const unsigned cores = available_cores();
  const std::vector<unsigned> counts = thread_counts(cores);
  constexpr std::size_t items_per_core = 160;
  std::printf("%u cores available, median of %d runs after one warm-up; each run verifies %zu items per core\n", cores,
              runs, items_per_core);
  for (const api_set &s : vorlan::lib::api_sets) {
    const workload w(s, items_per_core * cores);
    // Runs take turns over the thread counts, so a change in the machine's
    // other load touches every count alike rather than one.
    std::vector<std::vector<double>> rates(counts.size());
    for (int run = -1; run < runs; ++run) {
      for (size_t c = 0; c < counts.size(); ++c) {
        const double r = rate(s, w, counts[c]);
        if (run >= 0) rates[c].push_back(r);
      }
    }
    std::printf(
        "\n%s\n\n| threads | verifications/s | min .. max | speed-up | efficiency |\n|---:|---:|---:|---:|---:|\n",
        s.name);
    double single = 0;
    for (size_t c = 0; c < counts.size(); ++c) {
      std::vector<double> &r = rates[c];
      std::sort(r.begin(), r.end());
      const double median = r[r.size() / 2];
      if (c == 0) single = median;
      std::printf("| %u | %.0f | %.0f .. %.0f | %.2f | %.0f%% |\n", counts[c], median, r.front(), r.back(),
                  median / single, 100 * median / (single * counts[c]));
    }
  }
  return 0;
}
