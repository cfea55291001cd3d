// Both known-answer files through the scheme calls, every record on every
// kernel set this build holds and this processor runs: the generator is
// reseeded from the record's seed, the key pair and the signed message must
// equal the record byte for byte, and the signed message must open to the
// record's message. One test per record and parameter set, so that CTest
// spreads them over the cores; each runs its record on every set in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/kat_file.h"
#include "random/kat_rng.h"
#include "scheme/nist_api.hpp"
#include "scheme_util.h"

namespace vorlan::test {
namespace {

constexpr int records_per_file = 100;

// The set's response file as text, read once per process.
template <class P>
const std::string &kat_text() {
  static const std::string text = read_text(shipped_kat_path(P::name));
  return text;
}

// The hundred records in order, each field of its size; and, in the log, the
// kernel sets the records run on (valgrind's CPUID hides AVX-512: this shows
// that the others ran).
template <class P>
void check_file_shape() {
  const std::vector<kat_record> rs = parse_records(kat_text<P>());
  ASSERT_EQ(rs.size(), static_cast<size_t>(records_per_file));
  for (int i = 0; i < records_per_file; ++i) {
    const kat_record &r = rs[i];
    EXPECT_EQ(r.count, i);
    EXPECT_EQ(r.seed.size(), 48u) << i;
    EXPECT_EQ(r.msg.size(), r.mlen) << i;
    EXPECT_EQ(r.pk.size(), P::public_key_bytes) << i;
    EXPECT_EQ(r.sk.size(), P::secret_key_bytes) << i;
    EXPECT_EQ(r.smlen, r.mlen + P::signature_bytes) << i;
    EXPECT_EQ(r.sm.size(), r.smlen) << i;
  }
  std::string sets;
  for (kernel_set p : runnable_sets()) sets += std::string(" ") + set_name(p);
  std::printf("[ level    ] the records of %s run on:%s\n", P::name, sets.c_str());
}

TEST(KatFiles, VorlanPIHasItsHundredRecords) { check_file_shape<P1>(); }
TEST(KatFiles, VorlanPIIIHasItsHundredRecords) { check_file_shape<P3>(); }

// The record regenerated on the kernel set in force. The opened message goes
// into a buffer one byte longer than the message, not the signed message's
// length: opening writes the message and nothing past it (a sanitizer sees a
// write past the buffer, the last byte one onto it).
template <class P>
void expect_record_regenerated(const kat_record &r) {
  randombytes_init(r.seed.data(), nullptr, 256);
  bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
  ASSERT_EQ(crypto_sign_keypair<P>(pk.data(), sk.data()), 0);
  EXPECT_TRUE(same_bytes(pk, r.pk)) << "pk";
  EXPECT_TRUE(same_bytes(sk, r.sk)) << "sk";

  bytes sm(r.mlen + P::signature_bytes);
  uint64_t smlen = 0;
  ASSERT_EQ(crypto_sign<P>(sm.data(), &smlen, r.msg.data(), r.mlen, sk.data()), 0);
  EXPECT_EQ(smlen, r.smlen);
  EXPECT_TRUE(same_bytes(sm, r.sm)) << "sm";

  bytes m(r.mlen + 1, 0xC3);
  uint64_t mlen = 0;
  EXPECT_EQ(crypto_sign_open<P>(m.data(), &mlen, sm.data(), smlen, pk.data()), 0);
  EXPECT_EQ(mlen, r.mlen);
  EXPECT_EQ(m.back(), 0xC3) << "written past the opened message";
  m.pop_back();
  EXPECT_TRUE(same_bytes(m, r.msg)) << "opened message";
}

template <class P>
void check_record(int index) {
  const kat_record r = parse_record_at(kat_text<P>(), static_cast<size_t>(index));
  ASSERT_EQ(r.count, index);
  for_each_kernel_set([&] { expect_record_regenerated<P>(r); });
  // The avx512 set runs its 8-way Keccak on zmm whole or as two ymm halves,
  // by processor: the choice not made here too.
  set_guard avx512(kernel_set::avx512);
  if (!avx512.ok()) return;
  const detail::zmm_width other = detail::zmm_full_width() ? detail::zmm_width::halves : detail::zmm_width::whole;
  const zmm_guard width(other);
  SCOPED_TRACE(other == detail::zmm_width::whole ? "avx512 kernels, zmm whole" : "avx512 kernels, ymm halves");
  expect_record_regenerated<P>(r);
}

class KatVorlanPI : public ::testing::TestWithParam<int> {};
class KatVorlanPIII : public ::testing::TestWithParam<int> {};

// Record 64 (e_2) and record 70 (s) of Vorlan-p-III hold a Gaussian
// coefficient that runs past its block.
TEST_P(KatVorlanPI, Record) { check_record<P1>(GetParam()); }
TEST_P(KatVorlanPIII, Record) { check_record<P3>(GetParam()); }

std::string record_name(const ::testing::TestParamInfo<int> &info) { return "count_" + std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(All, KatVorlanPI, ::testing::Range(0, records_per_file), record_name);
INSTANTIATE_TEST_SUITE_P(All, KatVorlanPIII, ::testing::Range(0, records_per_file), record_name);

}  // namespace
}  // namespace vorlan::test
