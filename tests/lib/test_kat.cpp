// Both known-answer files through the public API: each record's seed feeds
// the seeded generator, whose first 32 bytes are the key generation seed and
// next 32 the signing randomness; the _derand calls must then give the
// record's pk, sk and sm byte for byte, sm must verify and open, and the
// public key rebuilt from the record's secret key must be its pk.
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

    bytes rebuilt(s.public_key_bytes);
    ASSERT_EQ(s.public_key_from_secret(rebuilt.data(), sk.data()), VORLAN_OK);
    EXPECT_EQ(rebuilt, pk);
  }
}

// The prepared keys of each record give its signature and accept it; and one
// batch of every record's item, each under its key's own bytes and under a
// copy of them elsewhere, verifies in full.
TEST_P(kat_test, PreparedKeysAndBatchReproduceEveryRecord) {
  const api_set &s = GetParam();
  const auto records = vorlan::test::parse_records(vorlan::test::read_text(vorlan::test::shipped_kat_path(s.name)));
  ASSERT_EQ(records.size(), 100u) << s.name;
  std::vector<uint64_t> pub(s.prepared_public_key_bytes / 8 + 1), sec(s.prepared_secret_key_bytes / 8 + 1);
  auto *prepared_pk = reinterpret_cast<uint8_t *>(pub.data());
  auto *prepared_sk = reinterpret_cast<uint8_t *>(sec.data());
  std::vector<bytes> sigs, key_copies;
  for (const auto &record : records) {
    SCOPED_TRACE("count = " + std::to_string(record.count));
    randombytes_init(record.seed.data(), nullptr, 256);
    uint8_t keygen_seed[VORLAN_SEED_BYTES], rnd[VORLAN_SEED_BYTES];
    randombytes(keygen_seed, sizeof keygen_seed);
    randombytes(rnd, sizeof rnd);

    ASSERT_EQ(s.public_key_prepare(prepared_pk, record.pk.data()), VORLAN_OK);
    ASSERT_EQ(s.secret_key_prepare(prepared_sk, record.sk.data()), VORLAN_OK);
    bytes sig(s.signature_bytes);
    ASSERT_EQ(s.signature_prepared_derand(prepared_sk, sig.data(), record.msg.data(), record.msg.size(), rnd),
              VORLAN_OK);
    ASSERT_EQ(concat(sig, record.msg), record.sm);
    EXPECT_EQ(s.verify_prepared(prepared_pk, sig.data(), record.msg.data(), record.msg.size()), VORLAN_OK);
    sigs.push_back(sig);
    key_copies.push_back(record.pk);
  }
  s.prepared_secret_key_wipe(prepared_sk);

  std::vector<const uint8_t *> sig_ptrs, msg_ptrs, pk_ptrs;
  std::vector<uint64_t> mlens;
  for (const bool copy : {false, true}) {
    for (size_t i = 0; i < records.size(); ++i) {
      sig_ptrs.push_back(sigs[i].data());
      msg_ptrs.push_back(records[i].msg.data());
      mlens.push_back(records[i].msg.size());
      pk_ptrs.push_back(copy ? key_copies[i].data() : records[i].pk.data());
    }
  }
  std::vector<int> results(sig_ptrs.size(), 99);
  EXPECT_EQ(s.verify_batch(results.size(), sig_ptrs.data(), msg_ptrs.data(), mlens.data(), pk_ptrs.data(),
                           results.data(), 0),
            VORLAN_OK);
  EXPECT_EQ(results, std::vector<int>(results.size(), VORLAN_OK));
}

INSTANTIATE_TEST_SUITE_P(sets, kat_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
