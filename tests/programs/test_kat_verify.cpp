// kat_verify run as a program on crafted response files: each file lies in
// KAT/ two levels above the working directory, and the test checks the whole
// standard output and the exit status. The crafted files start from the first
// records of the shipped Vorlan-p-I file; then both programs on the shipped
// files themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kat_records.h"
#include "program_run.h"
#include "programs/kat_check.h"
#include "programs/kat_ops.h"
#include "programs/kat_write.h"

namespace {

using namespace vorlan::test;

// run_dir() is a/b below the scratch directory, so two steps up reach the KAT directory that SetUp
// makes. The messages hold this path and are compared whole, so the spelling must be the program's
// own.
const std::string rsp_path = "../../KAT/PQCsignKAT_Vorlan-p-I.rsp";  // as the program names it
const std::string title = "# Vorlan-p-I\n\n";
const std::string passed = "Known Answer Tests PASSED. \n\n\n";

std::string unreadable(const std::string &field) {
  return "ERROR: unable to read '" + field + "' from <" + rsp_path + ">\n";
}
std::string differs(const std::string &field) { return "ERROR: " + field + " is different from <" + rsp_path + ">\n"; }

// A process hands back only the low eight bits of its status, so a program that ends with -1 is
// seen as 255, -2 as 254 and -3 as 253.
constexpr int exit_passed = 0;
constexpr int exit_cannot_open = 255;  // -1
constexpr int exit_differs = 254;      // -2
constexpr int exit_unreadable = 253;   // -3

struct inputs {
  kat_fields first;  // records 0 and 1 of the shipped file
  kat_fields second;
  kat_fields empty_message;  // a record with mlen 0, made by the writer
};

using nist_ops_p1 = vorlan::detail::nist_ops<vorlan::P1>;

// Makes the record by running the writer in process on a fixed seed and parsing its text back into
// fields, so that cases can alter it by field name like the shipped ones.
kat_fields make_empty_message_record() {
  uint8_t seed[vorlan::kat_seed_bytes];
  for (int i = 0; i < vorlan::kat_seed_bytes; i++) seed[i] = static_cast<uint8_t>(0xA0 + i);
  const uint8_t no_message[1] = {0};
  const run_result r =
      capture([&](FILE *out) { return vorlan::kat_write_record<nist_ops_p1>(out, 0, seed, no_message, 0); });
  if (r.status != vorlan::kat_write_ok) throw std::runtime_error("writing the mlen 0 record failed");
  return parse_fields(r.out, 1).at(0);
}

const inputs &shipped() {
  // The file is read and the empty-message record signed once, at the first call, and later cases
  // share the result. It is const, so a case must copy a record to change it; at() throws if the
  // file gave fewer than two.
  static const inputs in = [] {
    const std::vector<kat_fields> records = parse_fields(read_file(shipped_kat("Vorlan-p-I")), 2);
    return inputs{records.at(0), records.at(1), make_empty_message_record()};
  }();
  return in;
}

// Every field name with prefix in front, so each marker ends inside a word.
kat_fields prefixed(kat_fields r, const std::string &prefix) {
  // With "x", "pk = " becomes "xpk = ", which still contains the old marker, so a search that
  // ignores word boundaries finds it.
  for (kat_field &f : r) f.name = prefix + f.name;
  return r;
}

// The hex fields through a case change (the decimal fields have no letters).
kat_fields case_changed(kat_fields r, bool alternate) {
  for (kat_field &f : r) {
    for (size_t i = 0; i < f.value.size(); i++) {
      const unsigned char c = static_cast<unsigned char>(f.value[i]);
      // Without alternate every letter is lowered; with it, even positions are lowered and odd
      // ones raised, so "ABCD" becomes "aBcD". Digits pass through unchanged.
      f.value[i] = static_cast<char>(!alternate || i % 2 == 0 ? tolower(c) : toupper(c));
    }
  }
  return r;
}

// The record's text up to and including the named field, that field ended by
// last_eol instead of a newline.
std::string text_through(const kat_fields &r, const std::string &name, const std::string &last_eol = "\n") {
  std::string s;
  for (const kat_field &f : r) {
    s += f.name + " = " + f.value;
    if (f.name == name) return s + last_eol;
    s += "\n";
  }
  // Reached only when no field has that name: the whole record comes back, each field ended by a
  // newline, and last_eol is not used.
  return s;
}

std::string one_line(const kat_fields &r) {
  std::string s;
  for (const kat_field &f : r) s += f.name + " = " + f.value + " ";
  return s + "\n";
}

std::string split_in_half(const std::string &s, const std::string &between) {
  return s.substr(0, s.size() / 2) + between + s.substr(s.size() / 2);
}

// Blanks enough for the msg and sm digits of a record of the first's mlen (33).
std::string room_for_digits() { return std::string(vorlan::kat_digits_needed<vorlan::P1>(33), ' '); }

// Deterministic bytes of every value, with no "count = " among them.
std::string garbage(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char &c : s) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is taken, as the low bits of such a
    // generator repeat after short periods; from 12345 the first byte is 0xD3.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  // A chance marker would begin a record in the middle of the garbage and change the expected
  // result, so the case stops here instead of failing misleadingly.
  if (s.find("count = ") != std::string::npos) throw std::runtime_error("garbage holds a marker");
  return s;
}

struct verify_case {
  const char *name;
  // A plain function pointer, so each lambda must capture nothing. It is called when the test
  // runs, so registering the cases neither reads the shipped file nor signs.
  std::string (*file)(const inputs &);
  std::string out;
  int status;
};

void PrintTo(const verify_case &c, std::ostream *os) { *os << c.name; }

// GoogleTest makes a new fixture object for each case, so each has its own scratch tree, and a
// file from one case cannot reach another.
class KatVerifyFile : public testing::TestWithParam<verify_case> {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "KAT");
    fs::create_directories(run_dir());
  }
  fs::path run_dir() const { return dir_.path() / "a" / "b"; }
  run_result run_on(const std::string &content) {
    // Written in binary mode, so carriage returns, NUL bytes and a missing last newline reach the
    // program as the case made them.
    write_file(dir_.path() / "KAT" / "PQCsignKAT_Vorlan-p-I.rsp", content);
    return run_program(KAT_VERIFY_PROGRAM, run_dir());
  }

 private:
  scratch_dir dir_;
};

TEST_P(KatVerifyFile, ReportsAndExits) {
  const verify_case &c = GetParam();
  const run_result r = run_on(c.file(shipped()));
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
}

// The names become part of the test names, so they must be unique within each suite and hold only
// letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<verify_case> &info) { return info.param.name; }

// Files that must be accepted. A record begins at its count marker, so a file without one holds
// nothing to check and passes; the others vary layout, letter case, blanks and surplus digits
// around values that stay right.
INSTANTIATE_TEST_SUITE_P(
    Passing, KatVerifyFile,
    testing::Values(
        verify_case{"EmptyFile", [](const inputs &) { return std::string(); }, passed, exit_passed},
        verify_case{"NoCountMarker", [](const inputs &) { return title + "seed = 00\nmlen = 1\n"; }, passed,
                    exit_passed},
        verify_case{"FirstRecord", [](const inputs &in) { return title + record_text(in.first); }, passed, exit_passed},
        verify_case{"RecordNumbersNotLookedAt",
                    [](const inputs &in) {
                      // The second record comes first and both are numbered 7. Each still passes,
                      // so the result depends neither on the numbers nor on the records' order.
                      return record_text(with(in.second, "count", "7")) + record_text(with(in.first, "count", "7"));
                    },
                    passed, exit_passed},
        verify_case{"TextAfterLastRecord",
                    [](const inputs &in) { return record_text(in.first) + "seed = 00\nsm = 11\nend\n"; }, passed,
                    exit_passed},
        verify_case{"EmptyMessage", [](const inputs &in) { return record_text(in.empty_message); }, passed,
                    exit_passed},
        verify_case{"EmptyMessageDigitsPassedOver",
                    [](const inputs &in) { return record_text(with(in.empty_message, "msg", "ABCDEF")); }, passed,
                    exit_passed},
        verify_case{"MarkersInsideWords", [](const inputs &in) { return record_text(prefixed(in.first, "x")); }, passed,
                    exit_passed},
        verify_case{"FieldsOnOneLine", [](const inputs &in) { return one_line(in.first); }, passed, exit_passed},
        verify_case{"LowerCaseHex", [](const inputs &in) { return record_text(case_changed(in.first, false)); }, passed,
                    exit_passed},
        verify_case{"MixedCaseHex", [](const inputs &in) { return record_text(case_changed(in.first, true)); }, passed,
                    exit_passed},
        verify_case{"CarriageReturns", [](const inputs &in) { return record_text(in.first, "\r\n"); }, passed,
                    exit_passed},
        verify_case{"BlanksBeforeDigits",
                    [](const inputs &in) {
                      kat_fields r = in.first;
                      for (kat_field &f : r) f.value = " \t " + f.value;
                      return record_text(r);
                    },
                    passed, exit_passed},
        verify_case{"ExtraLeadingDigitsShiftedOut",
                    [](const inputs &in) {
                      // Digits are shifted in from the right, so only the last ones needed remain:
                      // the four added in front are pushed out, and the seed and key are those of
                      // the record.
                      kat_fields r = with(in.first, "seed", "FFFF" + field(in.first, "seed"));
                      return record_text(with(r, "pk", "0123" + field(r, "pk")));
                    },
                    passed, exit_passed},
        verify_case{"NoFinalNewline", [](const inputs &in) { return title + text_through(in.first, "sm", ""); }, passed,
                    exit_passed}),
    case_name);

// The expected field follows from the order of the work: seed, mlen and msg are read, keys are
// made, pk and sk are read and then compared, and last comes the signed message, sm. A wrong seed
// therefore shows up as a differing pk, and a wrong msg, which leaves the keys alone, as a
// differing sm.
INSTANTIATE_TEST_SUITE_P(
    Failing, KatVerifyFile,
    testing::Values(
        verify_case{"CutAfterCount", [](const inputs &) { return title + "count = "; }, unreadable("seed"),
                    exit_unreadable},
        verify_case{"SecondRecordCutAfterCount", [](const inputs &in) { return record_text(in.first) + "count = 1\n"; },
                    unreadable("seed"), exit_unreadable},
        verify_case{"MissingMlen", [](const inputs &in) { return text_through(in.first, "seed"); }, unreadable("mlen"),
                    exit_unreadable},
        // Blanks as long as the digits a record of mlen 33 needs, so that the
        // msg marker, not the file's length, is what is missing.
        verify_case{"MissingMsg", [](const inputs &in) { return text_through(in.first, "mlen") + room_for_digits(); },
                    unreadable("msg"), exit_unreadable},
        verify_case{"MissingPk", [](const inputs &in) { return record_text(without(in.first, "pk")); },
                    unreadable("pk"), exit_unreadable},
        verify_case{"MissingSk", [](const inputs &in) { return record_text(without(in.first, "sk")); },
                    unreadable("sk"), exit_unreadable},
        verify_case{"MissingSm", [](const inputs &in) { return record_text(without(in.first, "sm")); },
                    unreadable("sm"), exit_unreadable},
        // The public key runs into the end of the file: it reads short, and
        // the secret key's marker is missing before anything is compared.
        verify_case{"CutInsidePk",
                    [](const inputs &in) {
                      // No line end follows the key, so the 100 characters cut off are all hex
                      // digits, the last 50 bytes of pk.
                      const std::string s = text_through(in.first, "pk", "");
                      return s.substr(0, s.size() - 100);
                    },
                    unreadable("sk"), exit_unreadable},
        verify_case{"PkLastByte", [](const inputs &in) { return with_last_digit_changed(in.first, "pk"); },
                    differs("pk"), exit_differs},
        verify_case{"SkLastByte", [](const inputs &in) { return with_last_digit_changed(in.first, "sk"); },
                    differs("sk"), exit_differs},
        verify_case{"PkOneDigitShort",
                    [](const inputs &in) {
                      const std::string &pk = field(in.first, "pk");
                      return record_text(with(in.first, "pk", pk.substr(0, pk.size() - 1)));
                    },
                    differs("pk"), exit_differs},
        verify_case{"PkDigitsBrokenByBlank",
                    [](const inputs &in) {
                      // Blanks before the digits are passed over, but one among them ends the
                      // value, so only the first half is read.
                      return record_text(with(in.first, "pk", split_in_half(field(in.first, "pk"), " ")));
                    },
                    differs("pk"), exit_differs},
        verify_case{"SeedLastByte", [](const inputs &in) { return with_last_digit_changed(in.first, "seed"); },
                    differs("pk"), exit_differs},
        verify_case{"SeedOnNextLine",
                    [](const inputs &in) {
                      // A newline, unlike the blanks and tabs of BlanksBeforeDigits, ends the
                      // field even before its first digit. The seed is then not the record's, and
                      // the keys made from it differ.
                      return record_text(with(in.first, "seed", "\n" + field(in.first, "seed")));
                    },
                    differs("pk"), exit_differs},
        verify_case{"MsgLastByte", [](const inputs &in) { return with_last_digit_changed(in.first, "msg"); },
                    differs("sm"), exit_differs},
        verify_case{"SmFirstByte",
                    [](const inputs &in) {
                      std::string sm = field(in.first, "sm");
                      // Changes the high digit of the first byte to one it cannot already be. With
                      // SmLastByte this checks both ends of the comparison.
                      sm[0] = sm[0] == '0' ? '1' : '0';
                      return record_text(with(in.first, "sm", sm));
                    },
                    differs("sm"), exit_differs},
        verify_case{"SmLastByte", [](const inputs &in) { return with_last_digit_changed(in.first, "sm"); },
                    differs("sm"), exit_differs},
        verify_case{"SecondRecordSkDiffers",
                    [](const inputs &in) { return record_text(in.first) + with_last_digit_changed(in.second, "sk"); },
                    differs("sk"), exit_differs}),
    case_name);

// Input no genuine response file holds: refused as unreadable, or read to the
// outcome its digits give, quickly and without a crash.
INSTANTIATE_TEST_SUITE_P(
    BadInput, KatVerifyFile,
    testing::Values(
        verify_case{"MlenNegative", [](const inputs &in) { return record_text(with(in.first, "mlen", "-1")); },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenNotANumber", [](const inputs &in) { return record_text(with(in.first, "mlen", "abc")); },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenAtEndOfFile", [](const inputs &in) { return text_through(in.first, "seed") + "mlen = "; },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenBeyondInt",
                    [](const inputs &in) { return record_text(with(in.first, "mlen", "99999999999")); },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenBeyondLongLong",
                    [](const inputs &in) { return record_text(with(in.first, "mlen", "99999999999999999999999")); },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenIntMax",
                    [](const inputs &in) { return record_text(with(in.first, "mlen", std::to_string(INT_MAX))); },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenSignedMessageBeyondInt",
                    [](const inputs &in) {
                      // This is 2147480800. The signature adds 2848 bytes, which makes the signed
                      // message 2147483648 bytes long, one more than INT_MAX; with an mlen one
                      // lower its length would still fit.
                      return record_text(with(in.first, "mlen", std::to_string(INT_MAX - 2848 + 1)));
                    },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"NoNewlineAfterMlen",
                    [](const inputs &in) { return text_through(in.first, "mlen", "") + room_for_digits(); },
                    unreadable("msg"), exit_unreadable},
        // What is left after mlen cannot hold its msg and sm digits: refused
        // as an unusable mlen before anything that large is allocated.
        verify_case{"FileEndsAfterMlen", [](const inputs &in) { return text_through(in.first, "mlen"); },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"MlenBeyondWhatTheFileHolds",
                    [](const inputs &in) {
                      // Small enough to pass the limit set by int (at most 2147480799), so the
                      // file's length must refuse it: msg and sm would need 8589925696 digits, and
                      // the whole file is cut to 400 bytes.
                      std::string s = record_text(with(in.first, "mlen", "2147480000"));
                      s.resize(400);
                      return s;
                    },
                    unreadable("mlen"), exit_unreadable},
        verify_case{"HugeCount",
                    [](const inputs &in) { return record_text(with(in.first, "count", std::string(2000000, '9'))); },
                    passed, exit_passed},
        verify_case{"HugePkDigitRun",
                    [](const inputs &in) {
                      // The count of added digits is odd, so pairing digits from the front would
                      // put the true key half a byte off; shifting them in one by one leaves just
                      // its own digits.
                      return record_text(with(in.first, "pk", std::string(2000001, 'F') + field(in.first, "pk")));
                    },
                    passed, exit_passed},
        verify_case{"HugeMsgDigitRun",
                    [](const inputs &in) {
                      // msg is as long as mlen says, not as long as its digits, so a million
                      // surplus digits are pushed out and the 33 bytes of the record's message
                      // remain.
                      return record_text(with(in.first, "msg", std::string(1000001, '7') + field(in.first, "msg")));
                    },
                    passed, exit_passed},
        verify_case{"HugeSeedField",
                    [](const inputs &in) { return record_text(with(in.first, "seed", std::string(1000000, '7'))); },
                    differs("pk"), exit_differs},
        verify_case{"NulBytesBetweenFields",
                    [](const inputs &in) {
                      // The lengths are given because a string built from a bare literal would
                      // stop at the first NUL: 15 counts the title with its NUL and both newlines,
                      // 2 the newline and the NUL that end each field.
                      return std::string("# Vorlan\0-p-I\n\n", 15) + record_text(in.first, std::string("\n\0", 2));
                    },
                    passed, exit_passed},
        verify_case{"NulInsidePk",
                    [](const inputs &in) {
                      return record_text(
                          with(in.first, "pk", split_in_half(field(in.first, "pk"), std::string(1, '\0'))));
                    },
                    differs("pk"), exit_differs},
        verify_case{"BinaryGarbage", [](const inputs &) { return garbage(1 << 18); }, passed, exit_passed},
        verify_case{"BinaryGarbageBeforeRecord",
                    [](const inputs &in) { return garbage(1 << 16) + record_text(in.first); }, passed, exit_passed}),
    case_name);

TEST(KatVerify, MissingFileCannotBeOpened) {
  scratch_dir dir;
  // The working directory must exist, or the shell's cd would fail before the program starts; KAT
  // is left out, so that the open is what fails.
  fs::create_directories(dir.path() / "a" / "b");
  const run_result r = run_program(KAT_VERIFY_PROGRAM, dir.path() / "a" / "b");
  EXPECT_EQ(r.out, "Couldn't open <" + rsp_path + "> for read\n");
  EXPECT_EQ(r.status, exit_cannot_open);
}

struct shipped_case {
  const char *name;
  const char *program;
};

void PrintTo(const shipped_case &c, std::ostream *os) { *os << c.name; }

class KatVerifyShipped : public testing::TestWithParam<shipped_case> {};

// All records of the known-answer file of the program's set.
TEST_P(KatVerifyShipped, Passes) {
  scratch_dir dir;
  // A link to the shipped directory puts the files where the programs look, without a copy. When
  // scratch_dir clears the tree, remove_all deletes the link and does not follow it, so the
  // shipped files stay.
  fs::create_directory_symlink(shipped_kat("Vorlan-p-I").parent_path(), dir.path() / "KAT");
  fs::create_directories(dir.path() / "a" / "b");
  const run_result r = run_program(GetParam().program, dir.path() / "a" / "b");
  // The pass line appears once for the whole file, however many records it holds.
  EXPECT_EQ(r.out, passed);
  EXPECT_EQ(r.status, exit_passed);
}

INSTANTIATE_TEST_SUITE_P(Programs, KatVerifyShipped,
                         testing::Values(shipped_case{"P1", KAT_VERIFY_PROGRAM},
                                         shipped_case{"P3", KAT_VERIFY_P3_PROGRAM}),
                         [](const testing::TestParamInfo<shipped_case> &info) { return info.param.name; });

}  // namespace
