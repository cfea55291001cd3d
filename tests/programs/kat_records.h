// Crafted response files, built from the shipped ones' records as lists of
// named fields.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/kat_file.h"

namespace vorlan::test {

// The record as text: "name = value" and eol per field, then eol.
inline std::string record_text(const kat_fields &r, const std::string &eol = "\n") {
  std::string s;
  for (const kat_field &f : r) s += f.name + " = " + f.value + eol;
  return s + eol;
}

inline std::string &field(kat_fields &r, const std::string &name) {
  for (kat_field &f : r)
    if (f.name == name) return f.value;
  throw std::runtime_error("no field " + name);
}

inline const std::string &field(const kat_fields &r, const std::string &name) {
  return field(const_cast<kat_fields &>(r), name);
}

inline kat_fields with(kat_fields r, const std::string &name, const std::string &value) {
  field(r, name) = value;
  return r;
}

inline kat_fields without(kat_fields r, const std::string &name) {
  std::erase_if(r, [&](const kat_field &f) { return f.name == name; });
  return r;
}

// The digits with the last one changed, so the last byte differs.
inline std::string last_digit_changed(std::string hex) {
  hex.back() = hex.back() == '0' ? '1' : '0';
  return hex;
}

// The record's text, the named field's last byte changed.
inline std::string with_last_digit_changed(const kat_fields &r, const std::string &name) {
  return record_text(with(r, name, last_digit_changed(field(r, name))));
}

}  // namespace vorlan::test
