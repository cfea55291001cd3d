// File statements and the library's other signing calls kept apart: every
// signing call refuses a message that begins with the statement's context
// (-8, nothing written), whichever way it reads the message, and only
// statement_signature signs a statement, which verify then accepts as the
// bytes the tool's verifier rebuilds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "lib/statement.hpp"
#include "lib_test_util.hpp"
#include "scheme/sign.hpp"

namespace vorlan::lib::test {
namespace {

// The first byte is 0x17 and the rest are zero. A fixed value makes the two derand entries
// repeatable from run to run.
const uint8_t rnd[VORLAN_SEED_BYTES] = {0x17};

using sign_call = std::function<int(const api_set &s, uint8_t *out, const bytes &m)>;

struct entry_point {
  const char *name;
  sign_call sign;
  // A multiplier on the message length when refusal_test sizes the output: 1 for sign, 0 for the
  // calls that write the signature alone.
  size_t extra_output;  // sign writes the message after the signature
};

// Prepares the key afresh for each call and passes use's code through. The buffer is a vector of
// uint64_t so that it starts on a uint64_t boundary, and the + 1 covers a size that is not a
// multiple of 8. The pointer dies with the vector, so use must not keep it.
int with_prepared(const api_set &s, const std::function<int(const uint8_t *prepared)> &use) {
  std::vector<uint64_t> key(s.prepared_secret_key_bytes / 8 + 1);
  auto *at = reinterpret_cast<uint8_t *>(key.data());
  EXPECT_EQ(s.secret_key_prepare(at, material_for(s).sk.data()), VORLAN_OK);
  // Held in r so that the prepared key is wiped before its memory is released, whatever the call
  // returned.
  const int r = use(at);
  s.prepared_secret_key_wipe(at);
  return r;
}

const entry_point entry_points[] = {
    {"sign",
     [](const api_set &s, uint8_t *out, const bytes &m) {
       uint64_t smlen = 0;
       return s.sign(out, &smlen, m.data(), m.size(), material_for(s).sk.data());
     },
     1},
    {"signature",
     [](const api_set &s, uint8_t *out, const bytes &m) {
       return s.signature(out, m.data(), m.size(), material_for(s).sk.data());
     },
     0},
    {"signature_derand",
     [](const api_set &s, uint8_t *out, const bytes &m) {
       return s.signature_derand(out, m.data(), m.size(), material_for(s).sk.data(), rnd);
     },
     0},
    {"signature_prepared",
     [](const api_set &s, uint8_t *out, const bytes &m) {
       return with_prepared(s, [&](const uint8_t *k) { return s.signature_prepared(k, out, m.data(), m.size()); });
     },
     0},
    {"signature_prepared_derand",
     [](const api_set &s, uint8_t *out, const bytes &m) {
       return with_prepared(s, [&](const uint8_t *k) {
         return s.signature_prepared_derand(k, out, m.data(), m.size(), rnd);
       });
     },
     0},
};

void PrintTo(const entry_point &e, std::ostream *os) { *os << e.name; }

// The tail runs 1, 8, 15 and so on, cut to a byte; a tail of 0 gives the context alone.
bytes context_then(size_t tail) {
  bytes m(statement_context.begin(), statement_context.end());
  for (size_t i = 0; i < tail; ++i) m.push_back(static_cast<uint8_t>(i * 7 + 1));
  return m;
}

struct message_case {
  const char *name;
  bytes message;
  int expected;
};

// Three refused messages, then three near misses that must still be signed: the context short of
// its last byte, with one bit changed, and starting one byte late. Together they pin the refusal
// to the whole context at offset 0.
const message_case message_cases[] = {
    {"context_alone", context_then(0), VORLAN_ERR_RESERVED_PREFIX},
    {"a_statement", context_then(120), VORLAN_ERR_RESERVED_PREFIX},
    // Read in checked chunks rather than copied: the prefix is tested on the bytes that pass read.
    {"long_past_the_copy", context_then(message_copy_bytes), VORLAN_ERR_RESERVED_PREFIX},
    {"context_without_its_zero", bytes(statement_context.begin(), statement_context.end() - 1), VORLAN_OK},
    {"context_one_byte_off",
     [] {
       bytes m = context_then(40);
       // Flips one bit of the fourth byte and leaves the length alone, so a check of length or of
       // the first three bytes would not tell it from a statement.
       m[3] ^= 0x20;
       return m;
     }(),
     VORLAN_OK},
    {"context_later",
     [] {
       bytes m = context_then(0);
       m.insert(m.begin(), ' ');
       return m;
     }(),
     VORLAN_OK},
};

void PrintTo(const message_case &c, std::ostream *os) { *os << c.name; }

class refusal_test : public testing::TestWithParam<std::tuple<api_set, entry_point, message_case>> {};

TEST_P(refusal_test, RefusesAMessageThatBeginsWithTheContextAndWritesNothing) {
  const auto &[s, e, c] = GetParam();
  // With sign and a 40-byte message this is signature_bytes + 40; with the others it is
  // signature_bytes, so a write of the message too would run past the end.
  guarded out(s.signature_bytes + e.extra_output * c.message.size());
  ASSERT_EQ(e.sign(s, out.data(), c.message), c.expected);
  EXPECT_TRUE(out.canaries_intact());
  if (c.expected != VORLAN_OK) {
    EXPECT_TRUE(out.untouched());
  } else {
    // Holds for sign as well: its output starts with the signature, which is all that verify takes
    // from out.
    EXPECT_EQ(s.verify(out.data(), c.message.data(), c.message.size(), material_for(s).pk.data()), VORLAN_OK);
  }
}

// Test names must be unique within the suite and use only letters, digits and underscores, which
// the name fields above keep to.
std::string refusal_name(const testing::TestParamInfo<std::tuple<api_set, entry_point, message_case>> &info) {
  return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name + "_" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(sets, refusal_test,
                         testing::Combine(testing::ValuesIn(api_sets), testing::ValuesIn(entry_points),
                                          testing::ValuesIn(message_cases)),
                         refusal_name);

class statement_test : public testing::TestWithParam<api_set> {
 protected:
  const api_set &s = GetParam();
  // Must stay below s, since members are initialised in the order they are declared.
  const signed_material &mat = material_for(s);
  uint8_t digest[VORLAN_FILE_DIGEST_BYTES] = {0xd1, 0x9e};
};

TEST_P(statement_test, SignsTheStatementThatVerifyAcceptsAsItsBytes) {
  for (const size_t len : {size_t{0}, size_t{1}, max_trusted_comment_bytes}) {
    const std::string comment(len, 'c');
    bytes sig(s.signature_bytes);
    ASSERT_EQ(s.statement_signature(sig.data(), digest, comment.data(), comment.size(), mat.sk.data()), VORLAN_OK);
    bytes statement(max_statement_bytes);
    // The buffer starts at the largest statement size and shrinks to the length write_statement
    // returns, so verify sees no padding.
    statement.resize(write_statement(statement.data(), s.name, digest, comment));
    EXPECT_EQ(s.verify(sig.data(), statement.data(), statement.size(), mat.pk.data()), VORLAN_OK) << len;
    // One flipped bit in the last byte must break the signature, which shows that it covers the
    // statement to its end.
    statement.back() ^= 1;
    EXPECT_EQ(s.verify(sig.data(), statement.data(), statement.size(), mat.pk.data()), VORLAN_ERR_BAD_SIGNATURE);
  }
}

TEST_P(statement_test, RefusesArgumentsOutsideTheFormat) {
  const std::string longest(max_trusted_comment_bytes + 1, 'c');
  guarded sig(s.signature_bytes);
  const uint8_t *sk = mat.sk.data();
  EXPECT_EQ(s.statement_signature(sig.data(), digest, longest.data(), longest.size(), sk), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.statement_signature(sig.data(), digest, nullptr, 3, sk), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.statement_signature(sig.data(), nullptr, "c", 1, sk), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.statement_signature(sig.data(), digest, "c", 1, nullptr), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.statement_signature(nullptr, digest, "c", 1, sk), VORLAN_ERR_ARGUMENT);
  // Has to come before the last call, which succeeds and fills sig.
  EXPECT_TRUE(sig.untouched());
  // A null comment is accepted with length 0, as the empty comment, while the same null with
  // length 3 was refused above.
  EXPECT_EQ(s.statement_signature(sig.data(), digest, nullptr, 0, sk), VORLAN_OK);
}

INSTANTIATE_TEST_SUITE_P(sets, statement_test, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
