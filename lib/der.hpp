// The few pieces of DER (X.690) the key formats need: an OID's content bytes
// computed from its dotted form at compile time, a strict reader of one
// tag-length-value at a time, and a writer into a buffer of known size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlan::lib::der {

inline constexpr uint8_t tag_integer = 0x02;
inline constexpr uint8_t tag_bit_string = 0x03;
inline constexpr uint8_t tag_octet_string = 0x04;
inline constexpr uint8_t tag_oid = 0x06;
inline constexpr uint8_t tag_sequence = 0x30;
inline constexpr uint8_t tag_context_0 = 0xa0;  // [0] constructed: PKCS#8 attributes

// Content bytes of an OID (without tag and length), at most 64 of them.
struct oid_bytes {
  std::array<uint8_t, 64> bytes{};
  size_t size = 0;
  constexpr std::span<const uint8_t> view() const { return {bytes.data(), size}; }
};

namespace detail {

// Appends one arc, given as decimal digits of any length, in base 128 with the
// continuation bit on every byte but the last. Long division of the decimal
// string by 128 gives the base-128 digits from the lowest up.
constexpr bool append_arc(oid_bytes &out, std::string_view decimal, unsigned add) {
  // The number, most significant digit first, after three zeros that leave
  // room for add (below 1000).
  std::array<uint8_t, 64> digits{};
  size_t n = 3;
  for (char c : decimal) {
    if (c < '0' || c > '9' || n == digits.size()) return false;
    digits[n++] = uint8_t(c - '0');
  }
  if (n == 3 || add >= 1000) return false;
  for (size_t i = n; add != 0 && i-- > 0;) {
    const unsigned v = digits[i] + add % 10;
    add = add / 10 + v / 10;
    digits[i] = uint8_t(v % 10);
  }
  std::array<uint8_t, 64> groups{};
  size_t g = 0;
  bool zero = false;
  while (!zero) {
    unsigned rem = 0;
    zero = true;
    for (size_t i = 0; i < n; ++i) {
      const unsigned cur = rem * 10 + digits[i];
      digits[i] = uint8_t(cur / 128);
      rem = cur % 128;
      if (digits[i] != 0) zero = false;
    }
    if (g == groups.size()) return false;
    groups[g++] = uint8_t(rem);
  }
  if (out.size + g > out.bytes.size()) return false;
  for (size_t i = g; i-- > 0;) out.bytes[out.size++] = uint8_t(groups[i] | (i ? 0x80 : 0));
  return true;
}

}  // namespace detail

// "2.25.N.1" to its content bytes; a malformed string gives size 0. The first
// two arcs become one subidentifier, 40 * first + second.
constexpr oid_bytes encode_oid(std::string_view dotted) {
  oid_bytes out;
  const size_t dot1 = dotted.find('.');
  if (dot1 != 1 || dotted[0] < '0' || dotted[0] > '2') return {};
  const unsigned first = unsigned(dotted[0] - '0');
  std::string_view rest = dotted.substr(2);
  bool second = true;
  while (true) {
    const size_t dot = rest.find('.');
    const std::string_view arc = rest.substr(0, dot);
    if (!detail::append_arc(out, arc, second ? 40 * first : 0)) return {};
    second = false;
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  return out;
}

// Bytes a length takes in DER: short form below 128, else 0x8k and k bytes.
constexpr size_t length_size(size_t len) {
  if (len < 0x80) return 1;
  size_t n = 1;
  for (; len != 0; len >>= 8) ++n;
  return n;
}

constexpr size_t tlv_size(size_t content) { return 1 + length_size(content) + content; }

// A strict DER reader over a byte span: definite, minimal lengths only.
class reader {
 public:
  constexpr explicit reader(std::span<const uint8_t> in) : rest_(in) {}

  // Reads one element with this tag; its content in `content`. False, and
  // nothing consumed, if the next element is not a well-formed `tag`.
  bool take(uint8_t tag, std::span<const uint8_t> &content);
  // True (and consumed) if the next element has this tag and reads well.
  bool take_if(uint8_t tag, std::span<const uint8_t> &content) {
    return !rest_.empty() && rest_[0] == tag && take(tag, content);
  }
  bool at_end() const { return rest_.empty(); }

 private:
  std::span<const uint8_t> rest_;
};

// Writes DER front to back into a buffer whose size the caller computed with
// tlv_size; overflow is a programming error and stops the writer.
class writer {
 public:
  explicit writer(std::span<uint8_t> out) : out_(out) {}
  void header(uint8_t tag, size_t content_len);
  void bytes(std::span<const uint8_t> b);
  void byte(uint8_t b) { bytes({&b, 1}); }
  bool ok() const { return ok_; }
  size_t written() const { return pos_; }

 private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace vorlan::lib::der
