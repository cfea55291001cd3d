// Runs one operation a given number of times on a forced kernel set, and
// nothing else: an instruction counter outside the process (an emulator's
// execution log) takes the difference between two repeat counts as the
// instructions of that many operations, start-up cancelling out
// (scripts/count-instructions.sh). Usage: vorlan_opcount OPERATION SET REPEATS
// with SET a name of dispatch/kernel_set.h; exit status 2 if the set cannot
// run here, 1 on a bad argument or a failed call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fill_bytes.hpp"
#include "dispatch/kernel_set.h"
#include "scheme/poly.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify_many.hpp"
#include "sha3/keccak4x.h"

namespace {

using namespace vorlan;

using bench::fill;

// Coefficients below 2^20 in magnitude: inside every kernel's input range.
template <class P>
std::vector<int64_t> coefficients() {
  std::vector<uint8_t> bytes(P::n * 4);
  fill(bytes.data(), bytes.size(), 7);
  std::vector<int64_t> c(P::n);
  for (int j = 0; j < P::n; ++j) c[j] = int64_t(load32_le(&bytes[4 * j]) & 0xFFFFF) - (1 << 19);
  return c;
}

// The transform operations restore their input first (a copy of n
// coefficients), so repeated calls stay in range; "copy" is that alone.
template <class P>
int run_ring(const std::string &op, int repeats) {
  const std::vector<int64_t> in = coefficients<P>();
  std::vector<int64_t> a(P::n), b(in);
  const ring_kernels<P> &k = kernels<P>();
  for (int r = 0; r < repeats; ++r) {
    std::memcpy(a.data(), in.data(), sizeof(int64_t) * P::n);
    if (op == "ntt") {
      k.ntt(poly_ref<ntt_poly<P>>(a.data()), poly_ref<const poly<P>>(a.data()));
    } else if (op == "nttinv") {
      k.nttinv(poly_ref<poly<P>>(a.data()), poly_ref<const ntt_poly<P>>(a.data()));
    } else if (op == "pointwise") {
      k.pointwise(poly_ref<ntt_poly<P>>(a.data()), poly_ref<const ntt_poly<P>>(a.data()),
                  poly_ref<const ntt_poly<P>>(b.data()));
    } else if (op != "copy") {
      return 1;
    }
  }
  return a[0] == 42 ? 3 : 0;  // keeps the results alive
}

// The keys of verify4: four, what the sets of the counted architecture take.
constexpr int keys_side_by_side = 4;

// The four messages of verify4 signed under four keys, verified side by
// side (verify_batch's scheme calls): the public polynomials of the four keys
// expanded together, then the four items.
template <class P>
int verify_four(const std::vector<std::vector<uint8_t>> &pks, const std::vector<std::vector<uint8_t>> &sigs,
                const uint8_t (*msg)[33]) {
  std::vector<ntt_poly_k<P>> a(keys_side_by_side);
  ntt_poly_k<P> *outs[keys_side_by_side];
  const uint8_t *keys[keys_side_by_side];
  item_under_polys<P> items[keys_side_by_side];
  for (int j = 0; j < keys_side_by_side; ++j) {
    outs[j] = &a[j];
    keys[j] = pks[j].data();
    items[j] = {sigs[j].data(), msg[j], 33, keys[j], &a[j]};
  }
  expand_public_polys<P>(outs, keys, keys_side_by_side);
  int results[keys_side_by_side];
  verify_side_by_side<P>(results, items, keys_side_by_side);
  for (const int r : results)
    if (r != 0) return 1;
  return 0;
}

// keygen: key pairs from seeds 0 .. repeats-1; sign: messages 0 .. repeats-1
// under one key pair; verify: the signatures of four messages, made before the
// loop (the same work for every repeat count), in turn; verify4: the four
// together, each under a key of its own.
template <class P>
int run_scheme(const std::string &op, int repeats) {
  constexpr int signed_ahead = 4;
  static_assert(signed_ahead == keys_side_by_side);
  std::vector<uint8_t> pk(P::public_key_bytes), sk(P::secret_key_bytes), sig(P::signature_bytes);
  std::vector<std::vector<uint8_t>> sigs(signed_ahead, std::vector<uint8_t>(P::signature_bytes));
  std::vector<std::vector<uint8_t>> pks(signed_ahead, pk);
  uint8_t seed[32], rnd[32], msg[signed_ahead][33];
  fill(seed, sizeof seed, 1);
  if (crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed) != 0) return 1;
  const bool own_keys = op == "verify4";
  for (int m = 0; m < (op == "verify" || own_keys ? signed_ahead : 0); ++m) {
    fill(msg[m], sizeof msg[m], 100 + m);
    fill(rnd, sizeof rnd, 200 + m);
    pks[m] = pk;
    if (own_keys) {
      fill(seed, sizeof seed, 400 + m);
      if (crypto_sign_keypair_derand<P>(pks[m].data(), sk.data(), seed) != 0) return 1;
    }
    if (crypto_sign_signature_derand<P>(sigs[m].data(), msg[m], sizeof msg[m], sk.data(), rnd) != 0) return 1;
  }
  // Once before counting: the cached cSHAKE prefix states are computed on
  // first use, once per process.
  if (own_keys && verify_four<P>(pks, sigs, msg) != 0) return 1;
  for (int r = 0; r < repeats; ++r) {
    if (op == "keygen") {
      fill(seed, sizeof seed, 300 + r);
      if (crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed) != 0) return 1;
    } else if (op == "sign") {
      uint8_t m[33];
      fill(m, sizeof m, 1000 + r);
      fill(rnd, sizeof rnd, 2000 + r);
      if (crypto_sign_signature_derand<P>(sig.data(), m, sizeof m, sk.data(), rnd) != 0) return 1;
    } else if (op == "verify") {
      const int m = r % signed_ahead;
      if (crypto_sign_verify<P>(sigs[m].data(), msg[m], sizeof msg[m], pk.data()) != 0) return 1;
    } else if (own_keys) {
      if (verify_four<P>(pks, sigs, msg) != 0) return 1;
    } else {
      return 1;
    }
  }
  return 0;
}

// The 4-way permutation of the set, or the single one.
int run_keccak(const std::string &op, int repeats) {
  keccak_state4x s4{};
  keccak_state s1{};
  for (int r = 0; r < repeats; ++r) {
    if (op == "permute4x") {
      KeccakF1600_StatePermute4x(s4);
    } else if (op == "permute") {
      KeccakF1600_StatePermute(s1);
    } else {
      return 1;
    }
  }
  return s4.s[0] == 42 && s1[0] == 42 ? 3 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: vorlan_opcount OPERATION SET REPEATS\n"
        "  OPERATION: permute, permute4x, or {copy,ntt,nttinv,pointwise,keygen,sign,verify,verify4}-{p1,p3}\n");
    return 1;
  }
  const std::string op = argv[1], set = argv[2];
  const int repeats = std::atoi(argv[3]);
  bool found = false;
  for (int i = 0; i < kernel_set_count; ++i) {
    const auto p = static_cast<kernel_set>(i);
    if (set != detail::set_name(p)) continue;
    found = true;
    if (!detail::force_set_for_testing(p)) return 2;
  }
  if (!found || repeats < 0) return 1;
  const size_t dash = op.rfind('-');
  const std::string base = op.substr(0, dash), param = dash == std::string::npos ? "" : op.substr(dash + 1);
  if (param.empty()) return run_keccak(op, repeats);
  const bool ring = base == "copy" || base == "ntt" || base == "nttinv" || base == "pointwise";
  if (param == "p1") return ring ? run_ring<P1>(base, repeats) : run_scheme<P1>(base, repeats);
  if (param == "p3") return ring ? run_ring<P3>(base, repeats) : run_scheme<P3>(base, repeats);
  return 1;
}
