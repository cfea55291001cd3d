// The one place that maps a kernel set to the scheme's kernels and schedules.
// A new set is one more table of each here (starting from the one below it
// and replacing the entries it has kernels for) and its line in
// kernel_tables and schedule_tables. A kernel written over bare storage
// enters the typed table as typed_from<kernel> (the transforms, rounding and
// fused forms through their own adaptors, scheme/poly.hpp and challenge.hpp).
#include "scheme/kernels.hpp"

#include "scheme/bounds.hpp"
#include "scheme/challenge.hpp"
#include "scheme/keygen.hpp"
#include "scheme/pack.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "scheme/uniform_lanes.hpp"
#if defined(VORLAN_HAVE_AVX2)
#include "scheme/avx2/kernels.hpp"
#endif
#if defined(VORLAN_HAVE_AVX512)
#include "scheme/avx512/kernels.hpp"
#endif
#if defined(VORLAN_HAVE_NEON)
#include "scheme/neon/kernels.hpp"
#endif

namespace vorlan {

namespace {

template <class P>
constexpr ring_kernels<P> portable_set = {
    .ntt = ntt_in_place<P, ntt<P>>,
    .nttinv = nttinv_in_place<P, nttinv<P>>,
    .pointwise = typed_from<poly_pointwise<P>>,
    .pointwise_nttinv = pointwise_then_nttinv<P, poly_pointwise<P>, nttinv<P>>,
    .add = typed_from<portable::add<P>>,
    .sub = typed_from<portable::sub<P>>,
    .sparse_mul_small = typed_from<portable::sparse_mul_small<P>>,
    .sparse_mul_wide = typed_from<portable::sparse_mul_wide<P>>,
    .sub_sparse_mul_wide = typed_from<portable::sub_sparse_mul_wide<P>>,
    .sub_sparse_mul_wide_round =
        sub_sparse_mul_wide_then_round<P, portable::sub_sparse_mul_wide<P>, portable::round_coefficients<P>>,
    .round_coefficients = round_coefficients_counted<P, portable::round_coefficients<P>>,
    .unpack_y = typed_from<portable::unpack_y<P>>,
    .z_within_bound = typed_from<portable::z_within_bound<P>>,
    .w_within_bounds = typed_from<portable::w_within_bounds<P>>,
    .largest_sum = typed_from<portable::largest_sum<P>>,
    .unpack_t = typed_from<portable::unpack_t<P>>,
    .unpack_z = typed_from<portable::unpack_z<P>>,
    .t_reduced = typed_from<portable::t_reduced<P>>,
    .sample_gauss_poly = typed_from<portable::sample_gauss_poly<P>>,
};

template <class P>
constexpr ring_schedules<P> portable_schedules = {
    .poly_uniform = portable::poly_uniform<P>,
    .poly_uniform_many = poly_uniform_each<P, portable::poly_uniform<P>>,
    .keys_at_once = 4,
    .poly_uniform_and_y = poly_uniform_then_y<P, portable::poly_uniform<P>>,
    .draw_y = typed_from<draw_y_single<P>>,
    .attempts_together = 1,
    .confirm_sponges_together = 1,
    .keygen_polys = portable::keygen_polys<P>,
};

#if defined(VORLAN_HAVE_AVX2)
template <class P>
constexpr ring_kernels<P> avx2_set = {
    .ntt = ntt_in_place<P, avx2::ntt<P>>,
    .nttinv = nttinv_in_place<P, avx2::nttinv<P>>,
    .pointwise = typed_from<avx2::pointwise<P>>,
    .pointwise_nttinv = pointwise_then_nttinv<P, avx2::pointwise<P>, avx2::nttinv<P>>,
    .add = typed_from<avx2::add<P>>,
    .sub = typed_from<avx2::sub<P>>,
    .sparse_mul_small = typed_from<avx2::sparse_mul_small<P>>,
    .sparse_mul_wide = typed_from<avx2::sparse_mul_wide<P>>,
    .sub_sparse_mul_wide = typed_from<avx2::sub_sparse_mul_wide<P>>,
    .sub_sparse_mul_wide_round =
        sub_sparse_mul_wide_then_round<P, avx2::sub_sparse_mul_wide<P>, avx2::round_coefficients<P>>,
    .round_coefficients = round_coefficients_counted<P, avx2::round_coefficients<P>>,
    .unpack_y = typed_from<avx2::unpack_y<P>>,
    .z_within_bound = typed_from<avx2::z_within_bound<P>>,
    .w_within_bounds = typed_from<avx2::w_within_bounds<P>>,
    .largest_sum = typed_from<avx2::largest_sum<P>>,
    .unpack_t = typed_from<avx2::unpack_t<P>>,
    .unpack_z = typed_from<avx2::unpack_z<P>>,
    .t_reduced = typed_from<avx2::t_reduced<P>>,
    .sample_gauss_poly = typed_from<avx2::sample_gauss_poly<P>>,
};

template <class P>
constexpr ring_schedules<P> avx2_schedules = {
    // The 4-way Keccak makes the refills and the next attempts' y streams
    // nearly free beside the stream that is needed now.
    .poly_uniform = poly_uniform_batched<P, avx2::uniform_accept<P>>,
    // Several keys' streams share its permutations (verify_batch).
    .poly_uniform_many =
        poly_uniform_lanes<P, avx2::uniform_accept<P>, poly_uniform_batched<P, avx2::uniform_accept<P>>>,
    .keys_at_once = 4,
    // The y streams do not carry poly_uniform as their passenger here: its
    // stream costs less on the single-lane permutation than in a 4-way one
    // on AVX2.
    .poly_uniform_and_y = poly_uniform_then_y<P, poly_uniform_batched<P, avx2::uniform_accept<P>>>,
    .draw_y = typed_from<draw_y_x4<P>>,
    // Signing's attempts one at a time: beside the products a second
    // attempt costs, two hashes in a 4-way permutation save too little here.
    .attempts_together = 1,
    // The confirming pass's two sponges side by side: a 4-way permutation
    // costs less than two single ones.
    .confirm_sponges_together = 2,
    // The sampler's batches carry poly_uniform's stream as their passenger,
    // in a lane they leave free.
    .keygen_polys = keygen_polys_x4<P, avx2::uniform_accept<P>, avx2::sample_secrets<P>>,
};
#endif

#if defined(VORLAN_HAVE_AVX512)
// The AVX-512 set extends the AVX2 one, replacing the entries where zmm gains
// (measured with vorlan_bench): the small sparse product stays the AVX2 one.
template <class P>
constexpr ring_kernels<P> avx512_set = [] {
  ring_kernels<P> k = avx2_set<P>;
  k.ntt = ntt_in_place<P, avx512::ntt<P>>;
  k.nttinv = nttinv_in_place<P, avx512::nttinv<P>>;
  k.pointwise = typed_from<avx512::pointwise<P>>;
  k.pointwise_nttinv = pointwise_nttinv_fused<P, avx512::pointwise_nttinv<P>>;
  k.add = typed_from<avx512::add<P>>;
  k.sub = typed_from<avx512::sub<P>>;
  k.sparse_mul_wide = typed_from<avx512::sparse_mul_wide<P>>;
  k.sub_sparse_mul_wide = typed_from<avx512::sub_sparse_mul_wide<P>>;
  k.sub_sparse_mul_wide_round = typed_from<avx512::sub_sparse_mul_wide_round<P>>;
  k.round_coefficients = round_coefficients_counted<P, avx512::round_coefficients<P>>;
  k.unpack_y = typed_from<avx512::unpack_y<P>>;
  k.z_within_bound = typed_from<avx512::z_within_bound<P>>;
  k.w_within_bounds = typed_from<avx512::w_within_bounds<P>>;
  k.largest_sum = typed_from<avx512::largest_sum<P>>;
  k.unpack_t = typed_from<avx512::unpack_t<P>>;
  k.unpack_z = typed_from<avx512::unpack_z<P>>;
  k.t_reduced = typed_from<avx512::t_reduced<P>>;
  // Eight blocks in zmm lanes, on the AVX2 stream.
  k.sample_gauss_poly = typed_from<avx512::sample_gauss_poly<P>>;
  return k;
}();

// draw_y's streams stay the AVX2 ones.
template <class P>
constexpr ring_schedules<P> avx512_schedules = [] {
  ring_schedules<P> k = avx2_schedules<P>;
  k.poly_uniform = poly_uniform_batched<P, avx512::uniform_accept<P>>;
  k.poly_uniform_many =
      poly_uniform_lanes<P, avx512::uniform_accept<P>, poly_uniform_batched<P, avx512::uniform_accept<P>>>;
  // Its 4-way permutation costs less than a single one: poly_uniform's
  // stream rides in it as the passenger of the first attempts' y streams.
  k.poly_uniform_and_y = poly_uniform_and_y_x4<P, avx512::uniform_accept<P>>;
  k.keygen_polys = keygen_polys_x4<P, avx512::uniform_accept<P>, avx512::sample_secrets<P>>;
  // Its 4-way permutation costs what a single one does: two attempts' hashes
  // in lanes save more than the second attempt's products cost.
  k.attempts_together = 2;
  return k;
}();

// Where the processor runs zmm whole (detail::zmm_full_width(), the rule of
// the 8-way Keccak's entry), eight states cost about 1.3 times four:
// verify_batch expands eight keys together and hashes eight items together.
// Where zmm runs as two halves the 8-way call is two 4-way ones, and four
// keys at a time cost as much with less stack.
template <class P>
constexpr ring_schedules<P> avx512_zmm_schedules = [] {
  ring_schedules<P> k = avx512_schedules<P>;
  k.poly_uniform_many =
      poly_uniform_lanes8<P, avx512::uniform_accept<P>, poly_uniform_batched<P, avx512::uniform_accept<P>>>;
  k.keys_at_once = 8;
  return k;
}();
#endif

#if defined(VORLAN_HAVE_NEON)
// The transforms and the pointwise product in NEON, the rest portable.
template <class P>
constexpr ring_kernels<P> neon_set = [] {
  ring_kernels<P> k = portable_set<P>;
  k.ntt = ntt_in_place<P, neon::ntt<P>>;
  k.nttinv = nttinv_in_place<P, neon::nttinv<P>>;
  k.pointwise = typed_from<neon::pointwise<P>>;
  k.pointwise_nttinv = pointwise_then_nttinv<P, neon::pointwise<P>, neon::nttinv<P>>;
  return k;
}();

// Four y streams at once pay only with the SHA-3 instructions: without them
// the two-state Keccak executes more instructions for four streams than
// single streams do for the attempts a signature needs (docs/performance.md).
// Four keys' streams in one two-state-per-call Keccak execute fewer
// instructions than four single streams, with or without the SHA-3 ones.
template <class P>
constexpr ring_schedules<P> neon_schedules = [] {
  ring_schedules<P> k = portable_schedules<P>;
  k.poly_uniform_many = poly_uniform_lanes<P, portable::uniform_accept<P>, portable::poly_uniform<P>>;
  return k;
}();

template <class P>
constexpr ring_schedules<P> neon_sha3_schedules = [] {
  ring_schedules<P> k = neon_schedules<P>;
  k.draw_y = typed_from<draw_y_x4<P>>;
  return k;
}();
#endif

template <class P>
constexpr detail::set_tables<ring_kernels<P>> kernel_tables = {
    .portable = &portable_set<P>,
#if defined(VORLAN_HAVE_AVX2)
    .avx2 = &avx2_set<P>,
#endif
#if defined(VORLAN_HAVE_AVX512)
    .avx512 = &avx512_set<P>,
#endif
#if defined(VORLAN_HAVE_NEON)
    .neon = &neon_set<P>,
    .neon_sha3 = &neon_set<P>,
#endif
};

template <class P>
constexpr detail::set_tables<ring_schedules<P>> schedule_tables = {
    .portable = &portable_schedules<P>,
#if defined(VORLAN_HAVE_AVX2)
    .avx2 = &avx2_schedules<P>,
#endif
#if defined(VORLAN_HAVE_AVX512)
    .avx512 = &avx512_schedules<P>,
#endif
#if defined(VORLAN_HAVE_NEON)
    .neon = &neon_schedules<P>,
    .neon_sha3 = &neon_sha3_schedules<P>,
#endif
};

}  // namespace

template <class P>
const ring_kernels<P> &ring_kernels_for(kernel_set p) {
  return detail::table_for(kernel_tables<P>, p);
}

template <class P>
const ring_schedules<P> &ring_schedules_for(kernel_set p) {
#if defined(VORLAN_HAVE_AVX512)
  if (p == kernel_set::avx512) return detail::zmm_full_width() ? avx512_zmm_schedules<P> : avx512_schedules<P>;
#endif
  return detail::table_for(schedule_tables<P>, p);
}

template const ring_kernels<P1> &ring_kernels_for<P1>(kernel_set);
template const ring_kernels<P3> &ring_kernels_for<P3>(kernel_set);
template const ring_schedules<P1> &ring_schedules_for<P1>(kernel_set);
template const ring_schedules<P3> &ring_schedules_for<P3>(kernel_set);

}  // namespace vorlan
