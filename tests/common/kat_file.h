// Known-answer response files for the tests: the shipped files' paths, their
// records as lists of "name = value" fields (for crafting files), and the
// same records decoded into bytes. A record runs from a "count = " line to
// the next.
#pragma once

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/bytes.h"

namespace vorlan::test {

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// KAT/PQCsignKAT_<set name>.rsp of the source tree.
inline std::string shipped_kat_path(const std::string &set_name) {
  return std::string(VORLAN_SOURCE_DIR) + "/KAT/PQCsignKAT_" + set_name + ".rsp";
}

struct kat_field {
  std::string name;
  std::string value;
};
using kat_fields = std::vector<kat_field>;

// The fields of the first `most` records of text, in file order; lines
// without " = " are passed over, a carriage return ending a line is dropped.
inline std::vector<kat_fields> parse_fields(const std::string &text, size_t most = std::numeric_limits<size_t>::max()) {
  std::vector<kat_fields> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    kat_field f{line.substr(0, eq), line.substr(eq + 3)};
    if (f.name == "count") {
      if (records.size() == most) break;
      records.emplace_back();
    }
    if (!records.empty()) records.back().push_back(f);
  }
  return records;
}

struct kat_record {
  int count = -1;
  bytes seed;
  uint64_t mlen = 0;
  bytes msg;
  bytes pk, sk;
  uint64_t smlen = 0;
  bytes sm;
};

// Throws on a malformed hex field, so a broken file fails loudly rather than
// as a mismatch.
inline kat_record decode(const kat_fields &fields) {
  kat_record r;
  for (const kat_field &f : fields) {
    auto hex = [&] {
      bytes b = from_hex(f.value);
      if (b.size() * 2 != f.value.size()) throw std::runtime_error("bad hex in field " + f.name);
      return b;
    };
    if (f.name == "count") r.count = std::stoi(f.value);
    if (f.name == "seed") r.seed = hex();
    if (f.name == "mlen") r.mlen = std::stoull(f.value);
    if (f.name == "msg") r.msg = hex();
    if (f.name == "pk") r.pk = hex();
    if (f.name == "sk") r.sk = hex();
    if (f.name == "smlen") r.smlen = std::stoull(f.value);
    if (f.name == "sm") r.sm = hex();
  }
  return r;
}

// Every record of the text, decoded, in file order.
inline std::vector<kat_record> parse_records(const std::string &text) {
  std::vector<kat_record> records;
  for (const kat_fields &f : parse_fields(text)) records.push_back(decode(f));
  return records;
}

// The index-th record of the text (counting from 0), decoding only that one,
// since every record runs as a test process of its own.
inline kat_record parse_record_at(const std::string &text, size_t index) {
  std::vector<size_t> starts;
  for (size_t at = 0; (at = text.find("count = ", at)) != std::string::npos; at += 8)
    if (at == 0 || text[at - 1] == '\n') starts.push_back(at);
  if (index >= starts.size()) throw std::runtime_error("no record " + std::to_string(index));
  const size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
  return decode(parse_fields(text.substr(starts[index], end - starts[index]), 1).at(0));
}

}  // namespace vorlan::test
