// The public C header as people and editors read it: every call of each set
// is declared in full, and the two sets' declarations say the same but for
// their prefix and sizes, so a call added to one set cannot be missing from
// the other.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string header_text() {
  std::ifstream in(VORLAN_SOURCE_DIR "/include/vorlan/vorlan.h");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The declarations from a set's heading to the next heading (or the end of
// the declarations).
std::string block(const std::string &text, const std::string &heading, const std::string &end) {
  const size_t from = text.find(heading);
  const size_t to = text.find(end, from + heading.size());
  if (from == std::string::npos || to == std::string::npos) return {};
  return text.substr(from + heading.size(), to - from - heading.size());
}

std::string as_p3(std::string s) {
  s = std::regex_replace(s, std::regex("vorlan_p1_"), "vorlan_p3_");
  s = std::regex_replace(s, std::regex("VORLAN_P1_"), "VORLAN_P3_");
  // Continuation lines are aligned after the name, which is as long in both.
  return s;
}

TEST(Header, BothSetsDeclareTheSameCallsInFull) {
  const std::string text = header_text();
  ASSERT_FALSE(text.empty());
  const std::string p1 = block(text, "/* ---- Vorlan-p-I (prefix vorlan_p1_) ---- */", "/* ---- Vorlan-p-III");
  const std::string p3 = block(text, "/* ---- Vorlan-p-III (prefix vorlan_p3_) ---- */", "#ifdef __cplusplus");
  ASSERT_NE(p1.find("vorlan_p1_keypair("), std::string::npos);
  EXPECT_EQ(p1.find("vorlan_p3_"), std::string::npos);
  EXPECT_EQ(as_p3(p1), p3);
  // No declaration made by a macro: grep must find each name where it is declared.
  EXPECT_EQ(text.find("##"), std::string::npos);
}

}  // namespace
