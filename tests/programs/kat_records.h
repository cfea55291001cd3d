// Response-file records as lists of named fields, for building crafted files
// from the shipped ones.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan::test {

struct kat_field {
  std::string name;
  std::string value;
};
using kat_record = std::vector<kat_field>;

// The first most records of a file in the shipped layout: "name = value"
// lines, each record starting at a count line.
inline std::vector<kat_record> parse_records(const std::string &text, size_t most) {
  std::vector<kat_record> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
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

// The record as text: "name = value" and eol per field, then eol.
inline std::string record_text(const kat_record &r, const std::string &eol = "\n") {
  std::string s;
  for (const kat_field &f : r) s += f.name + " = " + f.value + eol;
  return s + eol;
}

inline std::string &field(kat_record &r, const std::string &name) {
  for (kat_field &f : r)
    if (f.name == name) return f.value;
  throw std::runtime_error("no field " + name);
}

inline const std::string &field(const kat_record &r, const std::string &name) {
  return field(const_cast<kat_record &>(r), name);
}

inline kat_record with(kat_record r, const std::string &name, const std::string &value) {
  field(r, name) = value;
  return r;
}

inline kat_record without(kat_record r, const std::string &name) {
  std::erase_if(r, [&](const kat_field &f) { return f.name == name; });
  return r;
}

// The digits with the last one changed, so the last byte differs.
inline std::string last_digit_changed(std::string hex) {
  hex.back() = hex.back() == '0' ? '1' : '0';
  return hex;
}

// The record's text, the named field's last byte changed.
inline std::string with_last_digit_changed(const kat_record &r, const std::string &name) {
  return record_text(with(r, name, last_digit_changed(field(r, name))));
}

}  // namespace vorlan::test
