// Signing a message while another thread keeps changing it (as a shared
// mapping may). Under one rnd, a signature whose mask was derived from one
// message and whose challenge hashed another gives up the secret key beside a
// second signature with the same mask, so every signature made must be the
// one that message A or message B gives when nobody writes to it; a call may
// instead refuse with -9. The scheme's own signing, which reads the message
// once for the seed and again in each attempt (as the NIST-style crypto_sign
// keeps it), is caught by the same harness: the harness is known to see the
// race. Not a ThreadSanitizer test: the writer races with the reads on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib_test_util.hpp"
#include "scheme/sign.hpp"

namespace vorlan::lib::test {
namespace {

const uint8_t rnd[VORLAN_SEED_BYTES] = {0x42};

struct race_outcome {
  int as_a = 0, as_b = 0;  // the signature of A, or of B, as a quiet message gives it
  int mixed = 0;           // any other signature: what must never be written
  int changed = 0;         // -9: the call saw the message change
};

using sign_call = std::function<int(uint8_t *sig, const uint8_t *m, uint64_t mlen)>;

// Signs buf again and again while a writer flips the lowest bit of its first
// byte; stops after `calls` signatures (once the writer has been seen to
// change the message mid-call, a mixed signature or -9, when the message is
// long enough to be read more than once), or, with `until_mixed`, at the
// first mixed one; at most 40 * calls signatures.
race_outcome sign_under_writer(const sign_call &sign, bytes buf, size_t signature_bytes, int calls, bool until_mixed) {
  const bool read_in_passes = buf.size() > message_copy_bytes;
  bytes sig_a(signature_bytes), sig_b(signature_bytes), sig(signature_bytes);
  EXPECT_EQ(sign(sig_a.data(), buf.data(), buf.size()), VORLAN_OK);
  buf[0] ^= 1;
  EXPECT_EQ(sign(sig_b.data(), buf.data(), buf.size()), VORLAN_OK);
  buf[0] ^= 1;

  std::atomic<bool> stop{false};
  std::atomic_ref<uint8_t> target(buf[0]);
  std::thread writer([&] {
    while (!stop.load(std::memory_order_relaxed)) target.fetch_xor(1, std::memory_order_relaxed);
  });
  race_outcome out;
  for (int i = 0; i < 40 * calls; ++i) {
    const bool seen = out.mixed + out.changed > 0 || !read_in_passes;
    if (until_mixed ? out.mixed > 0 : i >= calls && seen) break;
    const int r = sign(sig.data(), buf.data(), buf.size());
    if (r == VORLAN_ERR_MESSAGE_CHANGED) {
      ++out.changed;
    } else {
      EXPECT_EQ(r, VORLAN_OK);
      if (sig == sig_a)
        ++out.as_a;
      else if (sig == sig_b)
        ++out.as_b;
      else
        ++out.mixed;
    }
  }
  stop = true;
  writer.join();
  return out;
}

bytes message_of(size_t n) {
  bytes m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 13 + 5);
  return m;
}

bool is_p1(const api_set &s) { return std::string_view(s.tag) == "p1"; }

// The library's deterministic signing calls, plain and prepared.
struct signer {
  const char *name;
  sign_call (*make)(const api_set &s);
};

sign_call plain(const api_set &s) {
  const uint8_t *sk = material_for(s).sk.data();
  return [&s, sk](uint8_t *sig, const uint8_t *m, uint64_t mlen) { return s.signature_derand(sig, m, mlen, sk, rnd); };
}

sign_call prepared(const api_set &s) {
  auto key = std::make_shared<std::vector<uint64_t>>(s.prepared_secret_key_bytes / 8 + 1);
  auto *at = reinterpret_cast<uint8_t *>(key->data());
  EXPECT_EQ(s.secret_key_prepare(at, material_for(s).sk.data()), VORLAN_OK);
  return [&s, key, at](uint8_t *sig, const uint8_t *m, uint64_t mlen) {
    return s.signature_prepared_derand(at, sig, m, mlen, rnd);
  };
}

// The scheme's read-once signing underneath, with the two sponges of a long
// message's confirming pass forced one after the other or side by side in
// lanes (the library runs the kernel set's choice).
template <int together>
sign_call confirmed(const api_set &s) {
  const uint8_t *sk = material_for(s).sk.data();
  return [&s, sk](uint8_t *sig, const uint8_t *m, uint64_t mlen) {
    detail::force_confirm_sponges_together(together);
    const int r = is_p1(s) ? signature_read_once<P1>(sig, m, mlen, sk, rnd, {})
                           : signature_read_once<P3>(sig, m, mlen, sk, rnd, {});
    detail::force_confirm_sponges_together(0);
    return r;  // the library's codes: -9 is result_message_changed
  };
}

const signer signers[] = {{"plain", plain}, {"prepared", prepared}, {"apart", confirmed<1>}, {"lanes", confirmed<2>}};
void PrintTo(const signer &g, std::ostream *os) { *os << g.name; }

// Below the copy's size every pass reads one private copy; above it, the
// checked chunks; both far longer than the writer's step.
const size_t lengths[] = {VORLAN_STATEMENT_CONTEXT_BYTES, message_copy_bytes, message_copy_bytes + 1, 64 * 1024};

class sign_race_test : public testing::TestWithParam<std::tuple<api_set, signer, size_t>> {};

TEST_P(sign_race_test, WritesOnlyTheSignatureOfAMessageAsRead) {
  const auto &[s, g, length] = GetParam();
  const race_outcome out = sign_under_writer(g.make(s), message_of(length), s.signature_bytes, 200, false);
  EXPECT_EQ(out.mixed, 0) << out.as_a << " of A, " << out.as_b << " of B, " << out.changed << " refused";
  EXPECT_GT(out.as_a + out.as_b, 0) << "nothing was signed";
  // A long message is read in several passes: the writer must have been seen
  // within a call, or the test proved nothing about the check.
  if (length > message_copy_bytes) {
    EXPECT_GT(out.changed, 0) << "the writer never got in";
  }
}

std::string case_name(const testing::TestParamInfo<std::tuple<api_set, signer, size_t>> &info) {
  return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name + "_" +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(sets, sign_race_test,
                         testing::Combine(testing::ValuesIn(api_sets), testing::ValuesIn(signers),
                                          testing::ValuesIn(lengths)),
                         case_name);

// Negative control: the scheme's signing, which reads the message once per
// pass, writes mixed signatures under the same writer.
class sign_race_control : public testing::TestWithParam<api_set> {};

TEST_P(sign_race_control, HarnessCatchesSigningThatReadsTheMessageInEachPass) {
  const api_set &s = GetParam();
  const uint8_t *sk = material_for(s).sk.data();
  const sign_call twice = [&s, sk](uint8_t *sig, const uint8_t *m, uint64_t mlen) {
    return is_p1(s) ? crypto_sign_signature_derand<P1>(sig, m, mlen, sk, rnd)
                    : crypto_sign_signature_derand<P3>(sig, m, mlen, sk, rnd);
  };
  const race_outcome out = sign_under_writer(twice, message_of(64 * 1024), s.signature_bytes, 200, true);
  EXPECT_GT(out.mixed, 0) << "no mixed signature in " << out.as_a + out.as_b << " signatures";
}

INSTANTIATE_TEST_SUITE_P(sets, sign_race_control, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
