// Fuzz target for the response-file reader: the input's first two bytes give
// a field length (0 .. 4095), the rest is the stream. ReadHex fills a heap
// buffer of exactly that length, so a write past it is seen; FindMarker runs
// with markers of every kind (empty, short, longer than the search limit).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "programs/kat_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const int length = (data[0] | data[1] << 8) & 4095;
  FILE *f = fmemopen(const_cast<uint8_t *>(data + 2), size - 2, "rb");
  if (f == nullptr) return 0;
  std::vector<uint8_t> field(static_cast<size_t>(length));
  static const char long_marker[] = "sm = 0123456789012345678901234567890123456789012345678901234567890123";
  const char *markers[] = {"count = ", "", "=", "msg = ", long_marker};
  for (const char *marker : markers) {
    const int read = vorlan::ReadHex(f, field.data(), length, marker);
    if (read != 0 && read != 1) std::abort();
    const int found = vorlan::FindMarker(f, marker);
    if (found != 0 && found != 1) std::abort();
  }
  std::fclose(f);
  return 0;
}
