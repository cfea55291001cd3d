// verify_stream: the message read piece by piece gives exactly verify's
// result, whatever the pieces; a failing source is -6, never an acceptance;
// a malformed signature is refused before the message is read.
#include <gtest/gtest.h>

#include <vector>

#include "lib_test_util.hpp"

namespace vorlan::lib::test {
namespace {

class stream_test : public testing::TestWithParam<api_set> {};

TEST_P(stream_test, AnySplitGivesVerifysResult) {
  const api_set &s = GetParam();
  signed_material m = make_long_material(s, 7);
  bytes altered = m.msg;
  altered[699] ^= 1;
  const std::vector<std::vector<size_t>> splits = {{700}, {1}, {7}, {136}, {168}, {699, 1}, {135, 2, 300}};
  for (const auto &sizes : splits) {
    EXPECT_EQ(verify_in_pieces(s, m.sig, m.msg, m.pk, sizes), VORLAN_OK);
    EXPECT_EQ(verify_in_pieces(s, m.sig, altered, m.pk, sizes), VORLAN_ERR_BAD_SIGNATURE);
  }
  const bytes empty;
  ASSERT_EQ(s.signature(m.sig.data(), nullptr, 0, m.sk.data()), VORLAN_OK);
  EXPECT_EQ(verify_in_pieces(s, m.sig, empty, m.pk, {1}), VORLAN_OK);
}

// A source that fails at any point, even after the whole message, is -6.
TEST_P(stream_test, FailingSourceIsNeverAccepted) {
  const api_set &s = GetParam();
  const signed_material &m = material_for(s);
  ASSERT_EQ(verify_in_pieces(s, m.sig, m.msg, m.pk, {10}), VORLAN_OK);  // the control: it verifies
  for (int fail_after : {0, 1, 4, 5})                                   // 41 bytes: 5 pieces, then the end
    EXPECT_EQ(verify_in_pieces(s, m.sig, m.msg, m.pk, {10}, fail_after), VORLAN_ERR_SOURCE) << fail_after;
}

TEST_P(stream_test, MalformedSignatureReadsNothing) {
  const api_set &s = GetParam();
  const signed_material &m = material_for(s);
  bytes sig = m.sig;
  set_z(sig, layout_of(s), 0, layout_of(s).z_bound + 1);
  pieces p{&m.msg, {10}};
  EXPECT_EQ(s.verify_stream(sig.data(), pieces::next, &p, m.pk.data()), VORLAN_ERR_Z_RANGE);
  EXPECT_EQ(p.calls, 0);
}

TEST_P(stream_test, NullArguments) {
  const api_set &s = GetParam();
  const signed_material &m = material_for(s);
  pieces p{&m.msg, {10}};
  EXPECT_EQ(s.verify_stream(nullptr, pieces::next, &p, m.pk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_stream(m.sig.data(), nullptr, &p, m.pk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_stream(m.sig.data(), pieces::next, &p, nullptr), VORLAN_ERR_ARGUMENT);
  bytes pk(s.public_key_bytes);
  EXPECT_EQ(s.public_key_from_secret(nullptr, m.sk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.public_key_from_secret(pk.data(), nullptr), VORLAN_ERR_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(sets, stream_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
