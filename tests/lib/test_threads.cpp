// Eight threads at once, released together, each generating keys from the
// operating system's source, signing, verifying (its own signatures and one
// shared by all) and running a batch of its own. Built with ThreadSanitizer
// by scripts/ci-tsan.sh; in other builds it checks the results alone.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "lib_test_util.hpp"

namespace vorlan::lib::test {
namespace {

constexpr int thread_count = 8;

// What one thread does; returns the number of steps that went wrong.
int sign_and_verify(const api_set &s, const signed_material &shared, int id) {
  int wrong = 0;
  bytes pk(s.public_key_bytes), sk(s.secret_key_bytes), sig(s.signature_bytes);
  const bytes msg(static_cast<size_t>(10 + id), static_cast<uint8_t>(id));
  wrong += s.keypair(pk.data(), sk.data()) != VORLAN_OK;
  wrong += s.signature(sig.data(), msg.data(), msg.size(), sk.data()) != VORLAN_OK;
  wrong += s.verify(sig.data(), msg.data(), msg.size(), pk.data()) != VORLAN_OK;
  wrong += s.verify(shared.sig.data(), shared.msg.data(), shared.msg.size(), shared.pk.data()) != VORLAN_OK;

  bytes sm(s.signature_bytes + msg.size()), opened(msg.size());
  uint64_t smlen = 0, mlen = 0;
  wrong += s.sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data()) != VORLAN_OK;
  wrong += s.open(opened.data(), &mlen, sm.data(), smlen, pk.data()) != VORLAN_OK || opened != msg;

  // A batch of its own, on helpers of its own: this signature and the shared one.
  const uint8_t *sigs[] = {sig.data(), shared.sig.data()};
  const uint8_t *msgs[] = {msg.data(), shared.msg.data()};
  const uint64_t mlens[] = {msg.size(), shared.msg.size()};
  const uint8_t *pks[] = {pk.data(), shared.pk.data()};
  int results[2] = {99, 99};
  wrong += s.verify_batch(2, sigs, msgs, mlens, pks, results, 2) != VORLAN_OK;
  wrong += results[0] != VORLAN_OK || results[1] != VORLAN_OK;
  return wrong;
}

class threads_test : public testing::TestWithParam<api_set> {};

TEST_P(threads_test, EightThreadsSignAndVerifyAtOnce) {
  const api_set &s = GetParam();
  const signed_material &shared = material_for(s);
  std::latch start(thread_count);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int id = 0; id < thread_count; ++id) {
    threads.emplace_back([&, id] {
      start.arrive_and_wait();
      wrong += sign_and_verify(s, shared, id);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(sets, threads_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
