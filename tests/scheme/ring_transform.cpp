// The twiddle tables, both transforms and the polynomial operations, checked
// against plain arithmetic modulo q: evaluation at the roots of x^n + 1 and the
// schoolbook product in Z_q[x]/(x^n + 1), so the transform is not only checked
// against itself. Exact representatives are checked where later steps see them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "scheme/poly.hpp"
#include "scheme_util.h"
#include "tests/support/wide_int.h"

namespace vorlan::test {
namespace {

using coeffs = std::vector<int64_t>;
using residues = std::vector<uint64_t>;

template <class P>
struct ring_values;

template <>
struct ring_values<P1> {
  static constexpr uint64_t primitive_root = 5;
  static constexpr uint64_t psi = 250428822;
  static constexpr uint64_t psi_inv = 195194787;
  static constexpr int64_t scaled_one = 4194304;  // R * n^-1 mod q
  static constexpr int64_t ntt_x_head[2] = {250428822, 235549291};
  static constexpr int ntt_one_max_multiple = 10;  // ntt(1)[i] = 1 + m q, m <= 10
  static constexpr int64_t ntt_one_head[3] = {1, 485978113 + 1, 2 * 485978113 + 1};
  static constexpr int64_t nttinv_input_bound = 2 * int64_t{485978113};
};

template <>
struct ring_values<P3> {
  static constexpr uint64_t primitive_root = 3;
  static constexpr uint64_t psi = 376892449;
  static constexpr uint64_t psi_inv = 629557235;
  static constexpr int64_t scaled_one = 2097152;
  static constexpr int64_t ntt_x_head[2] = {376892449, 752833504};
  static constexpr int ntt_one_max_multiple = 1;  // every output but the first is q + 1
  static constexpr int64_t ntt_one_head[3] = {1, 1129725953 + 1, 1129725953 + 1};
  // Near 2q the 32-bit read of the inverse transform is no longer exact.
  static constexpr int64_t nttinv_input_bound = 1129725953;
};

// Arithmetic modulo q for the expected values.
template <class P>
struct zq {
  static constexpr uint64_t q = P::q;
  static uint64_t of(i128 a) {
    const i128 r = a % static_cast<i128>(q);
    return static_cast<uint64_t>(r < 0 ? r + static_cast<i128>(q) : r);
  }
  static uint64_t mul(uint64_t a, uint64_t b) { return a * b % q; }
  static uint64_t pow(uint64_t b, uint64_t e) {
    uint64_t r = 1;
    for (; e != 0; e >>= 1, b = mul(b, b))
      if (e & 1) r = mul(r, b);
    return r;
  }
  static uint64_t inv(uint64_t a) { return pow(a, q - 2); }  // q is prime
  static uint64_t r_mod_q() { return of(i128{1} << 32); }
};

// brv_b(i) for all i < n, built up from brv of i / 2.
template <class P>
std::vector<uint32_t> bit_reversal() {
  std::vector<uint32_t> r(P::n, 0);
  for (uint32_t i = 1; i < uint32_t(P::n); ++i) r[i] = (r[i >> 1] >> 1) | ((i & 1u) << (P::b - 1));
  return r;
}

// base^0 .. base^(count-1) by repeated multiplication.
template <class P>
residues powers(uint64_t base, int count) {
  residues p(count);
  p[0] = 1;
  for (int e = 1; e < count; ++e) p[e] = zq<P>::mul(p[e - 1], base);
  return p;
}

// The point at which output i of the forward transform evaluates: psi^(2 brv(i) + 1).
template <class P>
residues roots() {
  const residues pw = powers<P>(ring_values<P>::psi, 2 * P::n);
  const auto brv = bit_reversal<P>();
  residues w(P::n);
  for (int i = 0; i < P::n; ++i) w[i] = pw[2 * brv[i] + 1];
  return w;
}

template <class P>
residues residues_of(const int64_t *a) {
  residues r(P::n);
  for (int i = 0; i < P::n; ++i) r[i] = zq<P>::of(a[i]);
  return r;
}

// f evaluated at every root, in the transform's output order.
template <class P>
residues evaluate(const int64_t *f) {
  const residues w = roots<P>();
  const residues fr = residues_of<P>(f);
  residues out(P::n);
  for (int i = 0; i < P::n; ++i) {
    uint64_t acc = 0;  // Horner
    for (int j = P::n - 1; j >= 0; --j) acc = (acc * w[i] + fr[j]) % zq<P>::q;
    out[i] = acc;
  }
  return out;
}

// g * f in Z_q[x]/(x^n + 1), reduced to [0, q).
template <class P>
residues schoolbook(const int64_t *g, const int64_t *f) {
  std::vector<i128> acc(P::n, 0);
  for (int i = 0; i < P::n; ++i) {
    const i128 gi = g[i];
    for (int j = 0; j < P::n - i; ++j) acc[i + j] += gi * f[j];
    for (int j = P::n - i; j < P::n; ++j) acc[i + j - P::n] -= gi * f[j];  // x^n = -1
  }
  residues out(P::n);
  for (int k = 0; k < P::n; ++k) out[k] = zq<P>::of(acc[k]);
  return out;
}

// Coefficients in [lo, hi].
template <class P>
coeffs random_coeffs(std::mt19937_64 &rng, int64_t lo, int64_t hi) {
  coeffs c(P::n);
  for (auto &v : c) v = lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 1));
  return c;
}

// The widest normal-domain factor the scheme transforms: y and z in [-B, B].
template <class P>
coeffs random_small(std::mt19937_64 &rng) {
  return random_coeffs<P>(rng, -P::B, P::B);
}

template <class P>
coeffs monomial(int degree) {
  coeffs c(P::n, 0);
  c[degree] = 1;
  return c;
}

template <class P>
coeffs forward(const coeffs &f) {
  coeffs a = f;
  ntt<P>(a.data(), zeta<P>.data());
  return a;
}

// The butterflies as described, level by level, each block's table entry found
// from its level and block number: pins the exact representatives, which the
// congruence checks cannot.
template <class P>
coeffs model_ntt(coeffs a) {
  const int64_t q = P::q;
  for (int l = 0; l < P::b; ++l) {
    const int d = P::n >> (l + 1);
    for (int block = 0; block < (1 << l); ++block) {
      const int64_t W = zeta<P>[(1 << l) - 1 + block];
      for (int j = 2 * block * d; j < 2 * block * d + d; ++j) {
        const int64_t lo = a[j], hi = a[j + d];
        if constexpr (std::is_same_v<P, P1>) {
          const int64_t t = reduce<P>(W * hi);
          a[j + d] = lo + static_cast<int32_t>(static_cast<uint32_t>(q - t));
          a[j] = lo + t;
        } else {
          const int64_t t = static_cast<int32_t>(static_cast<uint32_t>(barr_reduce<P>(reduce<P>(W * hi))));
          a[j + d] = barr_reduce<P>(lo + 2 * q - t);
          a[j] = barr_reduce<P>(lo + t);
        }
      }
    }
  }
  return a;
}

template <class P>
coeffs model_nttinv(coeffs a) {
  const int64_t q = P::q;
  for (int m = 0; m < P::b; ++m) {
    const int d = 1 << m;
    for (int block = 0; block < P::n / (2 * d); ++block) {
      const int64_t W = zetainv<P>[P::n - (P::n >> m) + block];
      for (int j = 2 * block * d; j < 2 * block * d + d; ++j) {
        const int64_t t = static_cast<int32_t>(static_cast<uint32_t>(a[j]));
        const int64_t u = a[j + d];
        if constexpr (std::is_same_v<P, P1>) {
          a[j] = (m % 2 == 1) ? barr_reduce<P>(t + u) : t + u;  // d = 2, 8, 32, ...
          a[j + d] = reduce<P>(W * (t + 2 * q - u));
        } else {
          a[j] = barr_reduce<P>(t + u);
          a[j + d] = barr_reduce<P>(reduce<P>(W * (t + 2 * q - u)));
        }
      }
    }
  }
  return a;
}

template <class P>
class TwiddleTables : public ::testing::Test {};
TYPED_TEST_SUITE(TwiddleTables, Sets, SetName);

template <class P>
class Transform : public ::testing::Test {};
TYPED_TEST_SUITE(Transform, Sets, SetName);

template <class P>
class PolyOps : public ::testing::Test {};
TYPED_TEST_SUITE(PolyOps, Sets, SetName);

// psi from the smallest primitive root, then every entry of both tables.
TYPED_TEST(TwiddleTables, FollowTheirDefiningRule) {
  using P = TypeParam;
  using Z = zq<P>;
  using V = ring_values<P>;

  std::vector<uint64_t> primes;  // of q - 1
  uint64_t rest = Z::q - 1;
  for (uint64_t p = 2; p * p <= rest; ++p)
    if (rest % p == 0) {
      primes.push_back(p);
      while (rest % p == 0) rest /= p;
    }
  if (rest > 1) primes.push_back(rest);
  auto is_primitive = [&](uint64_t g) {
    for (uint64_t p : primes)
      if (Z::pow(g, (Z::q - 1) / p) == 1) return false;
    return true;
  };
  uint64_t r = 2;
  while (!is_primitive(r)) ++r;
  ASSERT_EQ(r, V::primitive_root);
  ASSERT_EQ(Z::pow(r, (Z::q - 1) / (2 * P::n)), V::psi);
  ASSERT_EQ(Z::pow(V::psi, P::n), Z::q - 1);
  ASSERT_EQ(Z::inv(V::psi), V::psi_inv);

  const residues pw = powers<P>(V::psi, P::n);
  const residues pw_inv = powers<P>(V::psi_inv, P::n + 1);
  const auto brv = bit_reversal<P>();
  const uint64_t R = Z::r_mod_q();
  for (int k = 0; k < P::n; ++k) {
    EXPECT_EQ(uint64_t(zeta<P>[k]), Z::mul(pw[brv[(k + 1) % P::n]], R)) << "zeta[" << k << "]";
    EXPECT_EQ(uint64_t(zetainv<P>[k]), Z::mul(pw_inv[brv[k] + 1], R)) << "zetainv[" << k << "]";
  }
}

// Only coefficient 0 comes out as exactly 1: the butterflies add q without
// reducing it away.
TYPED_TEST(Transform, NttOfOne) {
  using P = TypeParam;
  using V = ring_values<P>;
  const coeffs a = forward<P>(monomial<P>(0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], V::ntt_one_head[i]) << i;
  for (int i = 1; i < P::n; ++i) {
    ASSERT_EQ((a[i] - 1) % P::q, 0) << i;
    const int64_t m = (a[i] - 1) / P::q;
    EXPECT_GE(m, 1) << i;
    EXPECT_LE(m, V::ntt_one_max_multiple) << i;
  }
}

TYPED_TEST(Transform, NttOfX) {
  using P = TypeParam;
  const coeffs a = forward<P>(monomial<P>(1));
  EXPECT_EQ(a[0], ring_values<P>::ntt_x_head[0]);
  EXPECT_EQ(a[1], ring_values<P>::ntt_x_head[1]);
  EXPECT_EQ(residues_of<P>(a.data()), roots<P>());
}

// Every integer ntt, nttinv and poly_mul write, not only its residue.
TYPED_TEST(Transform, ExactRepresentatives) {
  using P = TypeParam;
  std::mt19937_64 rng(P::n + 8);
  for (int round = 0; round < 2; ++round) {
    const coeffs f = random_small<P>(rng);
    const coeffs f_hat = forward<P>(f);
    EXPECT_EQ(f_hat, model_ntt<P>(f)) << "ntt";

    const coeffs h = random_coeffs<P>(rng, 0, ring_values<P>::nttinv_input_bound - 1);
    coeffs a = h;
    nttinv<P>(a.data(), zetainv<P>.data());
    EXPECT_EQ(a, model_nttinv<P>(h)) << "nttinv";

    // poly_mul is the pointwise reduce followed by nttinv, with operands as the
    // scheme passes them (public polynomials up to 1.2 q).
    const coeffs x = random_coeffs<P>(rng, 0, P::q + P::q / 5);
    coeffs product(P::n), pointwise(P::n);
    for (int i = 0; i < P::n; ++i) pointwise[i] = reduce<P>(x[i] * f_hat[i]);
    poly_mul<P>(product.data(), x.data(), f_hat.data());
    EXPECT_EQ(product, model_nttinv<P>(pointwise)) << "poly_mul";
  }
}

// Coefficient i of the transform is f(psi^(2 brv(i) + 1)), within the ranges
// the pointwise products rely on.
TYPED_TEST(Transform, NttEvaluatesAtTheRoots) {
  using P = TypeParam;
  std::mt19937_64 rng(P::n + 1);
  const coeffs f = random_small<P>(rng);
  const coeffs a = forward<P>(f);
  EXPECT_EQ(residues_of<P>(a.data()), evaluate<P>(f.data()));
  for (int64_t v : a) {
    if constexpr (std::is_same_v<P, P1>) {
      ASSERT_LT(v < 0 ? -v : v, int64_t{1} << 34);
    } else {
      ASSERT_GE(v, 0);
      ASSERT_LT(v, P::q + P::q / 20);
    }
  }
}

// For transform-domain input h in range, nttinv returns n times the polynomial
// whose transform is h (no division by n).
TYPED_TEST(Transform, InverseGivesNTimesThePolynomial) {
  using P = TypeParam;
  std::mt19937_64 rng(P::n + 2);
  const coeffs h = random_coeffs<P>(rng, 0, ring_values<P>::nttinv_input_bound - 1);
  coeffs a = h;
  nttinv<P>(a.data(), zetainv<P>.data());
  const residues values = evaluate<P>(a.data());
  for (int i = 0; i < P::n; ++i) ASSERT_EQ(values[i], zq<P>::of(i128{h[i]} * P::n)) << i;
}

// A table whose last entry differs gives the same results; the copies are
// exactly n long on the heap, so a read past them shows under AddressSanitizer.
TYPED_TEST(Transform, LastTableEntryIsNeverRead) {
  using P = TypeParam;
  std::mt19937_64 rng(P::n + 3);
  for (int64_t last : {int64_t{0}, int64_t{12345}, P::q - 1}) {
    coeffs w(zeta<P>.begin(), zeta<P>.end());
    coeffs winv(zetainv<P>.begin(), zetainv<P>.end());
    w.back() = last;
    winv.back() = last;

    const coeffs f = random_small<P>(rng);
    coeffs a = f;
    ntt<P>(a.data(), w.data());
    EXPECT_EQ(a, forward<P>(f)) << "last zeta " << last;

    const coeffs h = random_coeffs<P>(rng, 0, P::q - 1);
    coeffs b = h, c = h;
    nttinv<P>(b.data(), winv.data());
    nttinv<P>(c.data(), zetainv<P>.data());
    EXPECT_EQ(b, c) << "last zetainv " << last;
  }
}

// With every x[i] = R n^-1 mod q the factors n R^-1 of poly_mul cancel, so the
// product gives the other factor back (congruent, not reduced).
TYPED_TEST(PolyOps, ScaledOneGivesTheOtherFactor) {
  using P = TypeParam;
  using Z = zq<P>;
  const int64_t scaled_one = ring_values<P>::scaled_one;
  ASSERT_EQ(uint64_t(scaled_one), Z::mul(Z::r_mod_q(), Z::inv(P::n)));

  ntt_poly<P> x;
  for (auto &v : x.c) v = scaled_one;
  poly<P> f{};
  ntt_poly<P> f_hat;
  poly<P> result;

  f[0] = 1;
  poly_ntt(f_hat, f);
  poly_mul(result, x, f_hat);
  EXPECT_EQ(result[0], P::q + 1);
  for (int i = 1; i < P::n; ++i) ASSERT_EQ(result[i], P::q) << i;

  std::mt19937_64 rng(P::n + 4);
  const coeffs g = random_small<P>(rng);
  std::copy(g.begin(), g.end(), f.c);
  poly_ntt(f_hat, f);
  poly_mul(result, x, f_hat);
  EXPECT_EQ(residues_of<P>(result.c), residues_of<P>(g.data()));
}

// poly_mul(x, poly_ntt(f)) against the schoolbook product g * f, where x is the
// transform of a uniform g scaled by R n^-1 as poly_uniform scales its output,
// and partly reduced as poly_uniform leaves it.
TYPED_TEST(PolyOps, MatchesSchoolbookProduct) {
  using P = TypeParam;
  using Z = zq<P>;
  const uint64_t scale = uint64_t(ring_values<P>::scaled_one);
  std::mt19937_64 rng(P::n + 5);
  for (int round = 0; round < 2; ++round) {
    const coeffs g = random_coeffs<P>(rng, 0, P::q - 1);
    const coeffs f = random_small<P>(rng);
    const residues g_hat = evaluate<P>(g.data());
    ntt_poly<P> x;
    for (int i = 0; i < P::n; ++i) {
      x[i] = int64_t(Z::mul(g_hat[i], scale));
      if (x[i] < P::q / 10) x[i] += P::q;
    }
    poly<P> fp;
    std::copy(f.begin(), f.end(), fp.c);
    ntt_poly<P> f_hat;
    poly_ntt(f_hat, fp);
    poly<P> result;
    poly_mul(result, x, f_hat);

    EXPECT_EQ(residues_of<P>(result.c), schoolbook<P>(g.data(), f.data())) << "round " << round;
    if constexpr (std::is_same_v<P, P3>) {
      for (int64_t v : result.c) {
        ASSERT_GE(v, 0);
        ASSERT_LT(v, P::q + 3 * P::q / 100);
      }
    }
  }
}

// The result may be the same array as an operand, as the scheme uses them.
TYPED_TEST(PolyOps, ResultMayBeAnOperand) {
  using P = TypeParam;
  std::mt19937_64 rng(P::n + 6);
  const coeffs f = random_small<P>(rng);
  const coeffs f_hat = forward<P>(f);
  const coeffs x = random_coeffs<P>(rng, 0, P::q - 1);

  coeffs a = f;
  poly_ntt<P>(a.data(), a.data());
  EXPECT_EQ(a, f_hat) << "poly_ntt";

  coeffs separate(P::n);
  poly_mul<P>(separate.data(), x.data(), f_hat.data());
  a = x;
  poly_mul<P>(a.data(), a.data(), f_hat.data());
  EXPECT_EQ(a, separate) << "poly_mul, result = x";
  a = f_hat;
  poly_mul<P>(a.data(), x.data(), a.data());
  EXPECT_EQ(a, separate) << "poly_mul, result = y";

  using elementwise = void (*)(int64_t *, const int64_t *, const int64_t *);
  for (elementwise op : {elementwise(&poly_add<P>), elementwise(&poly_sub<P>), elementwise(&poly_pointwise<P>)}) {
    op(separate.data(), x.data(), f_hat.data());
    a = x;
    op(a.data(), a.data(), f_hat.data());
    EXPECT_EQ(a, separate);
    a = f_hat;
    op(a.data(), x.data(), a.data());
    EXPECT_EQ(a, separate);
  }
}

// poly_add never reduces; poly_sub returns barr_reduce of the difference, whose
// representative later steps see.
TYPED_TEST(PolyOps, AddAndSubRepresentatives) {
  using P = TypeParam;
  const int64_t q = P::q;
  struct row {
    int64_t x, y, sum, difference;
  };
  const std::vector<row> rows = {
      {2 * q - 1, 2 * q - 1, 4 * q - 2, 0},
      {2 * q - 1, 2 * q - 2, 4 * q - 3, 1},
      {123456, 123456, 246912, 0},
      {0, 1, 1, q - 1},
      {q, 0, q, q},
      {2 * q + 7, q + 7, 3 * q + 14, q},
      {-5, 3, -2, q - 8},
  };
  // Both typed forms: normal and transform-domain polynomials.
  auto check = [&](auto kind) {
    using T = typename decltype(kind)::type;
    T x, y, s, d;
    for (int i = 0; i < P::n; ++i) {
      x[i] = rows[i % rows.size()].x;
      y[i] = rows[i % rows.size()].y;
    }
    poly_add(s, x, y);
    poly_sub(d, x, y);
    for (int i = 0; i < P::n; ++i) {
      const row &r = rows[i % rows.size()];
      ASSERT_EQ(s[i], r.sum) << "x=" << r.x << " y=" << r.y;
      ASSERT_EQ(d[i], r.difference) << "x=" << r.x << " y=" << r.y;
    }
  };
  check(std::type_identity<poly<P>>{});
  check(std::type_identity<ntt_poly<P>>{});
}

// Exactly reduce(x[i] y[i]) coefficient by coefficient: congruent to x y R^-1, in
// [0, 2q) for operands in the ranges poly_uniform and poly_ntt produce.
TYPED_TEST(PolyOps, PointwiseIsMontgomeryProduct) {
  using P = TypeParam;
  using Z = zq<P>;
  std::mt19937_64 rng(P::n + 7);
  const coeffs x = random_coeffs<P>(rng, 0, P::q + P::q / 10);
  const coeffs y = random_coeffs<P>(rng, 0, P::q - 1);
  coeffs r(P::n);
  poly_pointwise<P>(r.data(), x.data(), y.data());
  for (int i = 0; i < P::n; ++i) {
    ASSERT_EQ(r[i], reduce<P>(x[i] * y[i])) << i;
    ASSERT_EQ(Z::mul(Z::of(r[i]), Z::r_mod_q()), Z::mul(Z::of(x[i]), Z::of(y[i]))) << i;
    ASSERT_GE(r[i], 0) << i;
    ASSERT_LT(r[i], 2 * P::q) << i;
  }
}

}  // namespace
}  // namespace vorlan::test
