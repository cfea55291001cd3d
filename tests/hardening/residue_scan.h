// Searching memory for secrets in every form the code may hold them in: byte
// strings as they are; coefficient sequences as runs of consecutive values
// stored as 8-, 16-, 32- or 64-bit two's complement, as given and negated.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlan::hardening {

struct residue_finding {
  std::string name;  // the secret, its width and sign
  uint64_t offset;   // of the first matching byte in the scanned memory
  int run;           // consecutive elements that match
};

class secret_index {
 public:
  static constexpr unsigned all_widths = 1 | 2 | 4 | 8;

  // values[0 .. n), sought as runs of at least min_run consecutive values in
  // each width of the mask (bit w for w-byte elements), and their negations.
  void add_values(const std::string &name, const std::vector<int64_t> &values, int min_run = 32,
                  unsigned widths = all_widths);
  // bytes sought as runs of at least min_run consecutive bytes.
  void add_bytes(const std::string &name, const std::vector<uint8_t> &bytes, int min_run);

  // Every run found in mem[0 .. size), one entry per run.
  std::vector<residue_finding> scan(const uint8_t *mem, uint64_t size) const;

  size_t sequences() const { return encoded_.size(); }

 private:
  struct encoded {
    std::string name;
    int width;
    int min_run;
    std::vector<uint8_t> bytes;  // count * width bytes, little-endian
    int count() const { return static_cast<int>(bytes.size()) / width; }
  };
  void add_encoded(encoded e);

  std::vector<encoded> encoded_;
  // Per width: the low bytes of 8 consecutive elements -> (sequence, first element).
  std::unordered_multimap<uint64_t, std::pair<int, int>> keys_[9];
};

}  // namespace vorlan::hardening
