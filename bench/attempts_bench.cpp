// Signing with its attempts one at a time against two at a time (their
// challenge hashes side by side in a 4-way sponge), on every kernel set the
// processor runs: the same key, message and rnd for both in each pair, so
// they make the same attempts and give the same signature (checked), run
// alternately. Markdown on stdout: median and mean cycles, and their ratios.
// Attempts together cost more when the first is accepted and less the more
// attempts a signature needs, so the mean (what many signatures cost) can
// gain where the median does not.
//
//   vorlan_attempts_bench [signatures [message bytes]]   (default 1000 per set and level, 64 bytes)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/cycle_stats.hpp"
#include "dispatch/kernel_set.h"
#include "scheme/sign.hpp"

namespace {

using namespace vorlan;

struct summary {
  uint64_t median;
  double mean;
};

summary summary_of(const std::vector<uint64_t> &v) {
  double sum = 0;
  for (uint64_t x : v) sum += double(x);
  return {bench::spread_of(v).median, sum / double(v.size())};
}

struct pair_summary {
  summary one, two;
};

// Medians and means of sign(out, rnd) with one and with two attempts together.
template <class F>
pair_summary time_pairs(int signatures, size_t sig_bytes, F &&sign) {
  std::vector<uint64_t> one, two;
  std::vector<uint8_t> a(sig_bytes), b(sig_bytes);
  for (int i = 0; i < signatures; ++i) {
    const uint8_t rnd[32] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x5A};
    int r = 0;
    for (int w : i % 2 ? std::vector<int>{2, 1} : std::vector<int>{1, 2}) {
      detail::force_sign_attempts_together(w);
      uint8_t *out = w == 1 ? a.data() : b.data();
      (w == 1 ? one : two).push_back(bench::cycles_of([&] { r |= sign(out, rnd); }));
    }
    if (r != 0 || a != b) {
      std::fprintf(stderr, "signing failed or the signatures differ\n");
      std::exit(1);
    }
  }
  detail::force_sign_attempts_together(0);
  return {summary_of(one), summary_of(two)};
}

template <class P>
void bench_set(int signatures, size_t mlen) {
  std::vector<uint8_t> pk(P::public_key_bytes), sk(P::secret_key_bytes);
  const uint8_t seed[32] = {9};
  if (crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed) != 0) std::exit(1);
  auto expanded = std::make_unique<expanded_secret_key<P>>();
  expand_secret_key<P>(*expanded, sk.data());
  std::vector<uint8_t> message(mlen);
  for (size_t i = 0; i < mlen; ++i) message[i] = static_cast<uint8_t>(i * 31 + 1);
  const uint8_t *const m = message.data();
  for (int p = 0; p < kernel_set_count; ++p) {
    const kernel_set path = static_cast<kernel_set>(p);
    if (!detail::cpu_supports(path) || !detail::force_set_for_testing(path)) continue;
    const pair_summary plain = time_pairs(signatures, P::signature_bytes, [&](uint8_t *out, const uint8_t *rnd) {
      return crypto_sign_signature_derand<P>(out, m, mlen, sk.data(), rnd);
    });
    const pair_summary held = time_pairs(signatures, P::signature_bytes, [&](uint8_t *out, const uint8_t *rnd) {
      return signature_expanded_read_once<P>(out, m, mlen, *expanded, rnd, {});
    });
    for (const auto &[what, t] : {std::pair{"signature_derand", plain}, std::pair{"expanded key", held}})
      std::printf("| %s | %s | %s | %llu | %llu | %.3f | %.0f | %.0f | %.3f |\n", P::name, detail::set_name(path), what,
                  static_cast<unsigned long long>(t.one.median), static_cast<unsigned long long>(t.two.median),
                  double(t.two.median) / double(t.one.median), t.one.mean, t.two.mean, t.two.mean / t.one.mean);
  }
  (void)detail::force_set_for_testing(detail::best_set());
}

}  // namespace

int main(int argc, char **argv) {
  const int signatures = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 1000;
  const size_t mlen = argc > 2 ? static_cast<size_t>(std::strtoull(argv[2], nullptr, 10)) : 64;
  std::printf("Counter: %s. %d signatures each, %zu-byte message.\n\n", cpucycles_source(), signatures, mlen);
  std::printf(
      "| set | kernel set | key | median, one at a time | two together | ratio | mean, one at a time | two together | "
      "ratio "
      "|\n"
      "|---|---|---|---:|---:|---:|---:|---:|---:|\n");
  bench_set<P1>(signatures, mlen);
  bench_set<P3>(signatures, mlen);
}
