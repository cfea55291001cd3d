// What reading the message once costs the library's signing, by message
// length: the scheme's signing, which reads the message where it lies in
// every pass (as the NIST-style crypto_sign does), against signature_read_once
// (a private copy up to message_copy_bytes, above it every pass hashes a check
// digest beside its own sponge). Both run with the same rnd in each pair, so
// they make the same attempts, alternately, on the kernel set the processor
// picks. Markdown on stdout: median cycles and the ratio.
//
//   vorlan_read_once_bench [pairs]   (default 200; fewer for the longest messages)
//
// With --confirm, signature_read_once's confirming pass (messages above
// message_copy_bytes) with its two sponges one after the other against side
// by side in lanes of the 4-way permutation, on every kernel set the
// processor runs, alternately with the same rnd.
//
//   vorlan_read_once_bench --confirm [pairs]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/cycle_stats.hpp"
#include "dispatch/kernel_set.h"
#include "scheme/sign.hpp"

namespace {

using namespace vorlan;

// A message of len bytes, the same in every run.
std::vector<uint8_t> message_of(uint64_t len) {
  std::vector<uint8_t> m(len);
  for (uint64_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(i * 31 + 1);
  return m;
}

// Fewer rounds for a message of a mebibyte or more.
int rounds_for(uint64_t len, int pairs) { return len >= (uint64_t{1} << 20) ? std::max(pairs / 10, 5) : pairs; }

// The median cycles that time(0, m, rnd) and time(1, m, rnd) report over
// rounds_for(len, pairs) rounds, m a message of len bytes and rnd round i's;
// with alternate, the two swap order every other round (so neither always
// runs second, on a warm cache). A round that round_ok rejects (a call
// failed, outputs differ) ends the program.
template <class Time, class RoundOk>
std::array<uint64_t, 2> medians_of_pairs(uint64_t len, int pairs, bool alternate, Time time, RoundOk round_ok) {
  const std::vector<uint8_t> m = message_of(len);
  std::vector<uint64_t> cycles[2];
  for (int i = 0; i < rounds_for(len, pairs); ++i) {
    const uint8_t rnd[32] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    const bool swap = alternate && i % 2 != 0;
    for (int k = 0; k < 2; ++k) {
      const int w = swap ? 1 - k : k;
      cycles[w].push_back(time(w, m.data(), rnd));
    }
    if (!round_ok()) std::exit(1);
  }
  return {bench::spread_of(cycles[0]).median, bench::spread_of(cycles[1]).median};
}

template <class P>
void bench_set(int pairs) {
  std::vector<uint8_t> pk(P::public_key_bytes), sk(P::secret_key_bytes), sig(P::signature_bytes);
  const uint8_t seed[32] = {7};
  if (crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed) != 0) std::exit(1);
  for (const uint64_t len : {uint64_t{32}, uint64_t{1024}, message_copy_bytes, message_copy_bytes + 1,
                             uint64_t{16} << 10, uint64_t{64} << 10, uint64_t{1} << 20}) {
    int r = 0;
    const auto [a, b] = medians_of_pairs(
        len, pairs, false,
        [&](int w, const uint8_t *m, const uint8_t *rnd) {
          if (w == 1)
            return bench::cycles_of([&] { r |= signature_read_once<P>(sig.data(), m, len, sk.data(), rnd, {}); });
          return bench::cycles_of([&] { r |= crypto_sign_signature_derand<P>(sig.data(), m, len, sk.data(), rnd); });
        },
        [&] { return r == 0; });
    std::printf("| %s | %llu | %llu | %llu | %.3f |\n", P::name, static_cast<unsigned long long>(len),
                static_cast<unsigned long long>(a), static_cast<unsigned long long>(b), double(b) / double(a));
  }
}

template <class P>
void bench_confirm(int pairs) {
  std::vector<uint8_t> pk(P::public_key_bytes), sk(P::secret_key_bytes), a(P::signature_bytes), b(P::signature_bytes);
  const uint8_t seed[32] = {7};
  if (crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed) != 0) std::exit(1);
  for (int p = 0; p < kernel_set_count; ++p) {
    const kernel_set path = static_cast<kernel_set>(p);
    if (!detail::cpu_supports(path) || !detail::force_set_for_testing(path)) continue;
    for (const uint64_t len : {uint64_t{64} << 10, uint64_t{1} << 20}) {
      int r = 0;
      const auto [x, y] = medians_of_pairs(
          len, pairs, true,
          [&](int w, const uint8_t *m, const uint8_t *rnd) {
            detail::force_confirm_sponges_together(w + 1);
            uint8_t *out = w == 0 ? a.data() : b.data();
            return bench::cycles_of([&] { r |= signature_read_once<P>(out, m, len, sk.data(), rnd, {}); });
          },
          [&] { return r == 0 && a == b; });
      detail::force_confirm_sponges_together(0);
      std::printf("| %s | %s | %llu | %llu | %llu | %.3f |\n", P::name, detail::set_name(path),
                  static_cast<unsigned long long>(len), static_cast<unsigned long long>(x),
                  static_cast<unsigned long long>(y), double(y) / double(x));
    }
  }
  (void)detail::force_set_for_testing(detail::best_set());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--confirm") {
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 200;
    std::printf("Counter: %s. Median of %d pairs.\n\n", cpucycles_source(), pairs);
    std::printf(
        "| set | kernel set | message bytes | sponges one after the other | side by side | ratio |\n"
        "|---|---|---:|---:|---:|---:|\n");
    bench_confirm<P1>(pairs);
    bench_confirm<P3>(pairs);
    return 0;
  }
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::printf("Counter: %s. Median of %d pairs.\n\n", cpucycles_source(), pairs);
  std::printf("| set | message bytes | read in place | read once | ratio |\n|---|---:|---:|---:|---:|\n");
  bench_set<P1>(pairs);
  bench_set<P3>(pairs);
}
