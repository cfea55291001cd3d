// Both known-answer files through the public API: each record's seed feeds
// the seeded generator, whose first 32 bytes are the key generation seed and
// next 32 the signing randomness; the _derand calls must then give the
// record's pk, sk and sm byte for byte, and sm must verify and open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib_test_util.hpp"
#include "random/kat_rng.h"
#include "tests/common/kat_file.h"

namespace vorlan::lib::test {
namespace {

class kat_test : public testing::TestWithParam<api_set> {};

TEST_P(kat_test, DerandCallsReproduceEveryRecord) {
  const api_set &s = GetParam();
  const auto records = vorlan::test::parse_records(vorlan::test::read_text(vorlan::test::shipped_kat_path(s.name)));
  ASSERT_EQ(records.size(), 100u) << s.name;
  for (const auto &record : records) {
    SCOPED_TRACE("count = " + std::to_string(record.count));
    ASSERT_EQ(record.seed.size(), 48u);
    randombytes_init(record.seed.data(), nullptr, 256);
    uint8_t keygen_seed[VORLAN_SEED_BYTES], rnd[VORLAN_SEED_BYTES];
    randombytes(keygen_seed, sizeof keygen_seed);
    randombytes(rnd, sizeof rnd);

    bytes pk(s.public_key_bytes), sk(s.secret_key_bytes), sig(s.signature_bytes);
    ASSERT_EQ(s.keypair_derand(pk.data(), sk.data(), keygen_seed), VORLAN_OK);
    ASSERT_EQ(pk, record.pk);
    ASSERT_EQ(sk, record.sk);

    const bytes &msg = record.msg;
    ASSERT_EQ(msg.size(), record.mlen);
    ASSERT_EQ(s.signature_derand(sig.data(), msg.data(), msg.size(), sk.data(), rnd), VORLAN_OK);
    const bytes sm = concat(sig, msg);
    ASSERT_EQ(sm, record.sm);
    ASSERT_EQ(sm.size(), record.smlen);

    EXPECT_EQ(s.verify(sig.data(), msg.data(), msg.size(), pk.data()), VORLAN_OK);
    bytes opened(msg.size());
    uint64_t mlen = 0;
    EXPECT_EQ(s.open(opened.data(), &mlen, sm.data(), sm.size(), pk.data()), VORLAN_OK);
    EXPECT_EQ(opened, msg);
  }
}

INSTANTIATE_TEST_SUITE_P(sets, kat_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
