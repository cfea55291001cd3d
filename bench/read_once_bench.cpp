// What reading the message once costs the library's signing, by message
// length: the scheme's signing, which reads the message where it lies in
// every pass (as the NIST-style crypto_sign does), against signature_read_once
// (a private copy up to message_copy_bytes, above it every pass hashes a check
// digest beside its own sponge). Both run with the same rnd in each pair, so
// they make the same attempts, alternately, on the kernel level the processor
// picks. Markdown on stdout: median cycles and the ratio.
//
//   vorlan_read_once_bench [pairs]   (default 200; fewer for the longest messages)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/cycle_stats.hpp"
#include "scheme/sign.hpp"

namespace {

using namespace vorlan;

template <class P>
void bench_set(int pairs) {
  std::vector<uint8_t> pk(P::public_key_bytes), sk(P::secret_key_bytes), sig(P::signature_bytes);
  const uint8_t seed[32] = {7};
  if (crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed) != 0) std::exit(1);
  for (const uint64_t len : {uint64_t{32}, uint64_t{1024}, message_copy_bytes, message_copy_bytes + 1,
                             uint64_t{16} << 10, uint64_t{64} << 10, uint64_t{1} << 20}) {
    std::vector<uint8_t> m(len);
    for (uint64_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(i * 31 + 1);
    const int n = len >= (uint64_t{1} << 20) ? std::max(pairs / 10, 5) : pairs;
    std::vector<uint64_t> in_place, once;
    for (int i = 0; i < n; ++i) {
      uint8_t rnd[32] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      int r = 0;
      in_place.push_back(
          bench::cycles_of([&] { r |= crypto_sign_signature_derand<P>(sig.data(), m.data(), len, sk.data(), rnd); }));
      once.push_back(
          bench::cycles_of([&] { r |= signature_read_once<P>(sig.data(), m.data(), len, sk.data(), rnd, {}); }));
      if (r != 0) std::exit(1);
    }
    const uint64_t a = bench::spread_of(in_place).median, b = bench::spread_of(once).median;
    std::printf("| %s | %llu | %llu | %llu | %.3f |\n", P::name, static_cast<unsigned long long>(len),
                static_cast<unsigned long long>(a), static_cast<unsigned long long>(b), double(b) / double(a));
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::printf("Counter: %s. Median of %d pairs.\n\n", cpucycles_source(), pairs);
  std::printf("| set | message bytes | read in place | read once | ratio |\n|---|---:|---:|---:|---:|\n");
  bench_set<P1>(pairs);
  bench_set<P3>(pairs);
}
