// Reads a known-answer response file for the tests: lines "name = value", one
// record from each "count = " to the next. A single record can be read without
// decoding the others, since every record runs as a test process of its own.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scheme_util.h"

namespace vorlan::test {

struct kat_record {
  int count = -1;
  bytes seed;
  uint64_t mlen = 0;
  bytes msg;
  bytes pk, sk;
  uint64_t smlen = 0;
  bytes sm;
};

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Offsets of the "count = " lines in text, in file order.
inline std::vector<size_t> record_starts(const std::string &text) {
  std::vector<size_t> starts;
  for (size_t at = 0; (at = text.find("count = ", at)) != std::string::npos; at += 8)
    if (at == 0 || text[at - 1] == '\n') starts.push_back(at);
  return starts;
}

// The record in text[begin, end); throws on a malformed hex field, so a broken
// file fails loudly rather than as a mismatch.
inline kat_record parse_record(const std::string &text, size_t begin, size_t end) {
  kat_record r;
  std::istringstream lines(text.substr(begin, end - begin));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 3);
    auto hex = [&] {
      bytes b = from_hex(value);
      if (b.size() * 2 != value.size()) throw std::runtime_error("bad hex in field " + name);
      return b;
    };
    if (name == "count") r.count = std::stoi(value);
    if (name == "seed") r.seed = hex();
    if (name == "mlen") r.mlen = std::stoull(value);
    if (name == "msg") r.msg = hex();
    if (name == "pk") r.pk = hex();
    if (name == "sk") r.sk = hex();
    if (name == "smlen") r.smlen = std::stoull(value);
    if (name == "sm") r.sm = hex();
  }
  return r;
}

// Every record of the text, in file order.
inline std::vector<kat_record> parse_records(const std::string &text) {
  const std::vector<size_t> starts = record_starts(text);
  std::vector<kat_record> records;
  for (size_t i = 0; i < starts.size(); ++i)
    records.push_back(parse_record(text, starts[i], i + 1 < starts.size() ? starts[i + 1] : text.size()));
  return records;
}

// The index-th record of the text (counting from 0), decoding only that one.
inline kat_record parse_record_at(const std::string &text, size_t index) {
  const std::vector<size_t> starts = record_starts(text);
  if (index >= starts.size()) throw std::runtime_error("no record " + std::to_string(index));
  return parse_record(text, starts[index], index + 1 < starts.size() ? starts[index + 1] : text.size());
}

}  // namespace vorlan::test
