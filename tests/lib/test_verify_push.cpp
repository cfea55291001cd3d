// verify_init, verify_update and verify_final: the message pushed in piece by
// piece gives exactly verify's result, whatever the pieces, under the plain
// and the prepared key; the refusals of init come in verify_stream's order; a
// state that holds no verification begun (never begun, finished, failed,
// another set's, misaligned) is refused, never taken as a verification.
#include <gtest/gtest.h>

#include <vector>

#include "lib_test_util.hpp"

namespace vorlan::lib::test {
namespace {

class verify_push_test : public testing::TestWithParam<api_set> {};

// A state buffer of the right alignment (uint64_t words), with one word more
// so that a misaligned one can be cut from it.
struct state_buffer {
  std::vector<uint64_t> words = std::vector<uint64_t>(VORLAN_VERIFY_STATE_BYTES / 8 + 1);
  uint8_t *data() { return reinterpret_cast<uint8_t *>(words.data()); }
};

// pk prepared in words (aligned as the prepared calls need).
void prepare_into(const api_set &s, const bytes &pk, std::vector<uint64_t> &words) {
  words.assign(s.prepared_public_key_bytes / 8 + 1, 0);
  EXPECT_EQ(s.public_key_prepare(reinterpret_cast<uint8_t *>(words.data()), pk.data()), VORLAN_OK);
}

// init, then the message in pieces of the sizes given (cycled), then final.
int push_in_pieces(const api_set &s, const bytes &sig, const bytes &msg, const bytes &pk,
                   const std::vector<size_t> &sizes, const uint8_t *prepared = nullptr) {
  state_buffer state;
  const int r = prepared ? s.verify_init_prepared(state.data(), sig.data(), prepared)
                         : s.verify_init(state.data(), sig.data(), pk.data());
  if (r != VORLAN_OK) return r;
  size_t at = 0;
  for (size_t i = 0; at < msg.size(); ++i) {
    const size_t n = std::min(sizes[i % sizes.size()], msg.size() - at);
    if (const int u = s.verify_update(state.data(), msg.data() + at, n); u != VORLAN_OK) return 100 + u;
    at += n;
  }
  return s.verify_final(state.data());
}

TEST_P(verify_push_test, AnySplitGivesVerifysResult) {
  const api_set &s = GetParam();
  signed_material m = make_long_material(s, 9);
  std::vector<uint64_t> words;
  prepare_into(s, m.pk, words);
  const auto *prepared = reinterpret_cast<const uint8_t *>(words.data());
  bytes altered = m.msg, shorter = m.msg, other_sig = m.sig;
  altered[350] ^= 1;
  shorter.pop_back();
  other_sig[5] ^= 1;  // in the digest: a well-formed signature of nothing
  const signed_material &other = make_material(s, 10);
  const std::vector<std::vector<size_t>> splits = {{700}, {1}, {7}, {136}, {168}, {699, 1}, {135, 2, 300}};
  for (const auto &sizes : splits) {
    for (const uint8_t *key : {static_cast<const uint8_t *>(nullptr), prepared}) {
      EXPECT_EQ(push_in_pieces(s, m.sig, m.msg, m.pk, sizes, key), VORLAN_OK);
      EXPECT_EQ(push_in_pieces(s, m.sig, altered, m.pk, sizes, key), VORLAN_ERR_BAD_SIGNATURE);
      EXPECT_EQ(push_in_pieces(s, m.sig, shorter, m.pk, sizes, key), VORLAN_ERR_BAD_SIGNATURE);
      EXPECT_EQ(push_in_pieces(s, other_sig, m.msg, m.pk, sizes, key),
                s.verify(other_sig.data(), m.msg.data(), m.msg.size(), m.pk.data()));
    }
    EXPECT_EQ(push_in_pieces(s, m.sig, m.msg, other.pk, sizes), VORLAN_ERR_BAD_SIGNATURE);
  }
  const bytes empty;
  ASSERT_EQ(s.signature(m.sig.data(), nullptr, 0, m.sk.data()), VORLAN_OK);
  EXPECT_EQ(push_in_pieces(s, m.sig, empty, m.pk, {1}), VORLAN_OK);
  EXPECT_EQ(push_in_pieces(s, m.sig, empty, m.pk, {1}, prepared), VORLAN_OK);
}

// init refuses as verify_stream does, in its order: arguments, the key's
// form, the signature's range; and the state then holds no verification.
TEST_P(verify_push_test, InitRefusesInVerifysOrderAndBeginsNothing) {
  const api_set &s = GetParam();
  const signed_material &m = material_for(s);
  bytes bad_sig = m.sig;
  set_z(bad_sig, layout_of(s), 0, layout_of(s).z_bound + 1);
  bytes bad_pk = m.pk;
  set_t_field(bad_pk, layout_of(s), 0, (uint64_t{1} << layout_of(s).q_log) - 1);  // not below q
  state_buffer state;
  const struct {
    const char *what;
    const uint8_t *sig, *pk;
    int expected;
  } cases[] = {
      {"null signature", nullptr, m.pk.data(), VORLAN_ERR_ARGUMENT},
      {"null key", m.sig.data(), nullptr, VORLAN_ERR_ARGUMENT},
      {"key not in its one form, signature malformed too", bad_sig.data(), bad_pk.data(), VORLAN_ERR_PUBLIC_KEY},
      {"signature out of range", bad_sig.data(), m.pk.data(), VORLAN_ERR_Z_RANGE},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(s.verify_init(state.data(), m.sig.data(), m.pk.data()), VORLAN_OK) << c.what;  // one begun first
    EXPECT_EQ(s.verify_init(state.data(), c.sig, c.pk), c.expected) << c.what;
    EXPECT_EQ(s.verify_update(state.data(), m.msg.data(), m.msg.size()), VORLAN_ERR_ARGUMENT) << c.what;
    EXPECT_EQ(s.verify_final(state.data()), VORLAN_ERR_ARGUMENT) << c.what;
  }
  EXPECT_EQ(s.verify_init(nullptr, m.sig.data(), m.pk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_init(state.data() + 1, m.sig.data(), m.pk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_init_prepared(state.data(), m.sig.data(), m.pk.data()), VORLAN_ERR_ARGUMENT)
      << "a buffer that holds no prepared key";
}

// A state that holds no verification begun is refused by update and final,
// and a finished one holds none.
TEST_P(verify_push_test, StatesWithoutAVerificationAreRefused) {
  const api_set &s = GetParam();
  const api_set &other_set = api_sets[std::string_view(s.tag) == api_sets[0].tag ? 1 : 0];
  const signed_material &m = material_for(s);
  state_buffer never, finished, of_other_set;
  EXPECT_EQ(s.verify_update(never.data(), m.msg.data(), 1), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_final(never.data()), VORLAN_ERR_ARGUMENT);
  ASSERT_EQ(s.verify_init(finished.data(), m.sig.data(), m.pk.data()), VORLAN_OK);
  ASSERT_EQ(s.verify_update(finished.data(), m.msg.data(), m.msg.size()), VORLAN_OK);
  EXPECT_EQ(s.verify_final(finished.data()), VORLAN_OK);  // the control
  EXPECT_EQ(s.verify_final(finished.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_update(finished.data(), m.msg.data(), 1), VORLAN_ERR_ARGUMENT);
  ASSERT_EQ(s.verify_init(of_other_set.data(), m.sig.data(), m.pk.data()), VORLAN_OK);
  EXPECT_EQ(other_set.verify_update(of_other_set.data(), m.msg.data(), 1), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(other_set.verify_final(of_other_set.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_update(of_other_set.data(), nullptr, 1), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_update(of_other_set.data(), nullptr, 0), VORLAN_OK);
  EXPECT_EQ(s.verify_final(nullptr), VORLAN_ERR_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(sets, verify_push_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
