// Reading a known-answer response file as a raw character stream: no line
// structure is assumed, each field is found by searching for its marker text
// (for instance "pk = ") from wherever the previous field ended.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vorlan {

// Only this many characters of a marker take part in the search.
inline constexpr int kat_marker_max = 49;

// Moves infile to just past the next occurrence of marker (its first
// kat_marker_max characters). Returns 1 when found, 0 when the stream ended
// first. An empty marker is found at once without reading.
int FindMarker(FILE *infile, const char *marker);

// Clears A[0 .. Length-1], finds marker, then reads the hexadecimal field after
// it into A as one big-endian number, right-aligned: A gets the last 2*Length
// digits, fewer digits leave leading zeros. Blanks before the first digit are
// skipped, a newline there ends the field empty; after a digit any other
// character ends it (and is consumed). Returns 1, or 0 when the stream ended
// before the marker. Length 0 (or less) reads nothing and returns 1.
int ReadHex(FILE *infile, uint8_t *A, int Length, const char *marker);

}  // namespace vorlan
