#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <type_traits>

#include "dispatch/kernel_set.h"
#include "random_inputs.hpp"
#include "tests/common/kernel_sets.h"
#include "scheme/challenge.hpp"
#include "scheme/kernels.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/uniform_x4.hpp"
#include "sha3/keccak_kernels.h"
#if defined(VORLAN_HAVE_AVX2)
#include "scheme/avx2/kernels.hpp"
#endif
#if defined(VORLAN_HAVE_AVX512)
#include "scheme/avx512/kernels.hpp"
#endif
#if defined(VORLAN_HAVE_NEON)
#include "scheme/neon/kernels.hpp"
#endif

namespace vorlan::test {
namespace {

kernel_set set_at(int i) { return static_cast<kernel_set>(i); }

TEST(Dispatch, DefaultIsTheMostCapableSupportedPath) {
  EXPECT_EQ(detail::active_set(), detail::best_set());
  EXPECT_TRUE(detail::cpu_supports(detail::best_set()));
  for (int i = static_cast<int>(detail::best_set()) + 1; i < kernel_set_count; ++i)
    EXPECT_FALSE(detail::cpu_supports(set_at(i))) << detail::set_name(set_at(i));
  EXPECT_TRUE(detail::cpu_supports(kernel_set::portable));
}

TEST(Dispatch, EveryPathIsForcedOrRefusedAndTheDefaultRestored) {
  for (int i = 0; i < kernel_set_count; ++i) {
    const kernel_set p = set_at(i);
    SCOPED_TRACE(detail::set_name(p));
    {
      set_guard g(kernel_set::portable);
      ASSERT_TRUE(g.ok());
      set_guard forced(p);
      EXPECT_EQ(forced.ok(), detail::cpu_supports(p));
      // A refused path leaves the one in force alone.
      EXPECT_EQ(detail::active_set(), forced.ok() ? p : kernel_set::portable);
    }
    EXPECT_EQ(detail::active_set(), detail::best_set());
  }
}

TEST(Dispatch, UnbuiltPathsAreNeverSupported) {
  for (int i = 0; i < kernel_set_count; ++i) {
    if (!detail::set_built(set_at(i))) {
      EXPECT_FALSE(detail::cpu_supports(set_at(i)));
    }
  }
#if !defined(VORLAN_HAVE_AVX2)
  EXPECT_FALSE(detail::set_built(kernel_set::avx2));
#endif
#if !defined(VORLAN_HAVE_AVX512)
  EXPECT_FALSE(detail::set_built(kernel_set::avx512));
#endif
#if !defined(VORLAN_HAVE_NEON)
  EXPECT_FALSE(detail::set_built(kernel_set::neon));
  EXPECT_FALSE(detail::set_built(kernel_set::neon_sha3));
#endif
  // The AVX-512 set runs the AVX2 kernels it has none of: never without them.
  if (detail::cpu_supports(kernel_set::avx512)) {
    EXPECT_TRUE(detail::cpu_supports(kernel_set::avx2));
  }
  // The SHA-3 set is the NEON one with more instructions: never without it.
  if (detail::cpu_supports(kernel_set::neon_sha3)) {
    EXPECT_TRUE(detail::cpu_supports(kernel_set::neon));
  }
}

// The detection against what the run was started on: CTest runs the suite
// under emulated processors with and without the SHA-3 instructions and names
// the set each must choose (a detection that always or never finds them
// fails one of the two).
TEST(Dispatch, ChoosesTheSetTheProcessorCalledFor) {
  const char *want = std::getenv("VORLAN_EXPECT_PATH");
  if (want == nullptr) GTEST_SKIP() << "VORLAN_EXPECT_PATH not set";
  EXPECT_EQ(std::string(detail::set_name(detail::best_set())), want);
}

// Which set the default is and which can run, in the log of every run (under
// valgrind, whose CPUID hides AVX-512, this shows that the AVX2 set ran).
TEST(Dispatch, PrintsTheLevelsItRuns) {
  std::string runnable;
  for (kernel_set p : runnable_sets()) runnable += std::string(" ") + detail::set_name(p);
  std::printf("[ level    ] default %s; runnable:%s\n", detail::set_name(detail::best_set()), runnable.c_str());
  RecordProperty("default_level", detail::set_name(detail::best_set()));
  EXPECT_FALSE(runnable.empty());
}

TEST(Dispatch, PathNamesAreDistinct) {
  std::set<std::string> names;
  for (int i = 0; i < kernel_set_count; ++i) names.insert(detail::set_name(set_at(i)));
  EXPECT_EQ(names.size(), size_t(kernel_set_count));
  EXPECT_EQ(std::string(detail::set_name(kernel_set::portable)), "portable");
}

// The callers' accessors follow the forced path: were they to keep the
// first set they saw, every "on each path" test would check one path twice.
template <class P>
void expect_accessors_follow_the_path() {
  for (kernel_set p : runnable_sets()) {
    set_guard g(p);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(&kernels<P>(), &ring_kernels_for<P>(p)) << detail::set_name(p);
    EXPECT_EQ(&schedules<P>(), &ring_schedules_for<P>(p)) << detail::set_name(p);
    EXPECT_EQ(&detail::active_keccak(), &detail::keccak_kernels_for(p)) << detail::set_name(p);
  }
}

TEST(Dispatch, AccessorsFollowTheForcedPath) {
  expect_accessors_follow_the_path<P1>();
  expect_accessors_follow_the_path<P3>();
}

// The seam keeps the domain: a transform goes where a transform is expected
// and a normal polynomial where a normal one is, bare storage converts to
// neither without being named, and a buffer must have its size. (Each
// is_invocable that must hold shows the check sees the entry at all.)
template <class P>
constexpr bool seam_is_typed() {
  using K = ring_kernels<P>;
  using ntt_entry = decltype(K::ntt);
  using mul_entry = decltype(K::pointwise_nttinv);
  using unpack_z_entry = decltype(K::unpack_z);
  return std::is_invocable_v<ntt_entry, ntt_poly<P> &, const poly<P> &> &&
         !std::is_invocable_v<ntt_entry, poly<P> &, const poly<P> &> &&
         !std::is_invocable_v<ntt_entry, ntt_poly<P> &, const ntt_poly<P> &> &&
         !std::is_invocable_v<ntt_entry, int64_t *, const int64_t *> &&
         std::is_invocable_v<mul_entry, poly<P> &, const ntt_poly<P> &, const ntt_poly<P> &> &&
         !std::is_invocable_v<mul_entry, ntt_poly<P> &, const ntt_poly<P> &, const ntt_poly<P> &> &&
         !std::is_invocable_v<mul_entry, poly<P> &, const poly<P> &, const ntt_poly<P> &> &&
         std::is_invocable_v<unpack_z_entry, poly<P> &, std::span<const uint8_t, P::signature_bytes>> &&
         !std::is_invocable_v<unpack_z_entry, poly<P> &, std::span<const uint8_t, P::public_key_bytes>> &&
         !std::is_invocable_v<unpack_z_entry, poly<P> &, const uint8_t *>;
}
static_assert(seam_is_typed<P1>() && seam_is_typed<P3>());

// The table's entry that runs kernel f (a kernel over bare storage enters
// through typed_from).
#define EXPECT_ENTRY(table, entry, ...) \
  EXPECT_EQ((table).entry, decltype((table).entry)(typed_from<__VA_ARGS__>)) << #entry

// A vector set wired to a portable entry would pass every known-answer test
// on its path without running its kernel: each entry of the AVX2 set must be
// the AVX2 kernel (or, for the schedules, differ from the portable one).
template <class P>
void expect_avx2_set_is_wired() {
#if defined(VORLAN_HAVE_AVX2)
  const ring_kernels<P> &v = ring_kernels_for<P>(kernel_set::avx2);
  const ring_kernels<P> &s = ring_kernels_for<P>(kernel_set::portable);
  EXPECT_NE(&v, &s);
  EXPECT_EQ(v.ntt, (ntt_in_place<P, avx2::ntt<P>>));
  EXPECT_EQ(v.nttinv, (nttinv_in_place<P, avx2::nttinv<P>>));
  EXPECT_ENTRY(v, pointwise, avx2::pointwise<P>);
  EXPECT_EQ(v.pointwise_nttinv, (pointwise_then_nttinv<P, avx2::pointwise<P>, avx2::nttinv<P>>));
  EXPECT_ENTRY(v, add, avx2::add<P>);
  EXPECT_ENTRY(v, sub, avx2::sub<P>);
  EXPECT_ENTRY(v, sparse_mul_small, avx2::sparse_mul_small<P>);
  EXPECT_ENTRY(v, sparse_mul_wide, avx2::sparse_mul_wide<P>);
  EXPECT_ENTRY(v, sub_sparse_mul_wide, avx2::sub_sparse_mul_wide<P>);
  EXPECT_EQ(v.sub_sparse_mul_wide_round,
            (sub_sparse_mul_wide_then_round<P, avx2::sub_sparse_mul_wide<P>, avx2::round_coefficients<P>>));
  EXPECT_EQ(v.round_coefficients, (round_coefficients_counted<P, avx2::round_coefficients<P>>));
  EXPECT_ENTRY(v, unpack_y, avx2::unpack_y<P>);
  EXPECT_ENTRY(v, z_within_bound, avx2::z_within_bound<P>);
  EXPECT_ENTRY(v, w_within_bounds, avx2::w_within_bounds<P>);
  EXPECT_ENTRY(v, largest_sum, avx2::largest_sum<P>);
  EXPECT_ENTRY(v, unpack_t, avx2::unpack_t<P>);
  EXPECT_ENTRY(v, unpack_z, avx2::unpack_z<P>);
  EXPECT_ENTRY(v, t_reduced, avx2::t_reduced<P>);
  EXPECT_ENTRY(v, sample_gauss_poly, avx2::sample_gauss_poly<P>);
  const ring_schedules<P> &vs = ring_schedules_for<P>(kernel_set::avx2);
  const ring_schedules<P> &ss = ring_schedules_for<P>(kernel_set::portable);
  EXPECT_NE(vs.poly_uniform, ss.poly_uniform);
  EXPECT_NE(vs.poly_uniform_and_y, ss.poly_uniform_and_y);
  EXPECT_NE(vs.draw_y, ss.draw_y);
  const detail::keccak_kernels &k = detail::keccak_kernels_for(kernel_set::avx2);
  EXPECT_EQ(k.permute, detail::KeccakF1600_StatePermute_bmi2);
  EXPECT_EQ(k.permute4x, detail::KeccakF1600_StatePermute4x_avx2);
  EXPECT_EQ(k.permute8x, detail::KeccakF1600_StatePermute8x_avx2);
#else
  // Without the AVX2 units every request falls back to the portable set.
  EXPECT_EQ(&ring_kernels_for<P>(kernel_set::avx2), &ring_kernels_for<P>(kernel_set::portable));
  EXPECT_EQ(&ring_schedules_for<P>(kernel_set::avx2), &ring_schedules_for<P>(kernel_set::portable));
#endif
}

TEST(Dispatch, Avx2SetNamesTheAvx2Kernels) {
  expect_avx2_set_is_wired<P1>();
  expect_avx2_set_is_wired<P3>();
}

// The AVX-512 set: its own Keccak, and for the scheme its own kernels where it
// has them and the AVX2 ones elsewhere (a portable or AVX2 entry left in place
// would pass every known-answer test without running the new kernel).
template <class P>
void expect_avx512_set_is_wired() {
#if defined(VORLAN_HAVE_AVX512)
  const ring_kernels<P> &v = ring_kernels_for<P>(kernel_set::avx512);
  const ring_kernels<P> &a = ring_kernels_for<P>(kernel_set::avx2);
  EXPECT_NE(&v, &a);
  EXPECT_EQ(v.ntt, (ntt_in_place<P, avx512::ntt<P>>));
  EXPECT_EQ(v.nttinv, (nttinv_in_place<P, avx512::nttinv<P>>));
  EXPECT_ENTRY(v, pointwise, avx512::pointwise<P>);
  EXPECT_EQ(v.pointwise_nttinv, (pointwise_nttinv_fused<P, avx512::pointwise_nttinv<P>>));
  EXPECT_ENTRY(v, add, avx512::add<P>);
  EXPECT_ENTRY(v, sub, avx512::sub<P>);
  EXPECT_ENTRY(v, sparse_mul_wide, avx512::sparse_mul_wide<P>);
  EXPECT_ENTRY(v, sub_sparse_mul_wide, avx512::sub_sparse_mul_wide<P>);
  EXPECT_ENTRY(v, sub_sparse_mul_wide_round, avx512::sub_sparse_mul_wide_round<P>);
  EXPECT_EQ(v.round_coefficients, (round_coefficients_counted<P, avx512::round_coefficients<P>>));
  EXPECT_ENTRY(v, unpack_y, avx512::unpack_y<P>);
  EXPECT_ENTRY(v, z_within_bound, avx512::z_within_bound<P>);
  EXPECT_ENTRY(v, w_within_bounds, avx512::w_within_bounds<P>);
  EXPECT_ENTRY(v, unpack_t, avx512::unpack_t<P>);
  EXPECT_ENTRY(v, unpack_z, avx512::unpack_z<P>);
  EXPECT_ENTRY(v, t_reduced, avx512::t_reduced<P>);
  EXPECT_ENTRY(v, largest_sum, avx512::largest_sum<P>);
  // The sampler runs eight lanes, in key generation too; the y streams and
  // the small sparse product are the AVX2 ones; poly_uniform runs this set's
  // acceptance.
  EXPECT_ENTRY(v, sample_gauss_poly, avx512::sample_gauss_poly<P>);
  EXPECT_EQ(v.sparse_mul_small, a.sparse_mul_small);
  const ring_schedules<P> &vs = ring_schedules_for<P>(kernel_set::avx512);
  const ring_schedules<P> &as = ring_schedules_for<P>(kernel_set::avx2);
  EXPECT_EQ(vs.keygen_polys, (keygen_polys_x4<P, avx512::uniform_accept<P>, avx512::sample_secrets<P>>));
  EXPECT_EQ(vs.draw_y, as.draw_y);
  EXPECT_NE(vs.poly_uniform, as.poly_uniform);
  EXPECT_NE(vs.poly_uniform_and_y, as.poly_uniform_and_y);  // y streams beside the public polynomials
  const detail::keccak_kernels &k = detail::keccak_kernels_for(kernel_set::avx512);
  EXPECT_EQ(k.permute, detail::KeccakF1600_StatePermute_avx512);
  EXPECT_EQ(k.permute4x, detail::KeccakF1600_StatePermute4x_avx512);
  EXPECT_EQ(k.permute8x, detail::zmm_full_width() ? detail::KeccakF1600_StatePermute8x_avx512
                                                  : detail::KeccakF1600_StatePermute8x_avx512_ymm);
#else
  // Without the AVX-512 units every request falls back to the portable set.
  EXPECT_EQ(&ring_kernels_for<P>(kernel_set::avx512), &ring_kernels_for<P>(kernel_set::portable));
  EXPECT_EQ(&ring_schedules_for<P>(kernel_set::avx512), &ring_schedules_for<P>(kernel_set::portable));
  EXPECT_EQ(&detail::keccak_kernels_for(kernel_set::avx512), &detail::keccak_kernels_for(kernel_set::portable));
#endif
}

TEST(Dispatch, Avx512SetNamesItsKernels) {
  expect_avx512_set_is_wired<P1>();
  expect_avx512_set_is_wired<P3>();
}

// The NEON sets: NEON transforms and product, the rest portable but for the
// SHA-3 set's streams of four attempts squeezed together; each has its own
// 4-way Keccak.
template <class P>
void expect_neon_sets_are_wired() {
#if defined(VORLAN_HAVE_NEON)
  const ring_kernels<P> &s = ring_kernels_for<P>(kernel_set::portable);
  const ring_schedules<P> &ss = ring_schedules_for<P>(kernel_set::portable);
  for (kernel_set p : {kernel_set::neon, kernel_set::neon_sha3}) {
    SCOPED_TRACE(detail::set_name(p));
    const ring_kernels<P> &v = ring_kernels_for<P>(p);
    const ring_schedules<P> &vs = ring_schedules_for<P>(p);
    EXPECT_EQ(v.ntt, (ntt_in_place<P, neon::ntt<P>>));
    EXPECT_EQ(v.nttinv, (nttinv_in_place<P, neon::nttinv<P>>));
    EXPECT_ENTRY(v, pointwise, neon::pointwise<P>);
    EXPECT_EQ(v.pointwise_nttinv, (pointwise_then_nttinv<P, neon::pointwise<P>, neon::nttinv<P>>));
    EXPECT_EQ(vs.draw_y, p == kernel_set::neon_sha3 ? decltype(vs.draw_y)(typed_from<draw_y_x4<P>>) : ss.draw_y);
    EXPECT_EQ(vs.poly_uniform, ss.poly_uniform);
    EXPECT_EQ(v.sample_gauss_poly, s.sample_gauss_poly);
  }
  const detail::keccak_kernels &n = detail::keccak_kernels_for(kernel_set::neon);
  const detail::keccak_kernels &n3 = detail::keccak_kernels_for(kernel_set::neon_sha3);
  EXPECT_EQ(n.permute4x, detail::KeccakF1600_StatePermute4x_neon);
  EXPECT_EQ(n3.permute4x, detail::KeccakF1600_StatePermute4x_neon_sha3);
  EXPECT_EQ(n.permute8x, detail::KeccakF1600_StatePermute8x_neon);
  EXPECT_EQ(n3.permute8x, detail::KeccakF1600_StatePermute8x_neon_sha3);
  EXPECT_EQ(n.permute, KeccakF1600_StatePermute);
  EXPECT_EQ(n3.permute, KeccakF1600_StatePermute);
#else
  for (kernel_set p : {kernel_set::neon, kernel_set::neon_sha3}) {
    EXPECT_EQ(&ring_kernels_for<P>(p), &ring_kernels_for<P>(kernel_set::portable));
    EXPECT_EQ(&ring_schedules_for<P>(p), &ring_schedules_for<P>(kernel_set::portable));
    EXPECT_EQ(&detail::keccak_kernels_for(p), &detail::keccak_kernels_for(kernel_set::portable));
  }
#endif
}

TEST(Dispatch, NeonSetsNameTheNeonKernels) {
  expect_neon_sets_are_wired<P1>();
  expect_neon_sets_are_wired<P3>();
}

TEST(Dispatch, PortableKeccakSetIsThePortablePermutation) {
  const detail::keccak_kernels &k = detail::keccak_kernels_for(kernel_set::portable);
  EXPECT_EQ(k.permute, KeccakF1600_StatePermute);
  EXPECT_EQ(k.permute4x, detail::KeccakF1600_StatePermute4x_portable);
  EXPECT_EQ(k.permute8x, detail::KeccakF1600_StatePermute8x_portable);
}

}  // namespace
}  // namespace vorlan::test
