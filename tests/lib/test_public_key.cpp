// One key pair, one public key: verify, verify_stream, open and verify_batch (C and C++)
// take t only with every coefficient below q, and key generation writes no
// other form. A moved key (t + q where it fits) would otherwise accept every
// signature of the owner under different bytes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "lib_test_util.hpp"
#include "scheme/sign.hpp"
#include "vorlan/vorlan.hpp"

namespace vorlan::lib::test {
namespace {

// Takes a signed message and its key, rewrites coefficients of the packed key, and checks the code
// each entry point returns. A table pairs each edit with its expected code. One fixture runs that
// table through the C functions with a genuine signature, and another pairs the refused forms with
// a malformed signature to pin the order of checks. The C++ wrapper gets one moved key, and
// generated keys are scanned for coefficients that are not below q. Edits go to copies, because
// the signed material is held by reference.
constexpr uint64_t length_canary = 0xC5C5C5C5C5C5C5C5u;

uint64_t top_value(const layout &l) { return (uint64_t{1} << l.q_log) - 1; }

// A field of q_log bits has room above q, so small coefficients have a second encoding. With q =
// 13 and q_log = 4 the top value is 15: 2 can move to 15, but 3 would need 16 and does not fit.
bool fits_moved(const bytes &pk, const layout &l, int v) { return t_field(pk, l, v) + l.q <= top_value(l); }

// Moves coefficient v up by q.
void move(bytes &pk, const layout &l, int v) { set_t_field(pk, l, v, t_field(pk, l, v) + l.q); }

struct key_form {
  const char *name;
  // The code for this key with the owner's genuine signature; key_order_test also uses it to pick
  // out the refused forms.
  int expected;
  std::function<void(bytes &pk, const layout &)> apply;
};

// Order and names both matter: cpp_key_test takes entry 3, all_movable_moved, by index, and SetUp
// recognises "canonical" by its name.
const key_form key_forms[] = {
    {"canonical", VORLAN_OK, [](auto &, auto &) {}},
    {"first_movable_moved", VORLAN_ERR_PUBLIC_KEY,
     [](auto &pk, auto &l) {
       int v = 0;
       while (!fits_moved(pk, l, v)) ++v;
       move(pk, l, v);
     }},
    {"last_movable_moved", VORLAN_ERR_PUBLIC_KEY,
     [](auto &pk, auto &l) {
       int v = l.kn - 1;
       while (!fits_moved(pk, l, v)) --v;
       move(pk, l, v);
     }},
    {"all_movable_moved", VORLAN_ERR_PUBLIC_KEY,
     [](auto &pk, auto &l) {
       for (int v = 0; v < l.kn; ++v)
         if (fits_moved(pk, l, v)) move(pk, l, v);
     }},
    {"first_is_q", VORLAN_ERR_PUBLIC_KEY, [](auto &pk, auto &l) { set_t_field(pk, l, 0, l.q); }},
    {"last_is_top", VORLAN_ERR_PUBLIC_KEY, [](auto &pk, auto &l) { set_t_field(pk, l, l.kn - 1, top_value(l)); }},
    // Below q: a key in its one form, only not the signer's.
    {"first_is_q_minus_1", VORLAN_ERR_BAD_SIGNATURE, [](auto &pk, auto &l) { set_t_field(pk, l, 0, l.q - 1); }},
};

// GoogleTest finds this by argument-dependent lookup and prints the form's name in place of the
// struct's raw bytes.
void PrintTo(const key_form &f, std::ostream *os) { *os << f.name; }

class key_form_test : public testing::TestWithParam<std::tuple<api_set, key_form>> {
 protected:
  void SetUp() override {
    const auto &[s, f] = GetParam();
    pk = mat.pk;
    f.apply(pk, layout_of(s));
    // Without this check, an edit that changed nothing would test the genuine key again. A fatal
    // failure in SetUp also keeps the test body from running.
    if (std::string_view(f.name) != "canonical") {
      ASSERT_NE(pk, mat.pk) << "the form did not change the key";
    }
  }
  // Members are initialised in declaration order, so s must stay above mat, which is looked up
  // from it.
  const api_set &s = std::get<0>(GetParam());
  const int expected = std::get<1>(GetParam()).expected;
  const signed_material &mat = material_for(s);
  bytes pk;
};

TEST_P(key_form_test, VerifyGivesTheCode) {
  EXPECT_EQ(s.verify(mat.sig.data(), mat.msg.data(), mat.msg.size(), pk.data()), expected);
}

// A refused key reads none of the message.
TEST_P(key_form_test, VerifyStreamGivesTheCode) {
  pieces p{&mat.msg, {7}};
  EXPECT_EQ(s.verify_stream(mat.sig.data(), pieces::next, &p, pk.data()), expected);
  if (expected == VORLAN_ERR_PUBLIC_KEY) {
    // No call to the source shows that the refusal came before any reading, which the return code
    // alone could not show.
    EXPECT_EQ(p.calls, 0);
  }
}

TEST_P(key_form_test, OpenGivesTheCodeAndLeavesMAloneForARefusedKey) {
  const bytes sm = concat(mat.sig, mat.msg);
  guarded m(mat.msg.size());
  // A preset value makes any write to the length visible, even a write of zero.
  uint64_t mlen = length_canary;
  ASSERT_EQ(s.open(m.data(), &mlen, sm.data(), sm.size(), pk.data()), expected);
  if (expected == VORLAN_OK) {
    EXPECT_EQ(m.contents(), mat.msg);
  } else if (expected == VORLAN_ERR_PUBLIC_KEY) {
    EXPECT_TRUE(m.untouched());
    EXPECT_EQ(mlen, length_canary);
  }
}

// A refused key among good items: its own result, and the batch's.
TEST_P(key_form_test, BatchGivesTheItemItsCode) {
  const uint8_t *sigs[3] = {mat.sig.data(), mat.sig.data(), mat.sig.data()};
  const uint8_t *msgs[3] = {mat.msg.data(), mat.msg.data(), mat.msg.data()};
  const uint64_t mlens[3] = {mat.msg.size(), mat.msg.size(), mat.msg.size()};
  // Only the middle item has the edited key, so its neighbours show that a refusal spills neither
  // backwards nor forwards.
  const uint8_t *pks[3] = {mat.pk.data(), pk.data(), mat.pk.data()};
  int results[3] = {1, 1, 1};
  EXPECT_EQ(s.verify_batch(3, sigs, msgs, mlens, pks, results, 2), expected);
  EXPECT_EQ(results[0], VORLAN_OK);
  EXPECT_EQ(results[1], expected);
  EXPECT_EQ(results[2], VORLAN_OK);
}

// The key check comes after the argument and length checks and before
// anything on the signature: a moved key with a malformed signature is a
// refused key.
class key_order_test : public testing::TestWithParam<api_set> {};

TEST_P(key_order_test, KeyIsCheckedAfterArgumentsAndLengthBeforeTheSignature) {
  const api_set &s = GetParam();
  const signed_material &mat = material_for(s);
  bytes sig = mat.sig;
  // One past the bound makes the signature malformed. With a good key that gives
  // VORLAN_ERR_Z_RANGE, so a public key error here proves the key was checked first.
  set_z(sig, layout_of(s), 0, layout_of(s).z_bound + 1);
  const bytes sm = concat(sig, mat.msg);
  for (const key_form &f : key_forms) {
    // The canonical and q - 1 forms pass the key check, so they would go on to the signature and
    // say nothing about the order.
    if (f.expected != VORLAN_ERR_PUBLIC_KEY) continue;
    SCOPED_TRACE(f.name);
    bytes pk = mat.pk;
    f.apply(pk, layout_of(s));
    EXPECT_EQ(s.verify(sig.data(), mat.msg.data(), mat.msg.size(), pk.data()), VORLAN_ERR_PUBLIC_KEY);
    // A null message with length 1 is an argument error, which must win although key and signature
    // are bad too.
    EXPECT_EQ(s.verify(sig.data(), nullptr, 1, pk.data()), VORLAN_ERR_ARGUMENT);
    pieces p{&mat.msg, {7}};
    EXPECT_EQ(s.verify_stream(sig.data(), pieces::next, &p, pk.data()), VORLAN_ERR_PUBLIC_KEY);
    EXPECT_EQ(s.verify_stream(nullptr, pieces::next, &p, pk.data()), VORLAN_ERR_ARGUMENT);
    uint64_t mlen = length_canary;
    // One byte short of a signature: the length error must win over both the bad key and the null
    // output.
    EXPECT_EQ(s.open(nullptr, &mlen, sm.data(), s.signature_bytes - 1, pk.data()), VORLAN_ERR_TOO_SHORT);
    guarded m(mat.msg.size());
    EXPECT_EQ(s.open(m.data(), &mlen, sm.data(), sm.size(), pk.data()), VORLAN_ERR_PUBLIC_KEY);
    EXPECT_TRUE(m.untouched());
    // Covers both calls to open above, since mlen is set once before them.
    EXPECT_EQ(mlen, length_canary);
  }
}

INSTANTIATE_TEST_SUITE_P(sets, key_order_test, testing::ValuesIn(api_sets), set_tag);

// GoogleTest needs a unique name for each instance, so the set's tag and the form's name are
// joined, ending for example in "_last_is_top".
std::string set_and_form(const testing::TestParamInfo<std::tuple<api_set, key_form>> &info) {
  return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(sets, key_form_test,
                         testing::Combine(testing::ValuesIn(api_sets), testing::ValuesIn(key_forms)), set_and_form);

// The C++ interface passes the code on under its own name, and says what it means.
template <class S>
class cpp_key_test : public testing::Test {};
using cpp_sets = testing::Types<vorlan::p1, vorlan::p3>;
TYPED_TEST_SUITE(cpp_key_test, cpp_sets);

TYPED_TEST(cpp_key_test, MovedKeyIsRefusedByVerifyAndBatch) {
  using S = TypeParam;
  const api_set &s = vorlan::lib::api_set_of<S>;
  const signed_material &mat = material_for(s);
  vorlan::public_key<S> key;
  vorlan::signature<S> sig;
  std::copy(mat.pk.begin(), mat.pk.end(), key.bytes.begin());
  std::copy(mat.sig.begin(), mat.sig.end(), sig.bytes.begin());
  // The control: the same signature and message pass with the unedited key, so the later refusal
  // comes from the key alone.
  ASSERT_EQ(vorlan::verify(sig, mat.msg, key), vorlan::result::ok);

  bytes moved = mat.pk;
  key_forms[3].apply(moved, layout_of(s));
  std::copy(moved.begin(), moved.end(), key.bytes.begin());
  EXPECT_EQ(vorlan::verify(sig, mat.msg, key), vorlan::result::public_key);
  const vorlan::batch_item<S> items[1] = {{mat.msg, &sig, &key}};
  // Starts as ok, so an entry the batch failed to write would fail the check below.
  vorlan::result results[1] = {vorlan::result::ok};
  EXPECT_EQ(vorlan::verify_batch<S>(items, results), vorlan::result::public_key);
  EXPECT_EQ(results[0], vorlan::result::public_key);
}

TEST(cpp_key, RefusedKeyHasItsOwnDescription) {
  EXPECT_EQ(static_cast<int>(vorlan::result::public_key), VORLAN_ERR_PUBLIC_KEY);
  const std::string text = vorlan::describe(vorlan::result::public_key);
  // Compares with the text for -100, so a description shared with that value would fail.
  EXPECT_NE(text, vorlan::describe(static_cast<vorlan::result>(-100)));
  EXPECT_NE(text.find("public key"), std::string::npos) << text;
}

// Every key the library writes is in the one form the checks accept.
class keygen_test : public testing::TestWithParam<api_set> {};

TEST_P(keygen_test, EveryCoefficientOfAGeneratedKeyIsBelowQ) {
  const api_set &s = GetParam();
  const layout l = layout_of(s);
  bytes pk(s.public_key_bytes), sk(s.secret_key_bytes);
  for (int i = 0; i < 48; ++i) {
    // Both ways of making keys are covered: i = 0, 8, ..., 40 gives six keys from keypair, and the
    // other 42 come from seeds that differ in their first byte.
    if (i % 8 == 0) {
      ASSERT_EQ(s.keypair(pk.data(), sk.data()), VORLAN_OK);
    } else {
      const uint8_t seed[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), 0x9b, 0x41};
      ASSERT_EQ(s.keypair_derand(pk.data(), sk.data(), seed), VORLAN_OK);
    }
    uint64_t largest = 0;
    for (int v = 0; v < l.kn; ++v) largest = std::max(largest, t_field(pk, l, v));
    // The bound is strict: a coefficient equal to q fails too. Checking the largest covers the
    // whole key with one assertion.
    ASSERT_LT(largest, uint64_t(l.q)) << "key " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(sets, keygen_test, testing::ValuesIn(api_sets), set_tag);

// About one key in 10^5 comes out of the scheme's key generation with a
// coefficient equal to q, which keypair writes as 0; public_key_from_secret
// must give the same key, not one that verify refuses.
struct key_with_q {
  const api_set &s;
  uint64_t seed_index;  // the seed's first eight bytes, little-endian; found by search
};

class rebuilt_key_test : public testing::TestWithParam<key_with_q> {};

TEST_P(rebuilt_key_test, KeyWithACoefficientEqualToQRebuildsToTheKeyKeypairWrote) {
  const api_set &s = GetParam().s;
  uint8_t seed[VORLAN_SEED_BYTES] = {};
  for (int b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>(GetParam().seed_index >> (8 * b));
  bytes raw(s.public_key_bytes), pk(s.public_key_bytes), sk(s.secret_key_bytes), rebuilt(s.public_key_bytes);
  const bool p1 = std::string_view(s.tag) == "p1";
  ASSERT_EQ(p1 ? crypto_sign_keypair_derand<P1>(raw.data(), sk.data(), seed)
               : crypto_sign_keypair_derand<P3>(raw.data(), sk.data(), seed),
            0);
  const layout l = layout_of(s);
  bool has_q = false;
  for (int v = 0; v < l.kn; ++v) has_q |= t_field(raw, l, v) == uint64_t(l.q);
  ASSERT_TRUE(has_q) << "the seed no longer gives a coefficient equal to q";

  ASSERT_EQ(s.keypair_derand(pk.data(), sk.data(), seed), VORLAN_OK);
  ASSERT_EQ(s.public_key_from_secret(rebuilt.data(), sk.data()), VORLAN_OK);
  EXPECT_EQ(rebuilt, pk);
  const signed_material &mat = material_for(s);
  bytes sig(s.signature_bytes);
  ASSERT_EQ(s.signature(sig.data(), mat.msg.data(), mat.msg.size(), sk.data()), VORLAN_OK);
  EXPECT_EQ(s.verify(sig.data(), mat.msg.data(), mat.msg.size(), rebuilt.data()), VORLAN_OK);
}

INSTANTIATE_TEST_SUITE_P(sets, rebuilt_key_test,
                         testing::Values(key_with_q{api_sets[0], 69258}, key_with_q{api_sets[1], 300510}),
                         [](const auto &info) { return std::string(info.param.s.tag); });

}  // namespace
}  // namespace vorlan::lib::test
