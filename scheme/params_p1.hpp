// Parameter set Vorlan-p-I.
#pragma once

#include "scheme/params.hpp"

namespace vorlan {

struct p1_symbols {
  static constexpr const char *name = "Vorlan-p-I";
  static constexpr int n = 1024;
  static constexpr int64_t q = 485978113;
  static constexpr int q_log = 29;
  static constexpr int k = 4;
  static constexpr int h = 25;
  static constexpr int d = 22;
  static constexpr int64_t B = 2097151;
  static constexpr int B_bits = 21;
  static constexpr int64_t L_E = 554;
  static constexpr int64_t L_S = 554;

  static constexpr xof hash = xof::shake128;         // seed expansion, per-signature seed, hash_vm
  static constexpr xof sampler_xof = xof::shake128;  // sample_gauss_poly and sample_y (cSHAKE)

  // Reduction and transform.
  static constexpr uint64_t primitive_root = 5;
  static constexpr int64_t barrett_factor = 1;
  static constexpr int barrett_shift = 29;
  static constexpr bool lazy_ntt = true;  // forward: no barr_reduce; inverse: every second level

  // Public polynomials.
  static constexpr int uniform_blocks = 108;

  // Gaussian sampler.
  static constexpr int gauss_nw = 2;   // words per x candidate
  static constexpr int gauss_F = 121;  // threshold exponent
  static constexpr int gauss_m = 12;   // number of thresholds
  static constexpr int gauss_mask_bits = 58;
  static constexpr int gauss_refill_limit = 978;
};

struct P1 : derived<p1_symbols> {};

static_assert(P1::public_key_bytes == 14880 && P1::secret_key_bytes == 5184 && P1::signature_bytes == 2848);
static_assert(P1::q_half == 242989056 && P1::half_step == 2097152 && P1::z_bits == 22 && P1::kn == 4096);
static_assert(P1::qinv == 3421990911u && P1::r_mod_q == 407142392);
static_assert(P1::psi == 250428822 && P1::uniform_scale == 472064468 && P1::uniform_factor == 1);
static_assert(P1::z_bound == 2096597 && P1::w_bound == 242988502 && P1::low_bound == 2096598);
static_assert(P1::seed_a_offset == 5120 && P1::seed_y_offset == 5152 && P1::packed_t_bytes == 14848);

}  // namespace vorlan
