// The text formats of the tool (key and signature files) and the
// sealing of secret keys, without the scheme.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/keyfile.h"
#include "cli/checksums.h"
#include "cli/keyseal.h"
#include "cli/statement.h"
#include "cli/text.h"

namespace vorlan::cli {
namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string text_of(const SecretBytes &b) { return std::string(b.view()); }

// --- key and signature files ----------------------------------------------

struct FileCase {
  Kind kind;
  SetId set;
  bool encrypted;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << describe(c.kind, c.set, c.encrypted); }

// A file of each kind and set, made of a recognizable payload.
class KeyFileTest : public ::testing::TestWithParam<FileCase> {
 protected:
  Header header() const {
    Header h{GetParam().kind, GetParam().set, {}, GetParam().encrypted};
    h.id.bytes = {1, 2, 3, 4, 5, 6, 7, 0xfe};
    return h;
  }
  std::vector<uint8_t> payload(const Header &h) const {
    std::vector<uint8_t> p(payload_bytes(h));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 131 + 7);
    if (h.kind == Kind::secret_key && h.encrypted) {
      p[0] = seal_version;
      p[1] = 10;
      p[2] = 8;
      p[3] = 1;
    }
    return p;
  }
  std::string file_text(const std::optional<std::string> &comment = std::nullopt) {
    Header h = header();
    std::vector<uint8_t> p = payload(h);
    if (h.kind == Kind::public_key) h.id = key_id_of(p);
    return text_of(format_keyfile(h, p, comment));
  }
};

TEST_P(KeyFileTest, FormatThenParseGivesTheSame) {
  const std::string text = file_text("free text: with colons, and UTF-8 \xc3\xa9");
  Result<KeyFile> f = parse_keyfile(text);
  ASSERT_TRUE(f.ok()) << f.error().message;
  Header h = header();
  const std::vector<uint8_t> p = payload(h);
  if (h.kind == Kind::public_key) h.id = key_id_of(p);
  EXPECT_EQ(f->header.kind, h.kind);
  EXPECT_EQ(f->header.set, h.set);
  EXPECT_EQ(f->header.id, h.id);
  EXPECT_EQ(f->header.encrypted, h.encrypted);
  EXPECT_EQ(std::vector<uint8_t>(f->payload.data(), f->payload.data() + f->payload.size()), p);
  EXPECT_EQ(f->comment, "free text: with colons, and UTF-8 \xc3\xa9");
  EXPECT_TRUE(expect_kind(*f, h.kind, h.set).ok());

  // Every line but the comment is at most 64 characters.
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (!text.substr(at).starts_with("comment:") && at != 0) {
      EXPECT_LE(end - at, base64_line_chars);
    }
  EXPECT_EQ(at, text.size()) << "ends with a line end";
}

TEST_P(KeyFileTest, WrongKindOrSetSaysWhatItIsAndWhatWasExpected) {
  Result<KeyFile> f = parse_keyfile(file_text());
  ASSERT_TRUE(f.ok()) << f.error().message;
  const FileCase c = GetParam();
  const Kind other_kind = c.kind == Kind::signature ? Kind::public_key : Kind::signature;
  const SetId other_set = c.set == SetId::p1 ? SetId::p3 : SetId::p1;
  const std::string is = describe(c.kind, c.set, c.encrypted);
  Result<void> kind = expect_kind(*f, other_kind, std::nullopt);
  ASSERT_FALSE(kind.ok());
  EXPECT_EQ(kind.error().message, "this is " + is + ", expected " + describe(other_kind, std::nullopt));
  Result<void> set = expect_kind(*f, c.kind, other_set);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().message, "this is " + is + ", expected " + describe(c.kind, other_set));
}

TEST_P(KeyFileTest, TruncatedOrExtendedPayloadIsRefused) {
  const std::string text = file_text();
  const size_t last_line = text.rfind('\n', text.size() - 2) + 1;
  const std::string cut_line = text.substr(0, last_line);
  const std::string extra_line = text + "AAAA\n";
  const std::string cut_char = text.substr(0, text.size() - 2) + "\n";
  for (const std::string &changed : {cut_line, extra_line, cut_char}) {
    Result<KeyFile> f = parse_keyfile(changed);
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(f.error().message.starts_with("truncated") || f.error().message.starts_with("too long") ||
                f.error().message.starts_with("damaged"))
        << f.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KeyFileTest,
    ::testing::Values(FileCase{Kind::public_key, SetId::p1, false}, FileCase{Kind::public_key, SetId::p3, false},
                      FileCase{Kind::secret_key, SetId::p1, false}, FileCase{Kind::secret_key, SetId::p3, true},
                      FileCase{Kind::signature, SetId::p1, false}, FileCase{Kind::signature, SetId::p3, false}));

// Header lines that are not quite right, each with the start of its message.
TEST(KeyFileHeader, MalformedHeadersAreNamed) {
  const std::string id = " id 0102030405060708";
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty file"},
      {"\n\n  \r\n", "empty file"},
      {"-----BEGIN PRIVATE KEY-----", "not a vorlan key or signature file"},
      {"Vorlan signature Vorlan-p-I" + id, "not a vorlan key or signature file"},
      {"vorlan private key Vorlan-p-I" + id, "unknown kind"},
      {"vorlan public Vorlan-p-I" + id, "unknown kind"},
      {"vorlan signature p-I" + id, "unknown parameter set"},
      {"vorlan signature Vorlan-p-II" + id, "unknown parameter set"},
      {"vorlan signature Vorlan-p-I", "the header lacks a key id"},
      {"vorlan signature Vorlan-p-I id 01020304050607", "the header lacks a key id"},
      {"vorlan signature Vorlan-p-I id 010203040506070A", "the header lacks a key id"},
      {"vorlan secret key Vorlan-p-I" + id, "the header does not say whether"},
      {"vorlan secret key Vorlan-p-I" + id + " maybe", "the header does not say whether"},
      {"vorlan signature Vorlan-p-I" + id + " encrypted", "unexpected words"},
      {"vorlan signature Vorlan-p-I" + id + "\ncomment: a\nAAAA", "text after the comment line"},
      {"vorlan signature Vorlan-p-I" + id + "\ncomment: bell \x07", "the comment must be one line"},
  };
  for (const auto &[text, message] : cases) {
    Result<KeyFile> f = parse_keyfile(text);
    ASSERT_FALSE(f.ok()) << text;
    EXPECT_TRUE(f.error().message.starts_with(message)) << text << "\n" << f.error().message;
  }
}

TEST(KeyFileHeader, EncryptedKeyWithParametersOutOfBoundsIsRefused) {
  Header h{Kind::secret_key, SetId::p1, {}, true};
  std::vector<uint8_t> p(payload_bytes(h));
  p[0] = seal_version;
  const std::pair<std::array<uint8_t, 4>, std::string> cases[] = {
      {{2, 10, 8, 1}, "unknown encryption format version 2"},
      {{1, 9, 8, 1}, "scrypt parameters out of bounds"},
      {{1, 23, 1, 1}, "scrypt parameters out of bounds"},
      {{1, 20, 16, 1}, "scrypt parameters out of bounds"},  // 4 GiB
      {{1, 10, 0, 1}, "scrypt parameters out of bounds"},
      {{1, 10, 8, 0}, "scrypt parameters out of bounds"},
      {{1, 10, 8, 17}, "scrypt parameters out of bounds"},
  };
  for (const auto &[prefix, message] : cases) {
    std::copy(prefix.begin(), prefix.end(), p.begin());
    Result<KeyFile> f = parse_keyfile(text_of(format_keyfile(h, p, std::nullopt)));
    ASSERT_FALSE(f.ok()) << message;
    EXPECT_TRUE(f.error().message.starts_with(message)) << f.error().message;
  }
}

// Each limit on scrypt parameters at its edge: the last accepted value and
// the first refused one, the refusal naming the limit it broke.
TEST(ScryptLimits, EachLimitAtItsEdge) {
  struct Case {
    ScryptParams params;
    const char *refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {default_scrypt, nullptr},
      {{min_log2_n, 8, 1}, nullptr},
      {{min_log2_n - 1, 8, 1}, "log2 N must be 10 to 20"},
      {{max_log2_n, 8, 1}, nullptr},  // 1 GiB, the most keygen writes
      {{max_log2_n + 1, 1, 1}, "log2 N must be 10 to 20"},
      {{10, 0, 1}, "r must be 1 to 32"},
      {{10, max_r, 1}, nullptr},
      {{10, max_r + 1, 1}, "r must be 1 to 32"},
      {{10, 8, 0}, "p must be 1 to 16"},
      {{10, 8, max_p}, nullptr},
      {{10, 8, max_p + 1}, "p must be 1 to 16"},
      {{15, 1, 1}, nullptr},
      {{16, 1, 1}, "N must be below 2^(16 r)"},
      {{20, 9, 1}, "needs 1152 MiB, more than the limit of 1024 MiB"},
      {{17, 8, 16}, nullptr},  // work exactly 16 times the default's
      {{18, 8, 8}, nullptr},
      {{18, 8, 9}, "N r p is 18874368, more than the limit of 16777216 (16 times the default)"},
      {{20, 8, 3}, "N r p is 25165824, more than the limit"},
  };
  static_assert(max_scrypt_work == 16 * (uint64_t{1} << 20) && max_scrypt_memory == uint64_t{1} << 30);
  for (const Case &c : cases) {
    const ScryptParams &p = c.params;
    const std::string name = std::to_string(p.log2_n) + "/" + std::to_string(p.r) + "/" + std::to_string(p.p);
    Result<void> r = check_scrypt_params(p);
    if (!c.refusal) {
      EXPECT_TRUE(r.ok()) << name << ": " << r.error().message;
      continue;
    }
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.error().message.starts_with("scrypt parameters out of bounds (log2 N " + std::to_string(p.log2_n) +
                                              ", r " + std::to_string(p.r) + ", p " + std::to_string(p.p) +
                                              "): " + c.refusal))
        << r.error().message;
  }
}

TEST(KeyFileComment, LimitsOfAComment) {
  EXPECT_TRUE(check_comment("").ok());
  EXPECT_TRUE(check_comment(std::string(max_comment_bytes, 'x')).ok());
  EXPECT_FALSE(check_comment(std::string(max_comment_bytes + 1, 'x')).ok());
  for (const char *bad : {"a\nb", "a\rb", "tab\t", "del\x7f"}) EXPECT_FALSE(check_comment(bad).ok()) << bad;
}

// Where text stops: the last and first code points on either side of each
// refused range, and the malformed forms.
TEST(Text, EdgesOfWhatIsRefused) {
  struct Case {
    const char *bytes;
    bool ok;
  };
  const Case cases[] = {
      {"\x1f", false},
      {" ", true},
      {"~", true},
      {"\x7f", false},
      {"\xc2\x80", false},
      {"\xc2\x9f", false},
      {"\xc2\xa0", true},
      {"\xe2\x80\xa7", true},
      {"\xe2\x80\xa8", false},
      {"\xe2\x80\xa9", false},
      {"\xe2\x80\xaa", false},
      {"\xe2\x80\xae", false},
      {"\xe2\x80\xaf", true},
      {"\xe2\x81\xa5", true},
      {"\xe2\x81\xa6", false},
      {"\xe2\x81\xa9", false},
      {"\xe2\x81\xaa", true},
      {"\xed\x9f\xbf", true},
      {"\xed\xa0\x80", false},
      {"\xee\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\xf4\x90\x80\x80", false},
      {"\xc0\x80", false},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xe2\x80", false},
      {"\x80", false},
      {"\xf8\x88\x80\x80\x80", false},
  };
  for (const Case &c : cases) EXPECT_EQ(check_text(c.bytes, "x").ok(), c.ok) << to_hex(bytes_of(c.bytes));
}

TEST(Text, JsonStringsAreValidJson) {
  EXPECT_EQ(json_string("plain ü"), "\"plain ü\"");
  EXPECT_EQ(json_string("q\"b\\n\n\x01"), "\"q\\\"b\\\\n\\u000a\\u0001\"");
  EXPECT_EQ(json_string("bad \xff\xc0"), "\"bad \\udcff\\udcc0\"");
  EXPECT_EQ(json_string("\xe2\x80\xa8"), "\"\\u2028\"");
}

// Byte strings that are hard to show: every kind of byte check_text refuses,
// next to text that looks like an escape.
std::vector<std::string> awkward_texts() {
  std::vector<std::string> texts = {
      "plain ü",
      "a\\b",
      "\\x41",
      "\\\\n",
      "line\nSignature verified",
      "\t\r\x1b[2J",
      "\x7f\xc2\x85",
      "\xe2\x80\xae",
      "\xff\xfe",
      "\xed\xa0\x80",
      "\xc0\x80",
      std::string(1, '\0'),
      "\xe2\x80",
      "\xf4\x90\x80\x80",
      "U+DC80 as bytes \xed\xb2\x80",
  };
  uint32_t x = 12345;  // fixed random bytes
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (int j = 0; j < i % 13; ++j) {
      x = x * 1103515245 + 12345;
      t += static_cast<char>(x >> 24);
    }
    texts.push_back(t);
  }
  return texts;
}

// The inverse of escaped, as a reader of the output would write it.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    const char c = s.at(++i);
    if (c == 'x') {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
  }
  return out;
}

// The inverse of json_string: a JSON string's code points, each U+DC80 to
// U+DCFF back to its byte.
std::string json_bytes(std::string_view s) {
  EXPECT_TRUE(s.size() >= 2 && s.front() == '"' && s.back() == '"') << s;
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_GE(static_cast<uint8_t>(s[i]), 0x20) << "a raw control character in a JSON string";
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    const char c = s.at(++i);
    if (c != 'u') {
      out += c;
      continue;
    }
    const unsigned cp = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16));
    i += 4;
    if (cp >= 0xDC80 && cp <= 0xDCFF)
      out += static_cast<char>(cp & 0xFF);
    else if (cp < 0x80)
      out += static_cast<char>(cp);
    else if (cp < 0x800)
      out += static_cast<char>(0xC0 | cp >> 6), out += static_cast<char>(0x80 | (cp & 0x3F));
    else
      out += static_cast<char>(0xE0 | cp >> 12), out += static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
          out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// escaped: one line of text that passes check_text, the bytes recoverable, so
// no two texts show the same; printable text as it is.
TEST(Text, EscapedIsOneLineAndReversible) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ü €", "plain ü €"},
      {"a\\b", "a\\\\b"},
      {"\\x41", "\\\\x41"},
      {"n\nt\tr\r", "n\\nt\\tr\\r"},
      {std::string("\0\x01\x1b\x7f", 4), "\\x00\\x01\\x1b\\x7f"},
      {"\xc2\x85", "\\xc2\\x85"},                                      // U+0085, a C1 control
      {"\xe2\x80\xae\xe2\x81\xa6", "\\xe2\\x80\\xae\\xe2\\x81\\xa6"},  // bidirectional override, isolate
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},                             // line separator
      {"bad \xff\xc0\x80", "bad \\xff\\xc0\\x80"},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(escaped(in), out) << to_hex(bytes_of(in));
  for (const std::string &t : awkward_texts()) {
    const std::string e = escaped(t);
    EXPECT_TRUE(check_text(e, "x").ok()) << to_hex(bytes_of(t));
    EXPECT_EQ(unescape(e), t) << to_hex(bytes_of(t));
  }
}

// json_string: the bytes recoverable from the JSON text, invalid UTF-8
// included, so that two names never give the same string.
TEST(Text, JsonStringsGiveTheBytesBack) {
  for (const std::string &t : awkward_texts()) EXPECT_EQ(json_bytes(json_string(t)), t) << to_hex(bytes_of(t));
  EXPECT_NE(json_string("n\xff"), json_string("n\xfe"));
  EXPECT_NE(json_string("\xed\xb2\x80"), json_string("\x80")) << "CESU-8 of U+DC80 is three bytes, each escaped";
}

// The statement byte for byte, as the manual lays it out.
TEST(Statement, Layout) {
  FileDigest d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> s = make_statement(SetId::p3, d, "tc");
  std::string want("VORLAN-STATEMENT\0\x01\x0cVorlan-p-III\x08SHAKE256\x40", 41);
  want.append(reinterpret_cast<const char *>(d.data()), d.size());
  want.append("\0\x02tc", 4);
  EXPECT_EQ(std::string(s.begin(), s.end()), want);
  EXPECT_TRUE(looks_like_statement(s));
  EXPECT_FALSE(looks_like_statement(std::span(s).first(16)));
  EXPECT_EQ(make_statement(SetId::p1, d, "").size(), 19 + 10 + 1 + 8 + 1 + 64 + 2u);
  const std::string longest(max_comment_bytes, 'c');
  const std::vector<uint8_t> l = make_statement(SetId::p1, d, longest);
  EXPECT_EQ(l[l.size() - longest.size() - 2], max_comment_bytes >> 8);
  EXPECT_EQ(l[l.size() - longest.size() - 1], max_comment_bytes & 0xff);
}

// Names that reach outside the directory a list is checked in are refused
// unless allowed; text rules hold either way.
TEST(Checksums, NamesThatReachOutside) {
  struct Case {
    const char *name;
    bool inside, text;
  };
  const Case cases[] = {
      {"a", true, true},
      {"dir/a", true, true},
      {"./a", true, true},
      {"a/.", true, true},
      {"..a", true, true},
      {"a..", true, true},
      {".../a", true, true},
      {"a/..b/c", true, true},
      {"/etc/hostname", false, true},
      {"//a", false, true},
      {"/", false, true},
      {"..", false, true},
      {"../outside.txt", false, true},
      {"a/../b", false, true},
      {"a/..", false, true},
      {"a/../../b", false, true},
      {"./..", false, true},
      {"", false, false},
      {" a", false, false},
      {"a\nb", false, false},
      {"\xff", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(check_list_name(c.name, false).ok(), c.inside && c.text) << c.name;
    EXPECT_EQ(check_list_name(c.name, true).ok(), c.text) << c.name;
  }
  EXPECT_NE(check_list_name("../x", false).error().message.find("--allow-outside"), std::string::npos);
}

TEST(Checksums, ParseRefusesWhatItDidNotWrite) {
  const std::string hex(128, 'a');
  EXPECT_TRUE(parse_checksums("vorlan checksums SHAKE256\n" + hex + "  a b\n").ok());
  EXPECT_EQ(parse_checksums("vorlan checksums SHAKE256\n" + hex + "  a b\n")->at(0).name, "a b");
  for (const std::string &bad : std::vector<std::string>{
           "", "vorlan checksums SHA256\n", "vorlan checksums SHAKE256", "vorlan checksums SHAKE256\n" + hex + " a\n",
           "vorlan checksums SHAKE256\n" + hex.substr(1) + "  a\n",
           "vorlan checksums SHAKE256\n" + hex.substr(1) + "A  a\n", "vorlan checksums SHAKE256\n" + hex + "  \n",
           "vorlan checksums SHAKE256\n" + hex + "  a\x1b\n", "vorlan checksums SHAKE256\n" + hex + "  a"})
    EXPECT_FALSE(parse_checksums(bad).ok()) << bad;
}

// The lines of sha256sum and sha512sum: each form read into its name, hash
// and digest; anything else refuses the whole list.
TEST(Checksums, ParseReadsTheListsOfSha2Tools) {
  const std::string h32(64, 'a'), h64(128, 'b'), upper(64, 'C');
  std::string not_hex = h32;  // not "g" + h32.substr(1): GCC 12's -Wrestrict misreads it at -O2
  not_hex[0] = 'g';
  struct Case {
    std::string line;  // without its line end
    bool ok;
    std::string name;
    ListHash hash;
    size_t digest_bytes;
  };
  const Case cases[] = {
      {h32 + "  a b", true, "a b", ListHash::sha256, 32},
      {h32 + " *a", true, "a", ListHash::sha256, 32},
      {h64 + "  a", true, "a", ListHash::sha512, 64},
      {upper + "  a", true, "a", ListHash::sha256, 32},
      {"SHA256 (a) = " + h32, true, "a", ListHash::sha256, 32},
      {"SHA512 (a) = b) = " + h64, true, "a) = b", ListHash::sha512, 64},
      {"\\" + h32 + "  a\\\\b", true, "a\\b", ListHash::sha256, 32},
      {"\\SHA256 (a\\\\b) = " + h32, true, "a\\b", ListHash::sha256, 32},
      {h32 + "  *a", true, "*a", ListHash::sha256, 32},
      {h32 + " a", false, "", ListHash::sha256, 0},
      {h32 + "  ", false, "", ListHash::sha256, 0},
      {h32 + "   a", false, "", ListHash::sha256, 0},  // a name may not begin with a space
      {h32, false, "", ListHash::sha256, 0},
      {h32.substr(1) + "  a", false, "", ListHash::sha256, 0},
      {std::string(96, 'a') + "  a", false, "", ListHash::sha256, 0},  // SHA-384 is not read
      {not_hex + "  a", false, "", ListHash::sha256, 0},
      {"SHA256 (a) = " + h64, false, "", ListHash::sha256, 0},
      {"SHA512 (a) = " + h32, false, "", ListHash::sha256, 0},
      {"SHA1 (a) = " + std::string(40, 'a'), false, "", ListHash::sha256, 0},
      {"SHA256 (a)= " + h32, false, "", ListHash::sha256, 0},
      {"\\" + h32 + "  a\\qb", false, "", ListHash::sha256, 0},
      {"\\" + h32 + "  a\\", false, "", ListHash::sha256, 0},
      {"\\" + h32 + "  a\\nb", false, "", ListHash::sha256, 0},  // a line feed is no name's
      {h32 + "  a\x1b", false, "", ListHash::sha256, 0},
      {h32 + "  a\r", false, "", ListHash::sha256, 0},
      {"", false, "", ListHash::sha256, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Result<std::vector<ChecksumEntry>> e = parse_checksums(c.line + "\n");
    ASSERT_EQ(e.ok(), c.ok) << (e.ok() ? "" : e.error().message);
    if (!c.ok) {
      EXPECT_EQ(e.error().message,
                "not a checksum list (line 1): neither the tool's own nor one of sha256sum or "
                "sha512sum");
      // Also after a good line: the whole list goes.
      EXPECT_FALSE(parse_checksums(h32 + "  good\n" + c.line + "\n").ok());
      continue;
    }
    ASSERT_EQ(e->size(), 1u);
    EXPECT_EQ(e->at(0).name, c.name);
    EXPECT_EQ(e->at(0).hash, c.hash);
    EXPECT_EQ(e->at(0).digest.size(), c.digest_bytes);
    EXPECT_EQ(to_hex(e->at(0).digest), c.line.find("C") != std::string::npos ? std::string(64, 'c')
                                       : c.digest_bytes == 32                ? h32
                                                                             : h64);
    EXPECT_FALSE(is_vorlan_checksums(c.line + "\n")) << "sign replaces only its own lists";
  }
  EXPECT_FALSE(parse_checksums(h32 + "  a").ok()) << "no line end";
  EXPECT_TRUE(is_vorlan_checksums("vorlan checksums SHAKE256\n" + h64 + "  a\n"));
}

// --- sealing --------------------------------------------------------------------

class Sealing : public ::testing::Test {
 protected:
  static constexpr ScryptParams fast{10, 8, 1};
  const std::string header = "vorlan secret key Vorlan-p-I id 0102030405060708 encrypted";
  std::vector<uint8_t> key = std::vector<uint8_t>(100, 0x5a);
  std::vector<uint8_t> sealed = std::vector<uint8_t>(sealed_bytes(100));
  void SetUp() override { ASSERT_TRUE(seal_secret_key(key, "pass phrase", fast, header, sealed).ok()); }
};

TEST_F(Sealing, OpensWithThePassphraseOnly) {
  Result<SecretBytes> opened = unseal_secret_key(sealed, "pass phrase", header);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(std::vector<uint8_t>(opened->data(), opened->data() + opened->size()), key);
  Result<SecretBytes> wrong = unseal_secret_key(sealed, "pass phrasf", header);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().status, exit_rejected);
  EXPECT_EQ(wrong.error().message, "wrong passphrase");
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), key.begin(), key.begin() + 16), sealed.end())
      << "the key appears in the clear";
}

TEST_F(Sealing, TwoSealsOfOneKeyDiffer) {
  std::vector<uint8_t> again(sealed.size());
  ASSERT_TRUE(seal_secret_key(key, "pass phrase", fast, header, again).ok());
  EXPECT_NE(again, sealed) << "salt and nonce are fresh";
}

// Every byte of the sealed form, and the header, is covered by the check
// value or the tag.
TEST_F(Sealing, EveryAlterationIsNoticed) {
  // Each byte of prefix and tag, every seventh of the ciphertext.
  for (size_t i = 0; i < sealed.size(); i += i < seal_prefix_bytes || i + seal_tag_bytes >= sealed.size() ? 1 : 7) {
    std::vector<uint8_t> changed = sealed;
    changed[i] ^= 0x01;
    Result<SecretBytes> opened = unseal_secret_key(changed, "pass phrase", header);
    EXPECT_FALSE(opened.ok()) << "byte " << i;
  }
  Result<SecretBytes> other_header =
      unseal_secret_key(sealed, "pass phrase", "vorlan secret key Vorlan-p-I id 0102030405060709 encrypted");
  ASSERT_FALSE(other_header.ok());
  EXPECT_NE(other_header.error().message.find("altered"), std::string::npos);
}

// --- the command line ---------------------------------------------------------

TEST(Args, OptionsValuesAndPositionals) {
  const OptionRule rules[] = {{"output", 'o', true}, {"quiet", 'q', false}};
  const char *argv[] = {"-o", "out", "--quiet", "-", "--", "-q", "file"};
  Result<Args> a = Args::parse(std::span<char *const>(const_cast<char **>(argv), 7), rules);
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->get("output"), "out");
  EXPECT_TRUE(a->has("quiet"));
  EXPECT_EQ(a->positional(), (std::vector<std::string>{"-", "-q", "file"}));

  const std::pair<std::vector<const char *>, std::string> bad[] = {
      {{"-x"}, "unknown option -x"},
      {{"--output"}, "option --output needs a value"},
      {{"-o", "a", "--output=b"}, "option --output given twice"},
      {{"--quiet=yes"}, "option --quiet takes no value"},
  };
  for (const auto &[args, message] : bad) {
    Result<Args> r = Args::parse(std::span<char *const>(const_cast<char **>(args.data()), args.size()), rules);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error().message, message);
  }
}

}  // namespace
}  // namespace vorlan::cli
