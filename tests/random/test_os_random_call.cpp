// The random source of Windows and Emscripten (random/os_random_call.h): the
// real call's output, requests cut to the call's limit, retries, and the one
// line before giving up; rndbytes pausing and never giving up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "random/os_random_call.h"

namespace vorlan {
namespace {

// A fake system call: fails the requests whose numbers are listed, otherwise
// writes each byte's position in the whole stream of requests.
struct fake_system {
  static inline std::vector<size_t> requests;
  static inline std::vector<size_t> failing;  // request numbers that fail
  static inline uint8_t next = 0;
  static inline int sleeps = 0;

  static bool fill(uint8_t *x, size_t n) {
    requests.push_back(n);
    if (std::find(failing.begin(), failing.end(), requests.size() - 1) != failing.end()) return false;
    for (size_t i = 0; i < n; ++i) x[i] = next++;
    return true;
  }
  static unsigned sleep(unsigned seconds) {
    sleeps += static_cast<int>(seconds);
    return 0;
  }
};

class OsRandomCall : public testing::Test {
 protected:
  void SetUp() override {
    fake_system::requests.clear();
    fake_system::failing.clear();
    fake_system::next = 0;
    fake_system::sleeps = 0;
    detail::os_random = {fake_system::fill, fake_system::sleep, "FakeCall"};
  }
  void TearDown() override { detail::os_random = detail::real_os_random_calls(); }
};

bool counts_up(const std::vector<uint8_t> &x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != static_cast<uint8_t>(i)) return false;
  return true;
}

TEST(OsRandomCallReal, FillsAndTwoRequestsDiffer) {
  // Larger than one request, so the chunks are stitched together.
  std::vector<uint8_t> a(3 * detail::OS_RANDOM_MAX_REQUEST + 7, 0), b(a.size(), 0);
  ASSERT_EQ(randombytes(a.data(), a.size()), 0);
  ASSERT_EQ(randombytes(b.data(), b.size()), 0);
  EXPECT_NE(a, b);
  // Every 256-byte window holds some nonzero byte: no chunk left unwritten.
  for (size_t at = 0; at + 256 <= a.size(); at += 256)
    EXPECT_TRUE(std::any_of(a.begin() + at, a.begin() + at + 256, [](uint8_t v) { return v != 0; })) << at;
  randombytes(nullptr, 0);
  rndbytes(b.data(), b.size());
  EXPECT_NE(a, b);
}

TEST_F(OsRandomCall, RequestsAreCutToTheCallsLimit) {
  for (const size_t n : {size_t{0}, size_t{1}, detail::OS_RANDOM_MAX_REQUEST, 2 * detail::OS_RANDOM_MAX_REQUEST + 1}) {
    SCOPED_TRACE(n);
    fake_system::requests.clear();
    fake_system::next = 0;
    std::vector<uint8_t> x(n);
    randombytes(x.data(), n);
    EXPECT_TRUE(counts_up(x));
    EXPECT_EQ(fake_system::requests.size(), (n + detail::OS_RANDOM_MAX_REQUEST - 1) / detail::OS_RANDOM_MAX_REQUEST);
    for (const size_t r : fake_system::requests) EXPECT_LE(r, detail::OS_RANDOM_MAX_REQUEST);
  }
}

// Failures short of the limit are retried without a pause, and the count
// starts again after each success.
TEST_F(OsRandomCall, RandombytesRetriesFailedRequests) {
  for (size_t i = 0; i < static_cast<size_t>(detail::GIVE_UP_AFTER_TRIES) - 1; ++i) fake_system::failing.push_back(i);
  fake_system::failing.push_back(detail::GIVE_UP_AFTER_TRIES);  // after one success, one more failure
  std::vector<uint8_t> x(detail::OS_RANDOM_MAX_REQUEST + 1);
  randombytes(x.data(), x.size());
  EXPECT_TRUE(counts_up(x));
  EXPECT_EQ(fake_system::sleeps, 0);
}

TEST_F(OsRandomCall, RndbytesPausesBeforeEachRetryAndNeverGivesUp) {
  for (size_t i = 0; i < 2 * static_cast<size_t>(detail::GIVE_UP_AFTER_TRIES); ++i) fake_system::failing.push_back(i);
  std::vector<uint8_t> x(20);
  rndbytes(x.data(), x.size());
  EXPECT_TRUE(counts_up(x));
  EXPECT_EQ(fake_system::sleeps, 2 * detail::GIVE_UP_AFTER_TRIES);
}

using OsRandomCallDeathTest = OsRandomCall;

// randombytes with a system call that always refuses.
void randombytes_refused() {
  detail::os_random.fill = [](uint8_t *, size_t) { return false; };
  uint8_t x[4];
  randombytes(x, sizeof x);
}

TEST_F(OsRandomCallDeathTest, RandombytesGivesUpWithOneLine) {
  EXPECT_DEATH(randombytes_refused(), "randombytes: FakeCall failed 100 times in a row");
}

}  // namespace
}  // namespace vorlan
