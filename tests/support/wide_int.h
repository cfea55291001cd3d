// Signed 128-bit integers for the tests' exact products, quotients and
// residues. 32-bit targets have no __int128, so wide_int does the few
// operations the tests use on two 64-bit words (two's complement), and i128
// is the compiler's type where there is one and wide_int elsewhere.
// wide_int is checked against __int128 where both exist (test_wide_int).
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>

namespace vorlan::test {

class wide_int {
 public:
  constexpr wide_int() = default;
  // Implicit, like a built-in integer's promotion.
  template <std::integral T>
  constexpr wide_int(T v)  // NOLINT(google-explicit-constructor)
      : lo_(static_cast<uint64_t>(v)), hi_(std::is_signed_v<T> && v < 0 ? ~uint64_t{0} : 0) {}
  static constexpr wide_int from_words(uint64_t hi, uint64_t lo) {
    wide_int w;
    w.hi_ = hi;
    w.lo_ = lo;
    return w;
  }

  // The low word, as a cast of a built-in integer would give it.
  template <std::integral T>
  explicit constexpr operator T() const {
    return static_cast<T>(lo_);
  }
  constexpr uint64_t high_word() const { return hi_; }
  constexpr uint64_t low_word() const { return lo_; }
  constexpr bool negative() const { return (hi_ >> 63) != 0; }

  friend constexpr wide_int operator+(wide_int a, wide_int b) {
    const uint64_t lo = a.lo_ + b.lo_;
    return from_words(a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo);
  }
  friend constexpr wide_int operator-(wide_int a) { return wide_int(0) - a; }
  friend constexpr wide_int operator-(wide_int a, wide_int b) {
    return from_words(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
  }
  // The low 128 bits of the product, the same for signed and unsigned.
  friend constexpr wide_int operator*(wide_int a, wide_int b) {
    const wide_int low = mul_64x64(a.lo_, b.lo_);
    return from_words(low.hi_ + a.lo_ * b.hi_ + a.hi_ * b.lo_, low.lo_);
  }
  // Truncates towards zero; the remainder takes the dividend's sign (as C).
  friend constexpr wide_int operator/(wide_int a, wide_int b) {
    wide_int q, r;
    divmod_magnitudes(magnitude(a), magnitude(b), q, r);
    return a.negative() != b.negative() ? -q : q;
  }
  friend constexpr wide_int operator%(wide_int a, wide_int b) {
    wide_int q, r;
    divmod_magnitudes(magnitude(a), magnitude(b), q, r);
    return a.negative() ? -r : r;
  }
  // Shifts by 0 .. 127.
  friend constexpr wide_int operator<<(wide_int a, int s) {
    if (s == 0) return a;
    if (s >= 64) return from_words(a.lo_ << (s - 64), 0);
    return from_words((a.hi_ << s) | (a.lo_ >> (64 - s)), a.lo_ << s);
  }
  friend constexpr wide_int operator>>(wide_int a, int s) {  // arithmetic
    if (s == 0) return a;
    const uint64_t fill = a.negative() ? ~uint64_t{0} : 0;
    if (s >= 64) return from_words(fill, static_cast<uint64_t>(static_cast<int64_t>(a.hi_) >> (s - 64)));
    return from_words(static_cast<uint64_t>(static_cast<int64_t>(a.hi_) >> s), (a.lo_ >> s) | (a.hi_ << (64 - s)));
  }
  constexpr wide_int &operator+=(wide_int b) { return *this = *this + b; }
  constexpr wide_int &operator-=(wide_int b) { return *this = *this - b; }
  constexpr wide_int &operator++() { return *this += 1; }
  constexpr wide_int &operator--() { return *this -= 1; }

  friend constexpr bool operator==(wide_int a, wide_int b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
  friend constexpr std::strong_ordering operator<=>(wide_int a, wide_int b) {
    if (a.hi_ != b.hi_) return static_cast<int64_t>(a.hi_) <=> static_cast<int64_t>(b.hi_);
    return a.lo_ <=> b.lo_;
  }

  friend std::ostream &operator<<(std::ostream &os, wide_int a) {
    std::string digits;
    wide_int m = magnitude(a);
    do {
      wide_int q, r;
      divmod_magnitudes(m, 10, q, r);
      digits.insert(digits.begin(), static_cast<char>('0' + r.lo_));
      m = q;
    } while (m != 0);
    return os << (a.negative() ? "-" : "") << digits;
  }

 private:
  static constexpr wide_int mul_64x64(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return from_words(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffffu));
  }
  // |a| as an unsigned value (-2^127 maps to 2^127, read unsigned).
  static constexpr wide_int magnitude(wide_int a) { return a.negative() ? -a : a; }
  static constexpr bool unsigned_less(wide_int a, wide_int b) { return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_; }
  // Unsigned long division, one bit at a time; d != 0.
  static constexpr void divmod_magnitudes(wide_int n, wide_int d, wide_int &quotient, wide_int &remainder) {
    quotient = 0;
    remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
      remainder = remainder << 1;
      remainder.lo_ |= (bit >= 64 ? n.hi_ >> (bit - 64) : n.lo_ >> bit) & 1;
      if (!unsigned_less(remainder, d)) {
        remainder = remainder - d;
        if (bit >= 64)
          quotient.hi_ |= uint64_t{1} << (bit - 64);
        else
          quotient.lo_ |= uint64_t{1} << bit;
      }
    }
  }

  uint64_t lo_ = 0;
  uint64_t hi_ = 0;
};

// VORLAN_TEST_WIDE_INT takes wide_int even where __int128 exists, so that the
// tests of 32-bit targets also run on the build machine.
#if defined(__SIZEOF_INT128__) && !defined(VORLAN_TEST_WIDE_INT)
__extension__ typedef __int128 i128;
#else
using i128 = wide_int;
#endif

}  // namespace vorlan::test
