// The checker in process with scheme calls and allocator that fail on
// purpose: the failure lines of the scheme calls, which the real scheme
// never produces from a file, the order of key generation, file reads and
// signing, and the limits on mlen.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kat_records.h"
#include "program_run.h"
#include "programs/kat_check_impl.h"
#include "programs/kat_ops.h"

namespace {

using namespace vorlan;
using namespace vorlan::test;
using real_ops = detail::nist_ops<P1>;

// Counts the calls, passing them on to the scheme.
struct counting_ops : real_ops {
  static inline int keypairs = 0;
  static inline int signs = 0;
  static int keypair(uint8_t *pk, uint8_t *sk) {
    ++keypairs;
    return real_ops::keypair(pk, sk);
  }
  static int sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
    ++signs;
    return real_ops::sign(sm, smlen, m, mlen, sk);
  }
};

struct keypair_fails : counting_ops {
  static int keypair(uint8_t *, uint8_t *) {
    ++keypairs;
    return -7;
  }
};

struct sign_fails : real_ops {
  static int sign(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *) { return result_sign_exhausted; }
};

struct open_fails : real_ops {
  static int open(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *) { return result_bad_digest; }
};

struct open_gives_longer_message : real_ops {
  static int open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
    const int r = real_ops::open(m, mlen, sm, smlen, pk);
    *mlen += 1;
    return r;
  }
};

struct open_alters_message : real_ops {
  static int open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
    const int r = real_ops::open(m, mlen, sm, smlen, pk);
    m[*mlen - 1] ^= 1;
    return r;
  }
};

// Records what is asked for and gives nothing.
struct allocation_fails : real_ops {
  static inline std::vector<size_t> requests;
  static void *allocate(size_t n) {
    requests.push_back(n);
    return nullptr;
  }
};

class KatCheck : public testing::Test {
 protected:
  void SetUp() override {
    counting_ops::keypairs = 0;
    counting_ops::signs = 0;
    allocation_fails::requests.clear();
  }

  static const kat_fields &first() {
    static const kat_fields r = parse_fields(read_file(shipped_kat("Vorlan-p-I")), 1).at(0);
    return r;
  }

  // The file holds content, then zeros (a hole) up to size bytes if larger.
  template <class Ops>
  run_result check(const std::string &content, uint64_t size = 0) {
    write_file(path(), content);
    if (size > content.size()) std::filesystem::resize_file(path(), size);
    return capture([&](FILE *out) { return detail::check_response_file<Ops>(path().c_str(), out); });
  }

  std::string path() const { return (dir_.path() / "record.rsp").string(); }
  std::string message(const std::string &body) const { return body + " from <" + path() + ">\n"; }

 private:
  scratch_dir dir_;
};

TEST_F(KatCheck, FailingKeyGenerationIsReportedBeforeTheKeysAreRead) {
  const run_result r = check<keypair_fails>(record_text(without(first(), "pk")));
  EXPECT_EQ(r.out, "crypto_sign_keypair returned <-7>\n");
  EXPECT_EQ(r.status, kat_scheme_failed);
}

TEST_F(KatCheck, MissingPkIsReportedAfterKeyGeneration) {
  const run_result r = check<counting_ops>(record_text(without(first(), "pk")));
  EXPECT_EQ(r.out, message("ERROR: unable to read 'pk'"));
  EXPECT_EQ(r.status, kat_unreadable);
  EXPECT_EQ(counting_ops::keypairs, 1);
}

TEST_F(KatCheck, DifferingKeysStopBeforeSigning) {
  for (const char *key : {"pk", "sk"}) {
    SCOPED_TRACE(key);
    counting_ops::signs = 0;
    const run_result r = check<counting_ops>(with_last_digit_changed(first(), key));
    EXPECT_EQ(r.out, message(std::string("ERROR: ") + key + " is different"));
    EXPECT_EQ(r.status, kat_differs);
    EXPECT_EQ(counting_ops::signs, 0);
  }
}

TEST_F(KatCheck, SchemeFailuresAreReportedWithTheirResults) {
  const std::string file = record_text(first());
  const struct {
    const char *name;
    run_result got;
    std::string out;
  } cases[] = {
      {"sign", check<sign_fails>(file), "crypto_sign returned <-4>\n"},
      {"open", check<open_fails>(file), "crypto_sign_open returned <-3>\n"},
      {"open length", check<open_gives_longer_message>(file),
       "crypto_sign_open returned bad 'mlen': Got <34>, expected <33>\n"},
      {"open message", check<open_alters_message>(file), "crypto_sign_open returned bad 'm' value\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.out, c.out);
    EXPECT_EQ(c.got.status, kat_scheme_failed);
  }
}

TEST_F(KatCheck, AllocationFailureIsAnUnreadableMlen) {
  const run_result r = check<allocation_fails>(record_text(first()));
  EXPECT_EQ(r.out, message("ERROR: unable to read 'mlen'"));
  EXPECT_EQ(r.status, kat_unreadable);
  EXPECT_EQ(allocation_fails::requests, (std::vector<size_t>{33, 33, 33 + 2848, 33 + 2848}));
}

// The largest mlen still reaches the allocation when the file is long enough
// for its digits (here a sparse file of that size); one more is refused
// before it.
TEST_F(KatCheck, MlenLimitKeepsTheSignedMessageInsideInt) {
  constexpr long long most = kat_max_mlen<P1>;
  static_assert(most + 2848 == INT_MAX);
  const std::string at_limit_text = record_text(with(first(), "mlen", std::to_string(most)));
  const uint64_t long_enough = at_limit_text.size() + kat_digits_needed<P1>(most);
  const run_result at_limit = check<allocation_fails>(at_limit_text, long_enough);
  EXPECT_EQ(at_limit.out, message("ERROR: unable to read 'mlen'"));
  const size_t n = static_cast<size_t>(most);
  EXPECT_EQ(allocation_fails::requests, (std::vector<size_t>{n, n, n + 2848, n + 2848}));

  allocation_fails::requests.clear();
  const run_result beyond =
      check<allocation_fails>(record_text(with(first(), "mlen", std::to_string(most + 1))), long_enough);
  EXPECT_EQ(beyond.out, message("ERROR: unable to read 'mlen'"));
  EXPECT_EQ(beyond.status, kat_unreadable);
  EXPECT_TRUE(allocation_fails::requests.empty());
}

// An mlen the rest of the file cannot match (2 mlen digits of msg and
// 2 (mlen + 2848) of sm) is refused before anything is allocated: a 400-byte
// file cannot make the checker ask for gigabytes. One character short of the
// digits is refused; exactly enough reaches the allocation.
TEST_F(KatCheck, MlenBeyondWhatTheFileHoldsIsRefusedBeforeAllocating) {
  std::string small = "count = 0\nseed = " + field(first(), "seed") + "\nmlen = 2147480000\nmsg = ";
  small.resize(400, 'A');
  const run_result hostile = check<allocation_fails>(small);
  EXPECT_EQ(hostile.out, message("ERROR: unable to read 'mlen'"));
  EXPECT_EQ(hostile.status, kat_unreadable);
  EXPECT_TRUE(allocation_fails::requests.empty());

  const std::string head = "count = 0\nseed = " + field(first(), "seed") + "\nmlen = 1000";
  for (const bool enough : {false, true}) {
    SCOPED_TRACE(enough);
    allocation_fails::requests.clear();
    const run_result r = check<allocation_fails>(head, head.size() + kat_digits_needed<P1>(1000) - (enough ? 0 : 1));
    EXPECT_EQ(r.out, message("ERROR: unable to read 'mlen'"));
    EXPECT_EQ(allocation_fails::requests.empty(), !enough);
  }
}

// Through the public entry point for the other set: a Vorlan-p-I record is
// not a Vorlan-p-III one.
TEST_F(KatCheck, OtherSetsRecordDiffers) {
  write_file(path(), record_text(first()));
  const run_result r = capture([&](FILE *out) { return kat_check<P3>(path().c_str(), out); });
  EXPECT_EQ(r.out, message("ERROR: pk is different"));
  EXPECT_EQ(r.status, kat_differs);
}

}  // namespace
