/*
 * Formats one byte-string field in memory, so the whole line goes out in a single fwrite.
 */
#include "programs/kat_write.h"

#include <string>

namespace vorlan {

void put_hex_field(FILE *out, const char *name, const uint8_t *data, uint64_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string line(name);
  line += " = ";
  line.reserve(line.size() + 2 * n + 1);
  for (uint64_t i = 0; i < n; i++) {
    line += digits[data[i] >> 4];
    line += digits[data[i] & 15];
  }
  line += '\n';
  // A failed write is not reported here; kat_write_record finds it through ferror(out).
  fwrite(line.data(), 1, line.size(), out);
}

}  // namespace vorlan
