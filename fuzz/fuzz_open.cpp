// Fuzz target for opening and detached verification of one parameter set
// (VORLAN_FUZZ_P3 picks Vorlan-p-III). The input is a public key followed by
// a signed message; each part is copied into a heap buffer of exactly its
// size, so the address sanitizer sees any read past it. Besides the
// sanitizers, the target checks what the result must be from the bytes alone:
// -1 exactly for a short signed message, -2 exactly when a response field is
// out of range, the same result from both calls, on success the message, and
// in m after a failure: nothing written for -1 and -2, zeros for -3.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scheme/sign.hpp"

#ifdef VORLAN_FUZZ_P3
using Set = vorlan::P3;
#else
using Set = vorlan::P1;
#endif

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Whether some z field (z_bits bits each, read as two's complement) leaves
// -(B - L_S) .. B - L_S; written from the layout, not with the scheme's decoder.
bool some_field_out_of_range(const uint8_t *sig) {
  for (int j = 0; j < Set::n; ++j) {
    uint64_t v = 0;
    for (int b = 0; b < Set::z_bits; ++b) {
      const uint64_t bit = uint64_t(j) * Set::z_bits + b;
      v |= uint64_t((sig[bit / 8] >> (bit % 8)) & 1) << b;
    }
    const uint64_t top = uint64_t{1} << (Set::z_bits - 1);
    const int64_t z = static_cast<int64_t>(v ^ top) - static_cast<int64_t>(top);
    if (z < -Set::z_bound || z > Set::z_bound) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < Set::public_key_bytes) return 0;
  const std::vector<uint8_t> pk(data, data + Set::public_key_bytes);
  const std::vector<uint8_t> sm(data + Set::public_key_bytes, data + size);
  const uint64_t smlen = sm.size();
  const uint64_t body = smlen >= Set::signature_bytes ? smlen - Set::signature_bytes : 0;

  constexpr uint8_t unwritten = 0xA5;
  std::vector<uint8_t> m(body, unwritten);
  const auto all_are = [&](uint8_t v) {
    for (const uint8_t b : m)
      if (b != v) return false;
    return true;
  };
  uint64_t mlen = ~uint64_t{0};
  const int opened = vorlan::crypto_sign_open<Set>(m.data(), &mlen, sm.data(), smlen, pk.data());
  if (smlen < Set::signature_bytes) {
    require(opened == vorlan::result_too_short && mlen == ~uint64_t{0});
    return 0;
  }

  const std::vector<uint8_t> sig(sm.begin(), sm.begin() + Set::signature_bytes);
  const std::vector<uint8_t> msg(sm.begin() + Set::signature_bytes, sm.end());
  const int verified = vorlan::crypto_sign_verify<Set>(sig.data(), msg.data(), msg.size(), pk.data());
  require(opened == verified);
  if (some_field_out_of_range(sig.data())) {
    require(opened == vorlan::result_z_out_of_range && mlen == ~uint64_t{0} && all_are(unwritten));
  } else if (opened == vorlan::result_ok) {
    require(mlen == body && (body == 0 || std::memcmp(m.data(), msg.data(), body) == 0));
  } else {
    require(opened == vorlan::result_bad_digest && mlen == ~uint64_t{0} && all_are(0));
  }
  return 0;
}
