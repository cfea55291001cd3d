// Parameter set Vorlan-p-III.
#pragma once

#include "scheme/params.hpp"

namespace vorlan {

// Fixes the constants that the templated ring and sampler code reads through P3, so changing one
// also changes loop bounds, buffer sizes and the derived values asserted below.
struct p3_symbols {
  static constexpr const char *name = "Vorlan-p-III";
  static constexpr int n = 2048;
  static constexpr int64_t q = 1129725953;
  static constexpr int q_log = 31;
  static constexpr int k = 5;
  static constexpr int h = 40;
  static constexpr int d = 24;
  static constexpr int64_t B = 8388607;
  static constexpr int B_bits = 23;
  static constexpr int64_t L_E = 901;
  static constexpr int64_t L_S = 901;

  static constexpr xof hash = xof::shake256;
  static constexpr xof sampler_xof = xof::shake256;

  static constexpr uint64_t primitive_root = 3;
  // floor(2^34 / q) = 15, rounded down so the quotient estimate never overshoots.
  static constexpr int64_t barrett_factor = 15;
  static constexpr int barrett_shift = 34;
  static constexpr bool lazy_ntt = false;  // every butterfly output through barr_reduce

  // 180 blocks of 168 bytes give 7560 candidates, about 53% of them below q, so filling 10240
  // coefficients normally goes on to single-block refills.
  static constexpr int uniform_blocks = 180;

  static constexpr int gauss_nw = 3;
  // Equals (gauss_m - 1)^2, so the last threshold term is 2^0; bit 169 is bit 41 of the top digit,
  // hence 42 mask bits.
  static constexpr int gauss_F = 169;
  static constexpr int gauss_m = 14;
  static constexpr int gauss_mask_bits = 42;
  static constexpr int gauss_refill_limit = 2002;
};

struct P3 : derived<p3_symbols> {};

static_assert(P3::public_key_bytes == 39712 && P3::secret_key_bytes == 12352 && P3::signature_bytes == 6176);
static_assert(P3::q_half == 564862976 && P3::half_step == 8388608 && P3::z_bits == 24 && P3::kn == 10240);
static_assert(P3::qinv == 861290495u && P3::r_mod_q == 905789437);
static_assert(P3::psi == 376892449 && P3::uniform_scale == 851423148 && P3::uniform_factor == 2);
// B - L_S, q_half - L_E and half_step - L_E.
static_assert(P3::z_bound == 8387706 && P3::w_bound == 564862075 && P3::low_bound == 8387707);
static_assert(P3::seed_a_offset == 12288 && P3::seed_y_offset == 12320 && P3::packed_t_bytes == 39680);

}  // namespace vorlan
