// The one place that maps a kernel set to the scheme's kernels. A new set is
// one more table here (starting from the one below it and replacing the
// entries it has kernels for) and one more case in ring_kernels_for.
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
    .ntt = ntt<P>,
    .nttinv = nttinv<P>,
    .pointwise = poly_pointwise<P>,
    .pointwise_nttinv = pointwise_then_nttinv<P, poly_pointwise<P>, nttinv<P>>,
    .add = portable::add<P>,
    .sub = portable::sub<P>,
    .sparse_mul_small = portable::sparse_mul_small<P>,
    .sparse_mul_wide = portable::sparse_mul_wide<P>,
    .sub_sparse_mul_wide = portable::sub_sparse_mul_wide<P>,
    .sub_sparse_mul_wide_round = sub_sparse_mul_wide_then_round<P, portable::sub_sparse_mul_wide<P>,
                                                                portable::round_coefficients<P>>,
    .round_coefficients = portable::round_coefficients<P>,
    .unpack_y = portable::unpack_y<P>,
    .z_within_bound = portable::z_within_bound<P>,
    .w_within_bounds = portable::w_within_bounds<P>,
    .largest_sum = portable::largest_sum<P>,
    .unpack_t = portable::unpack_t<P>,
    .unpack_z = portable::unpack_z<P>,
    .t_reduced = portable::t_reduced<P>,
    .sample_gauss_poly = portable::sample_gauss_poly<P>,
    .poly_uniform = portable::poly_uniform<P>,
    .poly_uniform_many = poly_uniform_each<P, portable::poly_uniform<P>>,
    .keys_at_once = 4,
    .poly_uniform_and_y = poly_uniform_then_y<P, portable::poly_uniform<P>>,
    .draw_y = draw_y_single<P>,
    .keygen_polys = portable::keygen_polys<P>,
};

#if defined(VORLAN_HAVE_AVX2)
template <class P>
constexpr ring_kernels<P> avx2_set = {
    .ntt = avx2::ntt<P>,
    .nttinv = avx2::nttinv<P>,
    .pointwise = avx2::pointwise<P>,
    .pointwise_nttinv = pointwise_then_nttinv<P, avx2::pointwise<P>, avx2::nttinv<P>>,
    .add = avx2::add<P>,
    .sub = avx2::sub<P>,
    .sparse_mul_small = avx2::sparse_mul_small<P>,
    .sparse_mul_wide = avx2::sparse_mul_wide<P>,
    .sub_sparse_mul_wide = avx2::sub_sparse_mul_wide<P>,
    .sub_sparse_mul_wide_round =
        sub_sparse_mul_wide_then_round<P, avx2::sub_sparse_mul_wide<P>, avx2::round_coefficients<P>>,
    .round_coefficients = avx2::round_coefficients<P>,
    .unpack_y = avx2::unpack_y<P>,
    .z_within_bound = avx2::z_within_bound<P>,
    .w_within_bounds = avx2::w_within_bounds<P>,
    .largest_sum = avx2::largest_sum<P>,
    .unpack_t = avx2::unpack_t<P>,
    .unpack_z = avx2::unpack_z<P>,
    .t_reduced = avx2::t_reduced<P>,
    .sample_gauss_poly = avx2::sample_gauss_poly<P>,
    // The 4-way Keccak makes the refills and the next attempts' y streams
    // nearly free beside the stream that is needed now.
    .poly_uniform = poly_uniform_batched<P, avx2::uniform_accept<P>>,
    // Several keys' streams share its permutations (verify_batch).
    .poly_uniform_many = poly_uniform_lanes<P, avx2::uniform_accept<P>, poly_uniform_batched<P, avx2::uniform_accept<P>>>,
    .keys_at_once = 4,
    // The y streams are not moved beside poly_uniform here: its lone stream
    // costs less on the single-lane permutation than in a 4-way one on AVX2.
    .poly_uniform_and_y = poly_uniform_then_y<P, poly_uniform_batched<P, avx2::uniform_accept<P>>>,
    .draw_y = draw_y_x4<P>,
    // The sampler's batches carry poly_uniform's lone stream in a lane they
    // leave free.
    .keygen_polys = keygen_polys_x4<P, avx2::uniform_accept<P>, avx2::sample_secrets<P>>,
};
#endif

#if defined(VORLAN_HAVE_AVX512)
// The AVX-512 set extends the AVX2 one, replacing the entries where zmm gains
// (measured with vorlan_bench): the sampler runs eight blocks in zmm lanes on
// the AVX2 stream; draw_y's streams and the small sparse product stay the
// AVX2 ones.
template <class P>
constexpr ring_kernels<P> avx512_set = [] {
  ring_kernels<P> k = avx2_set<P>;
  k.ntt = avx512::ntt<P>;
  k.nttinv = avx512::nttinv<P>;
  k.pointwise = avx512::pointwise<P>;
  k.pointwise_nttinv = avx512::pointwise_nttinv<P>;
  k.add = avx512::add<P>;
  k.sub = avx512::sub<P>;
  k.sparse_mul_wide = avx512::sparse_mul_wide<P>;
  k.sub_sparse_mul_wide = avx512::sub_sparse_mul_wide<P>;
  k.sub_sparse_mul_wide_round = avx512::sub_sparse_mul_wide_round<P>;
  k.round_coefficients = avx512::round_coefficients<P>;
  k.unpack_y = avx512::unpack_y<P>;
  k.z_within_bound = avx512::z_within_bound<P>;
  k.w_within_bounds = avx512::w_within_bounds<P>;
  k.largest_sum = avx512::largest_sum<P>;
  k.unpack_t = avx512::unpack_t<P>;
  k.unpack_z = avx512::unpack_z<P>;
  k.t_reduced = avx512::t_reduced<P>;
  k.poly_uniform = poly_uniform_batched<P, avx512::uniform_accept<P>>;
  k.poly_uniform_many = poly_uniform_lanes<P, avx512::uniform_accept<P>, poly_uniform_batched<P, avx512::uniform_accept<P>>>;
  // Its 4-way permutation costs less than a single one: poly_uniform's lone
  // stream moves into it, beside the first attempts' y streams.
  k.poly_uniform_and_y = poly_uniform_and_y_x4<P, avx512::uniform_accept<P>>;
  k.sample_gauss_poly = avx512::sample_gauss_poly<P>;
  k.keygen_polys = keygen_polys_x4<P, avx512::uniform_accept<P>, avx512::sample_secrets<P>>;
  return k;
}();

// Where the processor runs zmm whole (detail::zmm_full_width(), the rule of
// the 8-way Keccak's entry), eight states cost about 1.3 times four:
// verify_batch expands eight keys together and hashes eight items together.
// Where zmm runs as two halves the 8-way call is two 4-way ones, and four
// keys at a time cost as much with less stack.
template <class P>
constexpr ring_kernels<P> avx512_zmm_set = [] {
  ring_kernels<P> k = avx512_set<P>;
  k.poly_uniform_many =
      poly_uniform_lanes8<P, avx512::uniform_accept<P>, poly_uniform_batched<P, avx512::uniform_accept<P>>>;
  k.keys_at_once = 8;
  return k;
}();
#endif

#if defined(VORLAN_HAVE_NEON)
// The transforms and the pointwise product in NEON, the rest portable.
template <class P>
constexpr ring_kernels<P> make_neon_set(bool streams_x4) {
  ring_kernels<P> k = portable_set<P>;
  k.ntt = neon::ntt<P>;
  k.nttinv = neon::nttinv<P>;
  k.pointwise = neon::pointwise<P>;
  k.pointwise_nttinv = pointwise_then_nttinv<P, neon::pointwise<P>, neon::nttinv<P>>;
  // Four keys' streams in one two-state-per-call Keccak execute fewer
  // instructions than four single streams, with or without the SHA-3 ones.
  k.poly_uniform_many = poly_uniform_lanes<P, portable::uniform_accept<P>, portable::poly_uniform<P>>;
  if (streams_x4) k.draw_y = draw_y_x4<P>;
  return k;
}

// Four y streams at once pay only with the SHA-3 instructions: without them
// the two-state Keccak executes more instructions for four streams than
// single streams do for the attempts a signature needs (docs/performance.md).
template <class P>
constexpr ring_kernels<P> neon_set = make_neon_set<P>(false);
template <class P>
constexpr ring_kernels<P> neon_sha3_set = make_neon_set<P>(true);
#endif

}  // namespace

template <class P>
const ring_kernels<P> &ring_kernels_for(kernel_path p) {
  switch (p) {
    case kernel_path::portable:
      break;
    case kernel_path::avx2:
#if defined(VORLAN_HAVE_AVX2)
      return avx2_set<P>;
#endif
      break;
    case kernel_path::avx512:
#if defined(VORLAN_HAVE_AVX512)
      return detail::zmm_full_width() ? avx512_zmm_set<P> : avx512_set<P>;
#endif
      break;
    case kernel_path::neon:
#if defined(VORLAN_HAVE_NEON)
      return neon_set<P>;
#endif
      break;
    case kernel_path::neon_sha3:
#if defined(VORLAN_HAVE_NEON)
      return neon_sha3_set<P>;
#endif
      break;
  }
  return portable_set<P>;
}

template const ring_kernels<P1> &ring_kernels_for<P1>(kernel_path);
template const ring_kernels<P3> &ring_kernels_for<P3>(kernel_path);

}  // namespace vorlan
