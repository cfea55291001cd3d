#include "tests/hardening/residue_scan.h"

#include <bit>
#include <cstring>
#include <set>
#include <utility>

namespace vorlan::hardening {

namespace {

constexpr int key_elements = 8;

// The low bytes of elements at p, p + width, ..., p + 7 width, in the
// machine's byte order (the high bytes of small values are all alike).
uint64_t key_at(const uint8_t *p, int width) {
  const int low = std::endian::native == std::endian::little ? 0 : width - 1;
  uint64_t k = 0;
  for (int j = 0; j < key_elements; ++j) k |= uint64_t{p[j * width + low]} << (8 * j);
  return k;
}

// A key of eight equal bytes (zeros, the paint) is left out: memory is full of
// those, and a run long enough to count holds other keys too.
bool uniform(uint64_t k) { return k == (k & 0xFF) * 0x0101010101010101ull; }

}  // namespace

void secret_index::add_values(const std::string &name, const std::vector<int64_t> &values, int min_run,
                              unsigned widths) {
  for (int width : {1, 2, 4, 8}) {
    if ((widths & unsigned(width)) == 0) continue;
    for (bool negated : {false, true}) {
      encoded e{name + " as int" + std::to_string(8 * width) + (negated ? ", negated" : ""), width, min_run, {}};
      e.bytes.resize(values.size() * width);
      for (size_t i = 0; i < values.size(); ++i) {
        const uint64_t v = static_cast<uint64_t>(negated ? -values[i] : values[i]);
        // As the code stores it: the machine's byte order.
        for (int b = 0; b < width; ++b) {
          const int at = std::endian::native == std::endian::little ? b : width - 1 - b;
          e.bytes[i * width + at] = static_cast<uint8_t>(v >> (8 * b));
        }
      }
      add_encoded(std::move(e));
    }
  }
}

void secret_index::add_bytes(const std::string &name, const std::vector<uint8_t> &bytes, int min_run) {
  add_encoded(encoded{name, 1, min_run, bytes});
}

// Keys every `stride` elements: any run of min_run elements then holds one
// whole key (stride + key_elements - 1 <= min_run).
void secret_index::add_encoded(encoded e) {
  const int id = static_cast<int>(encoded_.size());
  const int stride = e.min_run - key_elements + 1 < key_elements ? e.min_run - key_elements + 1 : key_elements;
  for (int i = 0; i + key_elements <= e.count(); i += stride) {
    const uint64_t k = key_at(e.bytes.data() + i * e.width, e.width);
    if (!uniform(k)) keys_[e.width].emplace(k, std::make_pair(id, i));
  }
  encoded_.push_back(std::move(e));
}

std::vector<residue_finding> secret_index::scan(const uint8_t *mem, uint64_t size) const {
  std::vector<residue_finding> found;
  std::set<std::pair<int, uint64_t>> seen;  // (sequence, first byte of run): one entry per run
  for (int width : {1, 2, 4, 8}) {
    const auto &keys = keys_[width];
    if (keys.empty() || size < uint64_t(key_elements * width)) continue;
    for (uint64_t o = 0; o + key_elements * width <= size; ++o) {
      const uint64_t k = key_at(mem + o, width);
      if (uniform(k)) continue;
      const auto range = keys.equal_range(k);
      for (auto it = range.first; it != range.second; ++it) {
        const encoded &e = encoded_[it->second.first];
        const int i = it->second.second;
        const auto same = [&](int elem, uint64_t at) {
          return std::memcmp(mem + at, e.bytes.data() + elem * width, width) == 0;
        };
        int back = 0;  // matching elements before element i
        while (i - back > 0 && o >= uint64_t(back + 1) * width && same(i - back - 1, o - (back + 1) * width)) ++back;
        int ahead = 0;  // from element i on
        while (i + ahead < e.count() && o + (ahead + 1) * width <= size && same(i + ahead, o + ahead * width)) ++ahead;
        const int run = back + ahead;
        const uint64_t first = o - uint64_t(back) * width;
        if (run >= e.min_run && seen.emplace(it->second.first, first).second) {
          found.push_back({e.name, first, run});
        }
      }
    }
  }
  return found;
}

}  // namespace vorlan::hardening
