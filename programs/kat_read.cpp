#include "programs/kat_read.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vorlan {

namespace {

// 0 .. 15 for the hexadecimal digits of the default locale, -1 otherwise.
int hex_value(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Turns the 2*length nibbles of a (nibble 2i is the high half of a[i]) left by
// shift places, 0 <= shift < 2*length.
void rotate_nibbles_left(uint8_t *a, size_t length, size_t shift) {
  std::rotate(a, a + shift / 2, a + length);
  if (shift % 2 == 0) return;
  const uint8_t first = a[0];
  for (size_t i = 0; i + 1 < length; i++) {
    a[i] = static_cast<uint8_t>((a[i] << 4) | (a[i + 1] >> 4));
  }
  a[length - 1] = static_cast<uint8_t>((a[length - 1] << 4) | (first >> 4));
}

}  // namespace

int FindMarker(FILE *infile, const char *marker) {
  char window[kat_marker_max + 1];
  const size_t len = std::min(strlen(marker), static_cast<size_t>(kat_marker_max));
  if (len == 0) return 1;
  for (size_t i = 0; i < len; i++) {
    const int ch = fgetc(infile);
    if (ch == EOF) return 0;
    window[i] = static_cast<char>(ch);
  }
  window[len] = '\0';
  for (;;) {
    if (memcmp(window, marker, len) == 0) return 1;
    memmove(window, window + 1, len - 1);
    const int ch = fgetc(infile);
    if (ch == EOF) return 0;
    window[len - 1] = static_cast<char>(ch);
  }
}

// Shifting the whole buffer by one digit per digit read costs O(Length) a
// digit, so an outsized field would take hours. Instead the digits go round
// A as a ring of 2*Length nibbles and one rotation at the end puts the last
// 2*Length of them in place: the same bytes, in linear time.
int ReadHex(FILE *infile, uint8_t *A, int Length, const char *marker) {
  if (Length <= 0) return 1;
  const size_t length = static_cast<size_t>(Length);
  const size_t nibbles = 2 * length;
  memset(A, 0, length);
  if (FindMarker(infile, marker) == 0) return 0;

  size_t next = 0;  // ring place of the next digit: digits read so far, mod nibbles
  bool started = false;
  for (;;) {
    const int ch = fgetc(infile);
    if (ch == EOF) break;
    const int v = hex_value(ch);
    if (v < 0) {
      if (started || ch == '\n') break;
      continue;
    }
    uint8_t &byte = A[next / 2];
    byte = (next % 2 == 0) ? static_cast<uint8_t>((byte & 0x0F) | (v << 4)) : static_cast<uint8_t>((byte & 0xF0) | v);
    if (++next == nibbles) next = 0;
    started = true;
  }
  // The oldest digit kept sits at place next (or, with fewer digits than
  // places, the zeros after the last one do): it belongs at place 0.
  rotate_nibbles_left(A, length, next);
  return 1;
}

}  // namespace vorlan
