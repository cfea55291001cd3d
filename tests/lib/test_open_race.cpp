// Opening a signed message while another thread keeps changing it (as a
// shared mapping may): a result of 0 must come with exactly the message that
// was signed, and a refusal must not leave the unverified copy in m. Checked
// for the library's open and the scheme's, both sets; a local open that
// verifies in place and then copies, as open once did, is caught by the same
// harness, so the harness is known to see the race. Not a ThreadSanitizer
// test: the writer races with the reads on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "lib_test_util.hpp"
#include "scheme/sign.hpp"

namespace vorlan::lib::test {
namespace {

using open_call = std::function<int(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen)>;

struct race_outcome {
  int accepted = 0;
  int accepted_other = 0;  // 0 with m not the signed message: what must never happen
  int refused = 0;         // the writer's changes were seen
  int refused_left_copy = 0;
};

// Opens sm again and again while a writer thread flips the lowest bit of the
// message's first byte in sm, until `calls` opens are done and the writer has
// made at least one refused (or until `until_other` sees an accepted other
// message); at most 40 * calls opens.
race_outcome open_under_writer(bytes sm, size_t signature_bytes, const open_call &open, int calls, bool until_other) {
  const bytes msg(sm.begin() + static_cast<std::ptrdiff_t>(signature_bytes), sm.end());
  std::atomic<bool> stop{false};
  std::atomic_ref<uint8_t> target(sm[signature_bytes]);
  std::thread writer([&] {
    while (!stop.load(std::memory_order_relaxed)) target.fetch_xor(1, std::memory_order_relaxed);
  });
  race_outcome out;
  bytes m(msg.size());
  for (int i = 0; i < 40 * calls; ++i) {
    const bool enough = until_other ? out.accepted_other > 0 : i >= calls && out.refused > 0;
    if (enough) break;
    std::fill(m.begin(), m.end(), uint8_t{0xC5});
    uint64_t mlen = 0;
    if (open(m.data(), &mlen, sm.data(), sm.size()) == VORLAN_OK) {
      ++out.accepted;
      out.accepted_other += mlen != msg.size() || m != msg;
    } else {
      ++out.refused;
      out.refused_left_copy += m != bytes(m.size(), 0);
    }
  }
  stop = true;
  writer.join();
  return out;
}

// Long enough that hashing the message takes a while: the window the writer
// needs against a double read.
constexpr size_t message_bytes = 64 * 1024;

bytes signed_message(const api_set &s) {
  const signed_material &mat = material_for(s);
  bytes msg(message_bytes);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 13 + 5);
  bytes sm(s.signature_bytes + msg.size());
  uint64_t smlen = 0;
  EXPECT_EQ(s.sign(sm.data(), &smlen, msg.data(), msg.size(), mat.sk.data()), VORLAN_OK);
  return sm;
}

template <class P>
int scheme_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
  return crypto_sign_open<P>(m, mlen, sm, smlen, pk);
}

// The old form: verify the message where it lies in sm, then read it again.
template <class P>
int open_reading_twice(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
  const uint64_t len = smlen - P::signature_bytes;
  const int r = crypto_sign_verify<P>(sm, sm + P::signature_bytes, len, pk);
  if (r != 0) return r;
  std::memmove(m, sm + P::signature_bytes, len);
  *mlen = len;
  return 0;
}

using raw_open = int (*)(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *);

struct opener {
  const char *name;
  raw_open p1, p3;
};

const opener openers[] = {
    {"library", vorlan_p1_open, vorlan_p3_open},
    {"scheme", scheme_open<P1>, scheme_open<P3>},
};

void PrintTo(const opener &o, std::ostream *os) { *os << o.name; }

open_call with_key(raw_open open, const api_set &s) {
  const uint8_t *pk = material_for(s).pk.data();
  return [open, pk](uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen) {
    return open(m, mlen, sm, smlen, pk);
  };
}

bool is_p1(const api_set &s) { return std::string_view(s.tag) == "p1"; }

class open_race_test : public testing::TestWithParam<std::tuple<api_set, opener>> {};

TEST_P(open_race_test, AcceptsOnlyTheSignedMessageAndZeroesARefusedCopy) {
  const auto &[s, o] = GetParam();
  const race_outcome out =
      open_under_writer(signed_message(s), s.signature_bytes, with_key(is_p1(s) ? o.p1 : o.p3, s), 300, false);
  ASSERT_GT(out.refused, 0) << "the writer never got in: the test saw nothing";
  EXPECT_EQ(out.accepted_other, 0) << "of " << out.accepted << " accepted";
  EXPECT_EQ(out.refused_left_copy, 0) << "of " << out.refused << " refused";
}

std::string set_and_opener(const testing::TestParamInfo<std::tuple<api_set, opener>> &info) {
  return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(sets, open_race_test,
                         testing::Combine(testing::ValuesIn(api_sets), testing::ValuesIn(openers)), set_and_opener);

// Negative control: the same harness catches an open that reads sm twice.
class open_race_control : public testing::TestWithParam<api_set> {};

TEST_P(open_race_control, HarnessCatchesAnOpenThatReadsTwice) {
  const api_set &s = GetParam();
  const raw_open twice = is_p1(s) ? open_reading_twice<P1> : open_reading_twice<P3>;
  const race_outcome out = open_under_writer(signed_message(s), s.signature_bytes, with_key(twice, s), 300, true);
  EXPECT_GT(out.accepted_other, 0) << "no false accept in " << out.accepted + out.refused << " opens";
}

INSTANTIATE_TEST_SUITE_P(sets, open_race_control, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
