// Both known-answer files through the public API: each record's seed feeds
// the seeded generator, whose first 32 bytes are the key generation seed and
// next 32 the signing randomness; the _derand calls must then give the
// record's pk, sk and sm byte for byte, sm must verify and open, and the
// public key rebuilt from the record's secret key must be its pk.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lib_test_util.hpp"
#include "random/rng.h"

namespace vorlan::lib::test {
namespace {

bytes from_hex(const std::string &hex) {
  bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// One "name = value" group of the file per record, starting at "count".
std::vector<std::map<std::string, std::string>> read_records(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::map<std::string, std::string>> records;
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    if (name == "count") records.emplace_back();
    if (!records.empty()) records.back()[name] = line.substr(eq + 3);
  }
  return records;
}

std::string kat_path(const api_set &s) {
  return std::string(VORLAN_SOURCE_DIR) + "/KAT/PQCsignKAT_" + s.name + ".rsp";
}

class kat_test : public testing::TestWithParam<api_set> {};

TEST_P(kat_test, DerandCallsReproduceEveryRecord) {
  const api_set &s = GetParam();
  const auto records = read_records(kat_path(s));
  ASSERT_EQ(records.size(), 100u) << kat_path(s);
  for (const auto &record : records) {
    SCOPED_TRACE("count = " + record.at("count"));
    const bytes seed = from_hex(record.at("seed"));
    ASSERT_EQ(seed.size(), 48u);
    randombytes_init(seed.data(), nullptr, 256);
    uint8_t keygen_seed[VORLAN_SEED_BYTES], rnd[VORLAN_SEED_BYTES];
    randombytes(keygen_seed, sizeof keygen_seed);
    randombytes(rnd, sizeof rnd);

    bytes pk(s.public_key_bytes), sk(s.secret_key_bytes), sig(s.signature_bytes);
    ASSERT_EQ(s.keypair_derand(pk.data(), sk.data(), keygen_seed), VORLAN_OK);
    ASSERT_EQ(pk, from_hex(record.at("pk")));
    ASSERT_EQ(sk, from_hex(record.at("sk")));

    const bytes msg = from_hex(record.at("msg"));
    ASSERT_EQ(msg.size(), std::stoul(record.at("mlen")));
    ASSERT_EQ(s.signature_derand(sig.data(), msg.data(), msg.size(), sk.data(), rnd), VORLAN_OK);
    const bytes sm = concat(sig, msg);
    ASSERT_EQ(sm, from_hex(record.at("sm")));
    ASSERT_EQ(sm.size(), std::stoul(record.at("smlen")));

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

INSTANTIATE_TEST_SUITE_P(sets, kat_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
