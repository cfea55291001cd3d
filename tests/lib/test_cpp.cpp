// The C++ interface of vorlan.hpp over both sets: it passes keys, messages
// and seeds to the C calls unchanged, its secret key wipes itself, and batch
// verification keeps items and results in step across its blocks.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "vorlan/vorlan.hpp"

namespace {

template <class S>
class cpp_test : public testing::Test {};

using sets = testing::Types<vorlan::p1, vorlan::p3>;
// Each TYPED_TEST below is instantiated once per type in this list, with TypeParam naming the set.
TYPED_TEST_SUITE(cpp_test, sets);

// The bytes not listed are zero. The seeds differ so that key generation (seed_a) and signing
// (seed_b) cannot be swapped unnoticed.
constexpr std::array<std::uint8_t, vorlan::seed_bytes> seed_a = {1, 2, 3}, seed_b = {4, 5, 6};

// Fixed seeds make each construction for one S yield the same keys and signature, so tests can
// compare against a second instance. The constructor body signs only after the member initialisers
// have made keys and message.
template <class S>
struct key_material {
  vorlan::key_pair<S> keys = vorlan::generate_key_pair<S>(seed_a);
  vorlan::signature<S> sig;
  std::span<const std::uint8_t> message = vorlan::bytes_of("the quick brown fox");
  // EXPECT rather than ASSERT: a fatal assertion returns from the function, which a constructor
  // does not allow.
  key_material() { EXPECT_EQ(vorlan::sign(sig, message, keys.sk, seed_b), vorlan::result::ok); }
};

// Static checks: sizes, ownership of the secret key, no exceptions.
template <class S>
constexpr bool types_are_right() {
  using sk = vorlan::secret_key<S>;
  // Equality rules out padding and extra members in the public key and signature; for the secret
  // key only its size constant is compared.
  static_assert(sizeof(vorlan::public_key<S>) == S::public_key_bytes);
  static_assert(sizeof(vorlan::signature<S>) == S::signature_bytes);
  static_assert(sk::size == S::secret_key_bytes);
  static_assert(!std::is_copy_constructible_v<sk> && !std::is_copy_assignable_v<sk>);
  static_assert(std::is_nothrow_move_constructible_v<sk> && std::is_nothrow_move_assignable_v<sk>);
  // noexcept does not evaluate its operand, so no signature or key is needed; it also covers
  // building the arguments.
  static_assert(noexcept(vorlan::verify(std::declval<const vorlan::signature<S> &>(), std::span<const std::uint8_t>(),
                                        std::declval<const vorlan::public_key<S> &>())));
  return true;
}
// The assertions inside the template are checked only when it is instantiated, which these calls
// do for both sets.
static_assert(types_are_right<vorlan::p1>() && types_are_right<vorlan::p3>());
static_assert(vorlan::p1::signature_bytes == VORLAN_P1_SIGNATURE_BYTES &&
              vorlan::p3::public_key_bytes == VORLAN_P3_PUBLICKEY_BYTES);

TYPED_TEST(cpp_test, SeededCallsGiveWhatTheCCallsGive) {
  using S = TypeParam;
  const key_material<S> m;
  std::vector<std::uint8_t> pk(S::public_key_bytes), sk(S::secret_key_bytes), sig(S::signature_bytes);
  ASSERT_EQ(S::keypair_derand(pk.data(), sk.data(), seed_a.data()), VORLAN_OK);
  ASSERT_EQ(S::signature_derand(sig.data(), m.message.data(), m.message.size(), sk.data(), seed_b.data()), VORLAN_OK);
  EXPECT_TRUE(std::equal(pk.begin(), pk.end(), m.keys.pk.bytes.begin()));
  EXPECT_TRUE(std::equal(sk.begin(), sk.end(), m.keys.sk.bytes().begin()));
  EXPECT_TRUE(std::equal(sig.begin(), sig.end(), m.sig.bytes.begin()));
}

TYPED_TEST(cpp_test, FreshKeysSignAndVerify) {
  using S = TypeParam;
  const auto keys = vorlan::generate_key_pair<S>();
  // An unseeded pair must differ from the one seed_a gives.
  EXPECT_NE(keys.pk, key_material<S>().keys.pk);
  vorlan::signature<S> sig;
  const auto message = vorlan::bytes_of("attack at dawn");
  ASSERT_EQ(vorlan::sign(sig, message, keys.sk), vorlan::result::ok);
  EXPECT_EQ(vorlan::verify(sig, message, keys.pk), vorlan::result::ok);
  EXPECT_EQ(vorlan::verify(sig, vorlan::bytes_of("attack at dusk"), keys.pk), vorlan::result::bad_signature);
  // An empty message is a legitimate input, so the mismatch is reported as a bad signature and not
  // as a bad argument.
  EXPECT_EQ(vorlan::verify(sig, {}, keys.pk), vorlan::result::bad_signature);
}

TYPED_TEST(cpp_test, SecretKeyFromStoredBytesSignsAlike) {
  using S = TypeParam;
  const key_material<S> m;
  const vorlan::secret_key<S> loaded(m.keys.sk.bytes());
  vorlan::signature<S> sig;
  ASSERT_EQ(vorlan::sign(sig, m.message, loaded, seed_b), vorlan::result::ok);
  // Equality holds because the signing seed is the same; the unseeded overload could not be
  // compared this way.
  EXPECT_EQ(sig, m.sig);
}

TYPED_TEST(cpp_test, SecretKeyIsWipedWhenMovedFromAndWhenDestroyed) {
  using sk = vorlan::secret_key<TypeParam>;
  // Raw storage lets the bytes be examined after the key's destructor has run.
  alignas(sk) unsigned char storage[sizeof(sk)];
  auto *key = new (storage) sk(vorlan::generate_key_pair<TypeParam>(seed_a).sk);
  const auto is_zero = [](std::span<const std::uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
  };
  // Without this check, the zero checks that follow could pass on a key that was never filled.
  ASSERT_FALSE(is_zero(key->bytes()));

  sk moved(std::move(*key));
  EXPECT_TRUE(is_zero(key->bytes()));
  EXPECT_FALSE(is_zero(moved.bytes()));
  *key = std::move(moved);
  EXPECT_TRUE(is_zero(moved.bytes()));

  // The key was moved back in just before, so zeros found afterwards are the destructor's work and
  // not left from the first move.
  std::destroy_at(key);
  // The storage outlives the object: what the destructor left there.
  EXPECT_TRUE(is_zero(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(storage), sk::size)));
}

// More items than the C++ call hands the C call at once, with failures on
// both sides of a block boundary.
TYPED_TEST(cpp_test, BatchResultsStayWithTheirItems) {
  using S = TypeParam;
  const key_material<S> m;
  vorlan::signature<S> bad = m.sig;
  bad.bytes.back() ^= 1;
  // All items point at the same signature and key, so only an item's index tells its result apart.
  std::vector<vorlan::batch_item<S>> items(520, {m.message, &m.sig, &m.keys.pk});
  std::vector<vorlan::result> expected(items.size(), vorlan::result::ok);
  // Item 519 is the last of the 520, so the end of the final, partial block is covered too.
  for (const size_t i : {size_t{511}, size_t{512}, size_t{519}}) {
    items[i].sig = &bad;
    expected[i] = vorlan::result::bad_signature;
  }
  // A different code between the bad signatures exposes shifted results. The call still returns
  // bad_signature, since item 511 fails first.
  items[515].key = nullptr;
  expected[515] = vorlan::result::argument;

  // No item is expected to give too_short, so a slot left unwritten shows up in the comparison.
  std::vector<vorlan::result> results(items.size(), vorlan::result::too_short);
  EXPECT_EQ(vorlan::verify_batch<S>(items, results), vorlan::result::bad_signature);
  EXPECT_EQ(results, expected);

  std::vector<vorlan::result> ok(3);
  EXPECT_EQ(vorlan::verify_batch<S>(std::span(items).first(3), ok, 1), vorlan::result::ok);
}

TYPED_TEST(cpp_test, BatchRefusesResultsShorterThanItems) {
  using S = TypeParam;
  const key_material<S> m;
  const std::vector<vorlan::batch_item<S>> items(2, {m.message, &m.sig, &m.keys.pk});
  std::vector<vorlan::result> results(1, vorlan::result::too_short);
  // Two items but one slot: the call must refuse before writing, so the slot keeps its initial
  // value.
  EXPECT_EQ(vorlan::verify_batch<S>(items, results), vorlan::result::argument);
  EXPECT_EQ(results[0], vorlan::result::too_short);
}

TEST(cpp, EveryResultIsDescribed) {
  // The value -100 stands for an unknown code; a listed result sharing its text would have no
  // description of its own.
  for (const auto r :
       {vorlan::result::ok, vorlan::result::too_short, vorlan::result::z_out_of_range, vorlan::result::bad_signature,
        vorlan::result::sign_attempts, vorlan::result::argument, vorlan::result::source}) {
    EXPECT_STRNE(vorlan::describe(r), vorlan::describe(static_cast<vorlan::result>(-100)));
  }
  EXPECT_STREQ(vorlan::version(), vorlan_version());
}

}  // namespace
