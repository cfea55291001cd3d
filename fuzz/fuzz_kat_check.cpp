// Fuzz target for the known-answer checker (Vorlan-p-I): the input is a whole
// response file. The checker must end with one of its documented results.
// Records whose mlen asks for more than 64 KiB are skipped: the checker
// allocates and clears four buffers of that size by design, which is no fault
// but more memory than a fuzzing run may take.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/kat_check.h"

namespace {

bool asks_too_much(const uint8_t *data, size_t size) {
  static const char marker[] = "mlen = ";
  const size_t len = sizeof marker - 1;
  for (size_t i = 0; i + len <= size; ++i) {
    if (std::memcmp(data + i, marker, len) != 0) continue;
    size_t j = i + len;
    while (j < size && std::isspace(data[j])) ++j;
    if (j < size && (data[j] == '+' || data[j] == '-')) ++j;
    unsigned long long value = 0;
    for (; j < size && std::isdigit(data[j]); ++j) {
      value = value * 10 + (data[j] - '0');
      if (value > 65536) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (asks_too_much(data, size)) return 0;
  static const std::string path = "/tmp/vorlan-fuzz-kat-" + std::to_string(getpid()) + ".rsp";
  static FILE *out = std::fopen("/dev/null", "w");
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || out == nullptr) std::abort();
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) std::abort();
  const int r = vorlan::kat_check<vorlan::P1>(path.c_str(), out);
  if (r != vorlan::kat_passed && r != vorlan::kat_cannot_open && r != vorlan::kat_differs &&
      r != vorlan::kat_unreadable && r != vorlan::kat_scheme_failed)
    std::abort();
  return 0;
}
