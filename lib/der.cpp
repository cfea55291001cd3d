/*
 * Reads and writes DER one element at a time: the reader moves its span past each element it
 * accepts, and the writer passes every byte through one bounds check whose failure sticks.
 */
#include "lib/der.hpp"

namespace vorlan::lib::der {

bool reader::take(uint8_t tag, std::span<const uint8_t> &content) {
  if (rest_.size() < 2 || rest_[0] != tag) return false;
  size_t len = rest_[1];
  size_t header = 2;
  if (len >= 0x80) {
    // Long form: 1 to 4 length bytes, no leading zero, not below 128
    // (anything shorter has one encoding only, the short form).
    const size_t count = len & 0x7f;
    if (count == 0 || count > 4 || rest_.size() < 2 + count || rest_[2] == 0) return false;
    len = 0;
    // 82 01 00 gives count 2, len 0x0100 = 256 and header 4.
    for (size_t i = 0; i < count; ++i) len = (len << 8) | rest_[2 + i];
    if (len < 0x80) return false;
    header += count;
  }
  if (len > rest_.size() - header) return false;
  content = rest_.subspan(header, len);
  rest_ = rest_.subspan(header + len);
  return true;
}

void writer::header(uint8_t tag, size_t content_len) {
  byte(tag);
  const size_t n = length_size(content_len);
  if (n == 1) {
    byte(uint8_t(content_len));
    return;
  }
  byte(uint8_t(0x80 | (n - 1)));
  // Highest byte first: for 300, n is 3 and the bytes are 82 01 2c.
  for (size_t i = n - 1; i-- > 0;) byte(uint8_t(content_len >> (8 * i)));
}

void writer::bytes(std::span<const uint8_t> b) {
  // pos_ stays within out_.size(), so the subtraction cannot wrap.
  if (!ok_ || b.size() > out_.size() - pos_) {
    ok_ = false;
    return;
  }
  for (size_t i = 0; i < b.size(); ++i) out_[pos_ + i] = b[i];
  pos_ += b.size();
}

}  // namespace vorlan::lib::der
