// Key objects on their own, built part by part: what key comparison answers
// for every combination of halves, and the pairwise check on halves that do
// not belong together (states the import and the decoders never let in, so
// only here can the checks be seen to refuse them).
#include <gtest/gtest.h>
#include <openssl/core_dispatch.h>
#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "provider/key.hpp"
#include "provider/prov.hpp"

namespace vorlan::provider {
namespace {

using bytes = std::vector<uint8_t>;

struct pair_bytes {
  bytes pk, sk;
};

pair_bytes generated(const set_info &set, uint8_t seed_byte) {
  pair_bytes p{bytes(set.public_key_bytes), bytes(set.secret_key_bytes)};
  const bytes seed(VORLAN_SEED_BYTES, seed_byte);
  EXPECT_EQ(set.keypair_derand(p.pk.data(), p.sk.data(), seed.data()), VORLAN_OK);
  return p;
}

// A key holding exactly the given parts, set directly (not through
// key_assign, which would fill in a missing public half).
struct built_key {
  key *k;
  built_key(const set_info &set, const bytes *pk, const bytes *sk) : k(key_new(nullptr, set)) {
    if (pk) k->pk = static_cast<uint8_t *>(OPENSSL_memdup(pk->data(), pk->size()));
    if (sk) k->sk = static_cast<uint8_t *>(OPENSSL_secure_malloc(sk->size()));
    if (sk) std::memcpy(k->sk, sk->data(), sk->size());
  }
  ~built_key() { key_free(k); }
  built_key(const built_key &) = delete;
  built_key &operator=(const built_key &) = delete;
};

// The key management's own match, from its dispatch table.
using match_fn = int (*)(const void *, const void *, int);
match_fn keymgmt_match(const set_info &set) {
  for (const OSSL_ALGORITHM *alg = keymgmt_algorithms; alg->algorithm_names; ++alg) {
    if (std::string(alg->algorithm_names) != set.algorithm_names) continue;
    for (const OSSL_DISPATCH *f = alg->implementation; f->function_id; ++f)
      if (f->function_id == OSSL_FUNC_KEYMGMT_MATCH) return reinterpret_cast<match_fn>(f->function);
  }
  return nullptr;
}

class ProviderKey : public ::testing::TestWithParam<const set_info *> {
 protected:
  const set_info &set() const { return *GetParam(); }
};

// "Equal" only when some half was compared and every half compared was
// equal; keys with no half in common are never equal.
TEST_P(ProviderKey, MatchComparesTheHalvesBothKeysHaveAndNeverNothing) {
  const match_fn match = keymgmt_match(set());
  ASSERT_NE(match, nullptr);
  const pair_bytes a = generated(set(), 1), b = generated(set(), 2);
  const built_key full_a(set(), &a.pk, &a.sk), pub_a(set(), &a.pk, nullptr), sec_a(set(), nullptr, &a.sk);
  const built_key full_b(set(), &b.pk, &b.sk), pub_b(set(), &b.pk, nullptr), sec_b(set(), nullptr, &b.sk);
  const built_key empty(set(), nullptr, nullptr);
  // A's secret key under B's public key: equal to neither pair whole.
  const built_key mixed(set(), &b.pk, &a.sk);
  constexpr int pair = OSSL_KEYMGMT_SELECT_KEYPAIR, pub = OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
  const struct {
    const char *what;
    const built_key &x, &y;
    int selection, expected;
  } cases[] = {
      {"a public key and a secret key of another pair", pub_a, sec_b, pair, 0},
      {"a public key and a secret key of its pair", pub_a, sec_a, pair, 0},
      {"public keys, asked for the public half, of a key with none", pub_a, sec_a, pub, 0},
      {"two empty keys", empty, empty, pair, 0},
      {"a key pair with itself", full_a, full_a, pair, 1},
      {"a key pair and its public key", full_a, pub_a, pair, 1},
      {"a key pair and its secret key", full_a, sec_a, pair, 1},
      {"a public key with itself", pub_a, pub_a, pub, 1},
      {"two key pairs", full_a, full_b, pair, 0},
      {"two public keys", pub_a, pub_b, pub, 0},
      {"two secret keys", sec_a, sec_b, pair, 0},
      {"mixed halves and the pair of its secret half", mixed, full_a, pair, 0},
      {"mixed halves and the pair of its public half", mixed, full_b, pair, 0},
      {"no half asked for: the set's parameters", pub_a, sec_b, OSSL_KEYMGMT_SELECT_ALL_PARAMETERS, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(match(c.x.k, c.y.k, c.selection), c.expected) << c.what;
    EXPECT_EQ(match(c.y.k, c.x.k, c.selection), c.expected) << c.what << ", the other way";
  }
}

TEST_P(ProviderKey, PairwiseCheckRefusesHalvesOfDifferentPairs) {
  const pair_bytes a = generated(set(), 1), b = generated(set(), 2);
  const built_key full_a(set(), &a.pk, &a.sk), mixed(set(), &b.pk, &a.sk), pub_a(set(), &a.pk, nullptr);
  EXPECT_TRUE(key_pair_consistent(*full_a.k));
  EXPECT_FALSE(key_pair_consistent(*mixed.k));
  EXPECT_FALSE(key_pair_consistent(*pub_a.k));
}

// A refused assignment leaves the key as it was; an accepted one replaces
// both halves.
TEST_P(ProviderKey, AssignReplacesBothHalvesOrNothing) {
  const pair_bytes a = generated(set(), 1), b = generated(set(), 2);
  const built_key k(set(), &a.pk, &a.sk);
  const std::span<const uint8_t> a_sk(a.sk), b_pk(b.pk), b_sk(b.sk);
  EXPECT_FALSE(key_assign(*k.k, b_pk, a_sk));
  EXPECT_EQ(bytes(k.k->pk, k.k->pk + a.pk.size()), a.pk);
  EXPECT_EQ(bytes(k.k->sk, k.k->sk + a.sk.size()), a.sk);
  ASSERT_TRUE(key_assign(*k.k, std::nullopt, b_sk));
  EXPECT_EQ(bytes(k.k->pk, k.k->pk + b.pk.size()), b.pk);
  EXPECT_EQ(bytes(k.k->sk, k.k->sk + b.sk.size()), b.sk);
  // A public key alone leaves no secret half of another key behind.
  ASSERT_TRUE(key_assign(*k.k, std::span<const uint8_t>(a.pk), std::nullopt));
  EXPECT_EQ(bytes(k.k->pk, k.k->pk + a.pk.size()), a.pk);
  EXPECT_EQ(k.k->sk, nullptr);
}

// What the library's prepare calls make of the key's halves, for comparison.
bytes library_prepared(size_t size, int (*prepare)(uint8_t *, const uint8_t *) noexcept, const bytes &half) {
  std::vector<uint64_t> aligned(size / 8 + 1);
  auto *at = reinterpret_cast<uint8_t *>(aligned.data());
  EXPECT_EQ(prepare(at, half.data()), VORLAN_OK);
  return bytes(at, at + size);
}

// Each half is prepared as the library prepares it, once: threads that ask
// for it at the same time all get the one buffer. A new assignment brings the
// new key's preparations, never the old ones.
TEST_P(ProviderKey, PreparedHalvesAreTheLibrarysMadeOnceAndShared) {
  const pair_bytes a = generated(set(), 1), b = generated(set(), 2);
  const bytes a_ppk = library_prepared(set().prepared_public_key_bytes, set().public_key_prepare, a.pk);
  const bytes a_psk = library_prepared(set().prepared_secret_key_bytes, set().secret_key_prepare, a.sk);
  const built_key k(set(), &a.pk, &a.sk);
  EXPECT_EQ(k.k->prepared_pk_block.load(), nullptr);  // made on first use only
  constexpr int threads = 8;
  const uint8_t *seen_pk[threads], *seen_sk[threads];
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      seen_sk[t] = prepared_secret(*k.k);
      seen_pk[t] = prepared_public(*k.k);
    });
  for (auto &th : pool) th.join();
  ASSERT_NE(seen_pk[0], nullptr);
  ASSERT_NE(seen_sk[0], nullptr);
  for (int t = 1; t < threads; ++t) {
    EXPECT_EQ(seen_pk[t], seen_pk[0]);
    EXPECT_EQ(seen_sk[t], seen_sk[0]);
  }
  EXPECT_EQ(bytes(seen_pk[0], seen_pk[0] + a_ppk.size()), a_ppk);
  EXPECT_EQ(bytes(seen_sk[0], seen_sk[0] + a_psk.size()), a_psk);

  ASSERT_TRUE(key_assign(*k.k, std::nullopt, std::span<const uint8_t>(b.sk)));
  const uint8_t *b_sk = prepared_secret(*k.k), *b_pk = prepared_public(*k.k);
  ASSERT_NE(b_sk, nullptr);
  ASSERT_NE(b_pk, nullptr);
  EXPECT_EQ(bytes(b_sk, b_sk + a_psk.size()),
            library_prepared(set().prepared_secret_key_bytes, set().secret_key_prepare, b.sk));
  EXPECT_EQ(bytes(b_pk, b_pk + a_ppk.size()),
            library_prepared(set().prepared_public_key_bytes, set().public_key_prepare, b.pk));
  // A public key alone is prepared when it is checked on assignment.
  ASSERT_TRUE(key_assign(*k.k, std::span<const uint8_t>(a.pk), std::nullopt));
  EXPECT_NE(k.k->prepared_pk_block.load(), nullptr);
  EXPECT_EQ(prepared_secret(*k.k), nullptr);
  const uint8_t *a_pk_again = prepared_public(*k.k);
  EXPECT_EQ(bytes(a_pk_again, a_pk_again + a_ppk.size()), a_ppk);
}

INSTANTIATE_TEST_SUITE_P(Sets, ProviderKey, ::testing::ValuesIn(all_sets),
                         [](const auto &info) { return std::string(info.param == &set_p1 ? "P1" : "P3"); });

}  // namespace
}  // namespace vorlan::provider
