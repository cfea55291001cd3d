// Prepared keys: the same results as the plain calls, refusals of every
// misuse (null, misaligned, never prepared, wiped, the other kind or set), no
// acceptance under a buffer that holds no key, and the secret one wiped by its
// call and by the C++ type. The known-answer records are in test_kat.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <tuple>

#include "lib_test_util.hpp"
#include "scheme/challenge.hpp"
#include "scheme/pack.hpp"
#include "scheme/sign.hpp"
#include "vorlan/vorlan.hpp"

namespace vorlan::lib::test {
namespace {

// A buffer of n bytes at an address of the required alignment plus `offset`,
// filled with a pattern so that a call that writes nothing is told apart.
class prepared_buffer {
 public:
  explicit prepared_buffer(size_t n, size_t offset = 0)
      : n_(n), storage_(new uint64_t[(n + offset) / 8 + 2]), p_(reinterpret_cast<uint8_t *>(storage_.get()) + offset) {
    std::memset(p_, pattern, n_);
  }
  uint8_t *data() { return p_; }
  const uint8_t *data() const { return p_; }
  bool all(uint8_t v) const {
    return std::all_of(p_, p_ + n_, [v](uint8_t b) { return b == v; });
  }
  // Whether bytes occurs somewhere in the buffer.
  bool holds(const bytes &b) const { return std::search(p_, p_ + n_, b.begin(), b.end()) != p_ + n_; }

  static constexpr uint8_t pattern = 0xA7;

 private:
  size_t n_;
  std::unique_ptr<uint64_t[]> storage_;
  uint8_t *p_;
};

class prepared_test : public testing::TestWithParam<api_set> {
 protected:
  const api_set &s = GetParam();
  const signed_material &mat = material_for(s);
  const layout l = layout_of(s);

  prepared_buffer public_prepared(const bytes &pk) {
    prepared_buffer b(s.prepared_public_key_bytes);
    EXPECT_EQ(s.public_key_prepare(b.data(), pk.data()), VORLAN_OK);
    return b;
  }
  prepared_buffer secret_prepared(const bytes &sk) {
    prepared_buffer b(s.prepared_secret_key_bytes);
    EXPECT_EQ(s.secret_key_prepare(b.data(), sk.data()), VORLAN_OK);
    return b;
  }
  int verify_prepared(const prepared_buffer &b, const bytes &sig, const bytes &msg) {
    return s.verify_prepared(b.data(), sig.data(), msg.data(), msg.size());
  }
};

// Signatures and messages changed in each way verify tells apart: the prepared
// key gives the code the plain call gives.
struct signature_change {
  const char *name;
  int expected;
  std::function<void(bytes &sig, bytes &msg, const layout &)> apply;
};

const signature_change signature_changes[] = {
    {"none", VORLAN_OK, [](auto &, auto &, auto &) {}},
    {"z_first_above_bound", VORLAN_ERR_Z_RANGE, [](auto &sig, auto &, auto &l) { set_z(sig, l, 0, l.z_bound + 1); }},
    {"z_last_below_bound", VORLAN_ERR_Z_RANGE,
     [](auto &sig, auto &, auto &l) { set_z(sig, l, l.n - 1, -l.z_bound - 1); }},
    {"z_at_bound", VORLAN_ERR_BAD_SIGNATURE, [](auto &sig, auto &, auto &l) { set_z(sig, l, 7, l.z_bound); }},
    {"digest_bit", VORLAN_ERR_BAD_SIGNATURE, [](auto &sig, auto &, auto &) { sig.back() ^= 0x10; }},
    {"message_bit", VORLAN_ERR_BAD_SIGNATURE, [](auto &, auto &msg, auto &) { msg[3] ^= 1; }},
    {"message_longer", VORLAN_ERR_BAD_SIGNATURE, [](auto &, auto &msg, auto &) { msg.push_back(0); }},
    {"message_empty", VORLAN_ERR_BAD_SIGNATURE, [](auto &, auto &msg, auto &) { msg.clear(); }},
};

TEST_P(prepared_test, VerifyGivesThePlainResultForEveryChange) {
  const prepared_buffer prepared = public_prepared(mat.pk);
  for (const signature_change &c : signature_changes) {
    SCOPED_TRACE(c.name);
    bytes sig = mat.sig, msg = mat.msg;
    c.apply(sig, msg, l);
    ASSERT_EQ(s.verify(sig.data(), msg.data(), msg.size(), mat.pk.data()), c.expected);
    EXPECT_EQ(verify_prepared(prepared, sig, msg), c.expected);
  }
  // Another key's signature.
  const signed_material other = make_material(s, 7);
  EXPECT_EQ(verify_prepared(prepared, other.sig, other.msg), VORLAN_ERR_BAD_SIGNATURE);
}

TEST_P(prepared_test, SigningGivesThePlainSignatures) {
  const prepared_buffer prepared = secret_prepared(mat.sk);
  const prepared_buffer pub = public_prepared(mat.pk);
  for (const size_t mlen : {size_t{0}, size_t{1}, size_t{200}}) {
    SCOPED_TRACE(mlen);
    const bytes msg(mlen, 0x3c);
    const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(mlen), 0x11};
    bytes plain(s.signature_bytes), prep(s.signature_bytes);
    ASSERT_EQ(s.signature_derand(plain.data(), msg.data(), mlen, mat.sk.data(), rnd), VORLAN_OK);
    ASSERT_EQ(s.signature_prepared_derand(prepared.data(), prep.data(), msg.data(), mlen, rnd), VORLAN_OK);
    EXPECT_EQ(prep, plain);
    // With the library's own randomness: a signature that verifies both ways.
    ASSERT_EQ(s.signature_prepared(prepared.data(), prep.data(), msg.data(), mlen), VORLAN_OK);
    EXPECT_EQ(s.verify(prep.data(), msg.data(), mlen, mat.pk.data()), VORLAN_OK);
    EXPECT_EQ(verify_prepared(pub, prep, msg), VORLAN_OK);
  }
}

// Moved keys are refused at prepare time, and the buffer then holds no key,
// even when it held one before.
TEST_P(prepared_test, PrepareRefusesAKeyNotInItsOneFormAndHoldsNoKeyAfter) {
  prepared_buffer prepared = public_prepared(mat.pk);
  ASSERT_EQ(verify_prepared(prepared, mat.sig, mat.msg), VORLAN_OK);
  bytes moved = mat.pk;
  set_t_field(moved, l, l.kn - 1, l.q);
  EXPECT_EQ(s.verify(mat.sig.data(), mat.msg.data(), mat.msg.size(), moved.data()), VORLAN_ERR_PUBLIC_KEY);
  EXPECT_EQ(s.public_key_prepare(prepared.data(), moved.data()), VORLAN_ERR_PUBLIC_KEY);
  EXPECT_EQ(verify_prepared(prepared, mat.sig, mat.msg), VORLAN_ERR_ARGUMENT);

  // A key in its one form, only not the signer's: prepared, and the signature fails.
  bytes other = mat.pk;
  set_t_field(other, l, 0, t_field(other, l, 0) == uint64_t(l.q - 1) ? 0 : l.q - 1);
  ASSERT_EQ(s.public_key_prepare(prepared.data(), other.data()), VORLAN_OK);
  EXPECT_EQ(verify_prepared(prepared, mat.sig, mat.msg), VORLAN_ERR_BAD_SIGNATURE);
}

TEST_P(prepared_test, NullAndMisalignedArgumentsAreRefused) {
  prepared_buffer pub = public_prepared(mat.pk), sec = secret_prepared(mat.sk);
  const uint8_t *sig = mat.sig.data(), *m = mat.msg.data();
  const uint64_t mlen = mat.msg.size();
  const uint8_t rnd[VORLAN_SEED_BYTES] = {};
  bytes out(s.signature_bytes, 0x5a);
  const bytes untouched = out;

  EXPECT_EQ(s.public_key_prepare(nullptr, mat.pk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.secret_key_prepare(nullptr, mat.sk.data()), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_prepared(nullptr, sig, m, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_prepared(pub.data(), nullptr, m, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_prepared(pub.data(), sig, nullptr, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared(nullptr, out.data(), m, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared(sec.data(), nullptr, m, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared(sec.data(), out.data(), nullptr, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared_derand(nullptr, out.data(), m, mlen, rnd), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared_derand(sec.data(), nullptr, m, mlen, rnd), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared_derand(sec.data(), out.data(), nullptr, mlen, rnd), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.signature_prepared_derand(sec.data(), out.data(), m, mlen, nullptr), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(out, untouched);
  s.prepared_secret_key_wipe(nullptr);  // ignored

  // A null message of length 0 is the empty message.
  ASSERT_EQ(s.signature_prepared_derand(sec.data(), out.data(), nullptr, 0, rnd), VORLAN_OK);
  EXPECT_EQ(s.verify_prepared(pub.data(), out.data(), nullptr, 0), VORLAN_OK);

  // A null key leaves the buffer holding none.
  EXPECT_EQ(s.public_key_prepare(pub.data(), nullptr), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_prepared(pub.data(), sig, m, mlen), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.secret_key_prepare(sec.data(), nullptr), VORLAN_ERR_ARGUMENT);
  EXPECT_TRUE(sec.all(0)) << "a failed prepare kept the secret key";

  // Off the alignment by one: refused, and the buffer is not written.
  for (const size_t offset : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(offset);
    prepared_buffer odd_pub(s.prepared_public_key_bytes, offset), odd_sec(s.prepared_secret_key_bytes, offset);
    EXPECT_EQ(s.public_key_prepare(odd_pub.data(), mat.pk.data()), VORLAN_ERR_ARGUMENT);
    EXPECT_EQ(s.secret_key_prepare(odd_sec.data(), mat.sk.data()), VORLAN_ERR_ARGUMENT);
    EXPECT_TRUE(odd_pub.all(prepared_buffer::pattern));
    EXPECT_TRUE(odd_sec.all(prepared_buffer::pattern));
    EXPECT_EQ(s.verify_prepared(odd_pub.data(), sig, m, mlen), VORLAN_ERR_ARGUMENT);
  }
}

// A buffer must hold a prepared key of the call's own kind and set; any other
// is refused, never read as a key.
TEST_P(prepared_test, BuffersHoldingNoKeyOfTheRightKindAreRefused) {
  const api_set &other_set = api_sets[std::string_view(s.tag) == "p1" ? 1 : 0];
  const signed_material &other_mat = material_for(other_set);
  const size_t big = std::max({s.prepared_public_key_bytes, s.prepared_secret_key_bytes,
                               other_set.prepared_public_key_bytes, other_set.prepared_secret_key_bytes});
  prepared_buffer never(big), zeros(big), other_pub(big), other_sec(big), pub(big), sec(big);
  std::memset(zeros.data(), 0, big);
  ASSERT_EQ(other_set.public_key_prepare(other_pub.data(), other_mat.pk.data()), VORLAN_OK);
  ASSERT_EQ(other_set.secret_key_prepare(other_sec.data(), other_mat.sk.data()), VORLAN_OK);
  ASSERT_EQ(s.public_key_prepare(pub.data(), mat.pk.data()), VORLAN_OK);
  ASSERT_EQ(s.secret_key_prepare(sec.data(), mat.sk.data()), VORLAN_OK);

  bytes out(s.signature_bytes);
  const uint8_t rnd[VORLAN_SEED_BYTES] = {};
  const std::tuple<const char *, const prepared_buffer *, const prepared_buffer *> cases[] = {
      {"never prepared", &never, &never},
      {"zeros", &zeros, &zeros},
      {"the other set's", &other_pub, &other_sec},
      {"the other kind", &sec, &pub},
  };
  for (const auto &[name, as_public, as_secret] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.verify_prepared(as_public->data(), mat.sig.data(), mat.msg.data(), mat.msg.size()),
              VORLAN_ERR_ARGUMENT);
    EXPECT_EQ(s.signature_prepared_derand(as_secret->data(), out.data(), mat.msg.data(), mat.msg.size(), rnd),
              VORLAN_ERR_ARGUMENT);
    EXPECT_EQ(s.signature_prepared(as_secret->data(), out.data(), mat.msg.data(), mat.msg.size()), VORLAN_ERR_ARGUMENT);
  }
}

// Under all-zero polynomials w = 0, so a zero response with the digest of
// w = 0 and m is a forgery for every message. The scheme accepts it under a
// zero expanded key (the forgery is real); the library never verifies under a
// buffer that holds no key, however it came to hold none.
template <class P>
bytes forgery_under_zero_key(const bytes &msg) {
  poly_k<P> w{};
  uint8_t digest[32];
  hash_vm<P>(digest, w.data(), msg.data(), msg.size());
  const poly<P> z{};
  bytes sig(P::signature_bytes);
  pack_signature<P>(sig.data(), digest, z);
  auto zero = std::make_unique<expanded_public_key<P>>();
  std::memset(zero.get(), 0, sizeof *zero);
  EXPECT_EQ(verify_expanded<P>(sig.data(), msg.data(), msg.size(), *zero), result_ok) << "not a forgery";
  return sig;
}

TEST_P(prepared_test, NoForgeryIsAcceptedUnderABufferHoldingNoKey) {
  const bytes forged = std::string_view(s.tag) == "p1" ? forgery_under_zero_key<P1>(mat.msg)
                                                       : forgery_under_zero_key<P3>(mat.msg);
  prepared_buffer zeros(s.prepared_public_key_bytes), refused(s.prepared_public_key_bytes);
  std::memset(zeros.data(), 0, s.prepared_public_key_bytes);
  bytes moved = mat.pk;
  set_t_field(moved, l, 0, l.q);
  ASSERT_EQ(s.public_key_prepare(refused.data(), moved.data()), VORLAN_ERR_PUBLIC_KEY);
  EXPECT_EQ(verify_prepared(zeros, forged, mat.msg), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(verify_prepared(refused, forged, mat.msg), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(verify_prepared(public_prepared(mat.pk), forged, mat.msg), VORLAN_ERR_BAD_SIGNATURE);
}

// The prepared secret key holds the secret key's bytes (so a check for them
// sees something), and after the wipe call every byte is zero.
TEST_P(prepared_test, WipeClearsEveryByteOfThePreparedSecretKey) {
  prepared_buffer sec = secret_prepared(mat.sk);
  ASSERT_TRUE(sec.holds(mat.sk)) << "the check below could see nothing";
  s.prepared_secret_key_wipe(sec.data());
  EXPECT_TRUE(sec.all(0));
  bytes out(s.signature_bytes);
  EXPECT_EQ(s.signature_prepared(sec.data(), out.data(), mat.msg.data(), mat.msg.size()), VORLAN_ERR_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(sets, prepared_test, testing::ValuesIn(api_sets), set_tag);

// The C++ types: the same results as the plain calls, and the secret one
// wiping itself on destruction, on move and on clear().
template <class S>
class cpp_prepared_test : public testing::Test {
 protected:
  const api_set &s = api_sets[std::is_same_v<S, vorlan::p1> ? 0 : 1];
  const signed_material &mat = material_for(s);
};
using cpp_sets = testing::Types<vorlan::p1, vorlan::p3>;
TYPED_TEST_SUITE(cpp_prepared_test, cpp_sets);

template <class S>
vorlan::key_pair<S> keys_of(const signed_material &mat) {
  vorlan::key_pair<S> keys;
  std::copy(mat.pk.begin(), mat.pk.end(), keys.pk.bytes.begin());
  std::copy(mat.sk.begin(), mat.sk.end(), keys.sk.mutable_bytes().begin());
  return keys;
}

TYPED_TEST(cpp_prepared_test, PreparedKeysGiveThePlainResults) {
  using S = TypeParam;
  const auto keys = keys_of<S>(this->mat);
  auto pub = std::make_unique<vorlan::prepared_public_key<S>>();
  auto sec = std::make_unique<vorlan::prepared_secret_key<S>>();
  vorlan::signature<S> sig, plain;
  EXPECT_EQ(vorlan::verify(sig, this->mat.msg, *pub), vorlan::result::argument);  // holds no key yet
  ASSERT_EQ(pub->prepare(keys.pk), vorlan::result::ok);
  ASSERT_EQ(sec->prepare(keys.sk), vorlan::result::ok);

  const uint8_t rnd[vorlan::seed_bytes] = {9};
  ASSERT_EQ(vorlan::sign(sig, this->mat.msg, *sec, rnd), vorlan::result::ok);
  ASSERT_EQ(vorlan::sign(plain, this->mat.msg, keys.sk, rnd), vorlan::result::ok);
  EXPECT_EQ(sig, plain);
  EXPECT_EQ(vorlan::verify(sig, this->mat.msg, *pub), vorlan::result::ok);
  ASSERT_EQ(vorlan::sign(sig, this->mat.msg, *sec), vorlan::result::ok);
  EXPECT_EQ(vorlan::verify(sig, this->mat.msg, *pub), vorlan::result::ok);
  sig.bytes.back() ^= 1;
  EXPECT_EQ(vorlan::verify(sig, this->mat.msg, *pub), vorlan::result::bad_signature);

  // A copy of the public one verifies alike.
  const auto copy = std::make_unique<vorlan::prepared_public_key<S>>(*pub);
  EXPECT_EQ(vorlan::verify(plain, this->mat.msg, *copy), vorlan::result::ok);

  vorlan::public_key<S> moved = keys.pk;
  const layout l = layout_of(this->s);
  bytes b(moved.bytes.begin(), moved.bytes.end());
  set_t_field(b, l, 0, l.q);
  std::copy(b.begin(), b.end(), moved.bytes.begin());
  EXPECT_EQ(pub->prepare(moved), vorlan::result::public_key);
  EXPECT_EQ(vorlan::verify(plain, this->mat.msg, *pub), vorlan::result::argument);
}

template <class T>
bool all_zero(const T &object) {
  const auto *p = reinterpret_cast<const uint8_t *>(&object);
  return std::all_of(p, p + sizeof object, [](uint8_t b) { return b == 0; });
}

template <class T>
bool holds(const T &object, const bytes &b) {
  const auto *p = reinterpret_cast<const uint8_t *>(&object);
  return std::search(p, p + sizeof object, b.begin(), b.end()) != p + sizeof object;
}

TYPED_TEST(cpp_prepared_test, SecretOneWipesItselfOnDestructionMoveAndClear) {
  using S = TypeParam;
  using prepared = vorlan::prepared_secret_key<S>;
  static_assert(!std::is_copy_constructible_v<prepared> && !std::is_copy_assignable_v<prepared>);
  const auto keys = keys_of<S>(this->mat);
  // Storage that outlives the object, so what its destructor left can be read.
  struct alignas(prepared) storage_t {
    uint8_t b[sizeof(prepared)];
  };
  auto storage = std::make_unique<storage_t>();
  auto *key = new (storage.get()) prepared;
  ASSERT_EQ(key->prepare(keys.sk), vorlan::result::ok);
  ASSERT_TRUE(holds(*storage, this->mat.sk)) << "the check below could see nothing";
  key->~prepared();
  EXPECT_TRUE(all_zero(*storage));

  auto from = std::make_unique<prepared>();
  ASSERT_EQ(from->prepare(keys.sk), vorlan::result::ok);
  auto to = std::make_unique<prepared>(std::move(*from));
  EXPECT_TRUE(all_zero(*from));
  vorlan::signature<S> sig;
  EXPECT_EQ(vorlan::sign(sig, this->mat.msg, *to), vorlan::result::ok);
  *from = std::move(*to);
  EXPECT_TRUE(all_zero(*to));
  EXPECT_EQ(vorlan::sign(sig, this->mat.msg, *from), vorlan::result::ok);
  from->clear();
  EXPECT_TRUE(all_zero(*from));
  EXPECT_EQ(vorlan::sign(sig, this->mat.msg, *from), vorlan::result::argument);
}

}  // namespace
}  // namespace vorlan::lib::test
