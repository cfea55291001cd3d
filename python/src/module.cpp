// vorlan._vorlan: the parameter sets, secret keys and exceptions of the
// vorlan package over libvorlan's C API. Every input is read in place
// through the buffer protocol; every call into the library runs with the GIL
// released, so other Python threads go on meanwhile.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "argument_errors.hpp"
#include "byte_view.hpp"
#include "key_objects.hpp"
#include "parameter_set.hpp"
#include "results.hpp"
#include "secret_key.hpp"
#include "set_calls.hpp"
#include "vorlan/vorlan.h"

namespace py = pybind11;

namespace vorlan::python {

namespace {

// Sizes the stack copy in open(), which serves both sets with one fixed array. A set with a longer
// signature must be added to this maximum, or the memcpy there would run past the array.
constexpr std::size_t max_signature_bytes =
    p1_calls.signature_bytes > p3_calls.signature_bytes ? p1_calls.signature_bytes : p3_calls.signature_bytes;

// Kept for the life of the process: the module is never unloaded.
py::handle set_objects[2];

const set_calls &set_of(const parameter_set &self) { return *self.calls; }

// The SecretKey passed, which must belong to the set it is used with and
// must not be wiped.
const secret_key &usable_key(const parameter_set &self, const secret_key_argument &key) {
  const secret_key &sk = key.get();
  // Sets are compared by address, not by name or size, so each set must have exactly one table in
  // the module. parameter_set_object relies on the same identity.
  if (&sk.set() != self.calls) {
    throw py::value_error(std::string("secret key of ") + sk.set().name + " given to " + self.calls->name);
  }
  // An early refusal only. Another thread can still wipe the key once the GIL is released, so the
  // callers also handle key_wiped from the key's read().
  if (sk.wiped()) throw py::value_error("secret key has been wiped");
  return sk;
}

// Only None means "not given". An empty bytes object goes to the length check like any other
// value, so it is not silently taken as a request for fresh randomness. The view reads the
// caller's buffer in place and must live until the library call is over.
std::optional<byte_view> optional_seed(const py::object &seed, const char *what) {
  if (seed.is_none()) return std::nullopt;
  byte_view view(seed);
  view.require_size(VORLAN_SEED_BYTES, what);
  return view;
}

// For open: returns for a valid signature, raises InvalidSignature for
// an invalid one and ValueError for wrong input.
void require_valid(int code) {
  // verdict() itself raises ValueError for codes that are not verdicts, so the branch below is
  // reached only with VORLAN_ERR_Z_RANGE or VORLAN_ERR_BAD_SIGNATURE, and reason() has a text for
  // both.
  if (!verdict(code)) {
    PyErr_SetString(exceptions.invalid_signature, reason(code).c_str());
    throw py::error_already_set();
  }
}

// Everything that needs the interpreter is done before the GIL is released: the views are taken,
// both outputs are allocated and their raw pointers fetched. The unlocked block then touches plain
// memory only. The other operations here follow the same pattern.
py::tuple keypair(const parameter_set &self, const py::object &seed) {
  const set_calls &set = set_of(self);
  const auto view = optional_seed(seed, "seed");
  auto sk = std::make_unique<secret_key>(set);
  // Python treats bytes as immutable, so the object may be filled only while this function holds
  // the sole reference to it. It must not reach Python code before the library has finished
  // writing.
  py::bytes pk = new_bytes(set.public_key_bytes);
  uint8_t *pk_out = bytes_of(pk);
  uint8_t *sk_out = sk->fill();
  int code;
  {
    const py::gil_scoped_release unlocked;
    // The optional itself picks the call: with a seed the pair is derived from it, without one the
    // library draws its own randomness. view->data() is evaluated only when a seed is there.
    code = view ? set.keypair_derand(pk_out, sk_out, view->data()) : set.keypair(pk_out, sk_out);
  }
  check(code);  // on failure the key, unused, is wiped as it goes
  // Ownership of the secret key passes from the unique_ptr to the Python object here, after the
  // check, so a failed generation never shows a half-made key to the caller. The order (public,
  // secret) matters: SecretKey.generate() takes element 1.
  return py::make_tuple(pk, py::cast(std::move(sk)));
}

// A detached signature of m into out by one kind of key (a SecretKey's bytes
// or a prepared key's buffer), with rnd if given.
using signer = int (*)(const set_calls &set, uint8_t *out, const byte_view &m, const uint8_t *key, const uint8_t *rnd);

// Fits the library's two calls for a plain secret key to the signer type, so that sign_by need not
// know which kind of key it holds. A null rnd selects the call that draws its own randomness. The
// result code is passed on untouched because this runs without the GIL and must not raise.
int sign_with_secret_key(const set_calls &set, uint8_t *out, const byte_view &m, const uint8_t *key,
                         const uint8_t *rnd) {
  return rnd ? set.signature_derand(out, m.data(), m.size(), key, rnd) : set.signature(out, m.data(), m.size(), key);
}

// The prepared calls take the key first and the output second, the reverse of the plain ones. This
// wrapper hides the difference; both are uint8_t pointers, so the compiler would catch a swap only
// through const.
int sign_with_prepared_key(const set_calls &set, uint8_t *out, const byte_view &m, const uint8_t *prepared,
                           const uint8_t *rnd) {
  return rnd ? set.signature_prepared_derand(prepared, out, m.data(), m.size(), rnd)
             : set.signature_prepared(prepared, out, m.data(), m.size());
}

// The detached signature (with_message false) or the signed message: the
// signature followed by the message, as the library's sign writes it.
template <class Key>
py::bytes sign_by(const set_calls &set, signer detached, const Key &key, const py::object &message,
                  const py::object &rnd, bool with_message) {
  // The message is viewed before the output is allocated because its length decides the size: a
  // 10-byte message gives signature_bytes + 10 for a signed message and signature_bytes alone for
  // a detached signature.
  const byte_view m(message);
  const auto r = optional_seed(rnd, "rnd");
  py::bytes out = new_bytes(set.signature_bytes + (with_message ? m.size() : 0));
  uint8_t *sig = bytes_of(out);
  int code;
  {
    const py::gil_scoped_release unlocked;
    // read() hands the lambda the key's bytes, or returns key_wiped without a signature if the key
    // was wiped first. The code is carried out of the block and turned into an exception only
    // after the GIL is held again, since no Python call may be made in here.
    code = key.read([&](const uint8_t *k) { return detached(set, sig, m, k, r ? r->data() : nullptr); }, key_wiped);
    // The message follows the signature only once signing has succeeded. The size test keeps
    // memcpy from being given an empty buffer's pointer, which may be null and is not allowed even
    // for zero bytes.
    if (code == VORLAN_OK && with_message && m.size() != 0) std::memcpy(sig + set.signature_bytes, m.data(), m.size());
  }
  // Raises before out is returned, so a buffer left unfilled or half filled by a failed call is
  // dropped and never reaches the caller.
  check_signing(code);
  return out;
}

py::bytes sign(const parameter_set &self, const py::object &message, const secret_key_argument &key,
               const py::object &rnd) {
  // usable_key() runs while the arguments are being built, so a key of the other set or a wiped
  // one is refused before the message is looked at or any output is allocated.
  return sign_by(set_of(self), sign_with_secret_key, usable_key(self, key), message, rnd, false);
}

py::bytes sign_message(const parameter_set &self, const py::object &message, const secret_key_argument &key,
                       const py::object &rnd) {
  return sign_by(set_of(self), sign_with_secret_key, usable_key(self, key), message, rnd, true);
}

bool verify(const parameter_set &self, const py::object &signature, const py::object &message,
            const py::object &public_key) {
  const set_calls &set = set_of(self);
  // The views are declared outside the unlocked block, so they outlast the library call and are
  // destroyed only after the GIL has been taken back. Moving them inside would end their hold on
  // Python objects without it.
  const byte_view sig(signature), m(message), pk(public_key);
  // The library call is given no length for the signature or the key, so both sizes must be
  // checked here before their pointers are passed on. The message may have any length, and its
  // size goes along with it.
  sig.require_size(set.signature_bytes, "signature");
  pk.require_size(set.public_key_bytes, "public key");
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = set.verify(sig.data(), m.data(), m.size(), pk.data());
  }
  // False covers both an out-of-range response and a mismatch. A public key the library rejects is
  // wrong input and raises ValueError, so callers cannot mistake it for a bad signature.
  return verdict(code);
}

// Verifies private copies of signature and message and returns the copy of
// the message: another thread writing into a mutable signed message while
// the GIL is released cannot make this return bytes other than those verified.
py::bytes open(const parameter_set &self, const py::object &signed_message, const py::object &public_key) {
  const set_calls &set = set_of(self);
  const byte_view sm(signed_message), pk(public_key);
  pk.require_size(set.public_key_bytes, "public key");
  // VORLAN_ERR_TOO_SHORT is not a verdict, so this call always throws. The subtraction below
  // depends on that: with one byte too few, mlen would wrap round to the largest std::size_t. A
  // length of exactly signature_bytes passes and means an empty message.
  if (sm.size() < set.signature_bytes) require_valid(VORLAN_ERR_TOO_SHORT);
  const std::size_t mlen = sm.size() - set.signature_bytes;
  py::bytes m = new_bytes(mlen);
  uint8_t *out = bytes_of(m);
  int code;
  {
    const py::gil_scoped_release unlocked;
    // The array has room for the larger set, but only the current set's signature_bytes are
    // written and verified. Both copies must be complete before verify() runs, because it has to
    // see the very bytes that are returned.
    uint8_t sig[max_signature_bytes];
    std::memcpy(sig, sm.data(), set.signature_bytes);
    if (mlen != 0) std::memcpy(out, sm.data() + set.signature_bytes, mlen);
    code = set.verify(sig, out, mlen, pk.data());
  }
  // Until this returns, m holds bytes nobody has vouched for. Returning it or passing it on
  // earlier would hand out an unverified message.
  require_valid(code);
  return m;
}

// Works in three steps: every item is viewed and checked under the GIL, the library verifies the
// whole batch without it, and the result codes become bools in the order of the items. A malformed
// item raises in the first step, before any signature is verified.
py::list verify_batch(const parameter_set &self, const py::iterable &items, unsigned threads) {
  const set_calls &set = set_of(self);
  // Owns the views for the whole batch. The pointer vectors below refer to the memory these views
  // give access to, so views must stay alive until verify_batch has returned.
  std::vector<byte_view> views;
  std::vector<const uint8_t *> sigs, msgs, pks;
  std::vector<uint64_t> mlens;
  for (const py::handle item : items) {
    // sigs grows by one for each accepted item, so its size is the zero-based index of the current
    // one. The text must be built before the push_back below, or the errors would name the next
    // item.
    const std::string where = "item " + std::to_string(sigs.size()) + ": ";
    // A str is a sequence too: without the second test "abc" would pass the length check as a
    // triple, and its characters would be taken for signature, message and key.
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item)) {
      throw py::type_error(where + "expected a (signature, message, public_key) sequence");
    }
    const py::sequence triple = py::reinterpret_borrow<py::sequence>(item);
    if (triple.size() != 3) throw py::value_error(where + "expected (signature, message, public_key)");
    views.emplace_back(triple[0]);
    views.emplace_back(triple[1]);
    views.emplace_back(triple[2]);
    // These references are taken only after all three emplace_back calls, since each of those may
    // reallocate the vector and leave earlier references dangling. For the second item views holds
    // six entries, so sig is views[3], m is views[4] and pk is views[5].
    const byte_view &sig = views[views.size() - 3], &m = views[views.size() - 2], &pk = views.back();
    sig.require_size(set.signature_bytes, (where + "signature").c_str());
    pk.require_size(set.public_key_bytes, (where + "public key").c_str());
    sigs.push_back(sig.data());
    msgs.push_back(m.data());
    mlens.push_back(m.size());
    pks.push_back(pk.data());
  }
  // Starting from an error code and not from zero matters because VORLAN_OK would count as a valid
  // signature. An entry the library did not write thus ends as a ValueError below, never as True.
  std::vector<int> results(sigs.size(), VORLAN_ERR_ARGUMENT);
  {
    const py::gil_scoped_release unlocked;
    // The overall result repeats the first failing item's, read below.
    (void)set.verify_batch(sigs.size(), sigs.data(), msgs.data(), mlens.data(), pks.data(), results.data(), threads);
  }
  py::list verdicts;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // One item with a non-verdict result raises for the whole batch, and the bools gathered so far
    // are dropped. An invalid signature does not: it becomes False in its place.
    if (!is_verdict(results[i])) throw py::value_error("item " + std::to_string(i) + ": " + reason(results[i]));
    verdicts.append(results[i] == VORLAN_OK);
  }
  return verdicts;
}

// A public key the library has prepared once, for many verifications. The
// buffer is written before the object is shared and only read after, so
// threads verify under it at once, with the GIL released, without a lock.
class prepared_public_key {
 public:
  // The byte size is rounded up to whole 64-bit words: 20 bytes would need (20 + 7) / 8 = 3 words,
  // or 24 bytes. The words are left uninitialised, so the object must not be used until
  // public_key_prepare has succeeded on it.
  explicit prepared_public_key(const set_calls &set)
      : set_(&set), words_(new uint64_t[(set.prepared_public_key_bytes + 7) / 8]) {}
  const set_calls &set() const { return *set_; }
  // The writable pointer is for prepare_public_key alone. Writing through it once the object has
  // gone to Python would break the lock-free reading that verify_prepared relies on.
  uint8_t *data() { return reinterpret_cast<uint8_t *>(words_.get()); }
  const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(words_.get()); }

 private:
  // The buffer gets its alignment from being an array of uint64_t. Should the library ask for more
  // than that, the build stops here and the storage must be allocated in another way.
  static_assert(VORLAN_PREPARED_ALIGNMENT <= alignof(uint64_t));
  const set_calls *set_;
  std::unique_ptr<uint64_t[]> words_;
};

std::unique_ptr<prepared_public_key> prepare_public_key(const parameter_set &self, const py::object &public_key) {
  const set_calls &set = set_of(self);
  const byte_view pk(public_key);
  pk.require_size(set.public_key_bytes, "public key");
  auto prepared = std::make_unique<prepared_public_key>(set);
  uint8_t *out = prepared->data();
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = set.public_key_prepare(out, pk.data());
  }
  // Stands before the return so that no object with an unfinished buffer gets out. This is also
  // why verify_prepared has no public key to check: every prepared key that Python can hold has
  // passed here.
  check(code);  // ValueError for a key the library rejects
  return prepared;
}

bool verify_prepared(const prepared_public_key &self, const py::object &signature, const py::object &message) {
  const set_calls &set = self.set();
  const byte_view sig(signature), m(message);
  sig.require_size(set.signature_bytes, "signature");
  int code;
  {
    const py::gil_scoped_release unlocked;
    // Reads the prepared words without a lock, which works because nothing writes them after
    // preparation. The caller's reference to the Python object keeps them alive while the GIL is
    // released.
    code = set.verify_prepared(self.data(), sig.data(), m.data(), m.size());
  }
  return verdict(code);
}

std::unique_ptr<prepared_secret_key> prepare_secret_key(const parameter_set &self, const secret_key_argument &key) {
  const secret_key &sk = usable_key(self, key);
  const set_calls &set = set_of(self);
  // The new object is still private to this call, so its buffer can be written without guarding
  // against other users. Only the source key, which other threads may share, needs read().
  auto prepared = std::make_unique<prepared_secret_key>(set);
  uint8_t *out = prepared->fill();
  int code;
  {
    const py::gil_scoped_release unlocked;
    // The lambda's key is the raw bytes and hides the Python argument of the same name. The
    // expansion runs wholly inside read(), because the pointer is meant for use only during that
    // call.
    code = sk.read([&](const uint8_t *key) { return set.secret_key_prepare(out, key); }, key_wiped);
  }
  check_signing(code);  // on failure the buffer holds no key
  return prepared;
}

// There is no usable_key() step here: the prepared key carries its own set, so the two cannot
// disagree, and a wiped key shows up as key_wiped from read() inside sign_by.
py::bytes sign_prepared(const prepared_secret_key &self, const py::object &message, const py::object &rnd) {
  return sign_by(self.set(), sign_with_prepared_key, self, message, rnd, false);
}

py::bytes sign_message_prepared(const prepared_secret_key &self, const py::object &message, const py::object &rnd) {
  return sign_by(self.set(), sign_with_prepared_key, self, message, rnd, true);
}

std::unique_ptr<secret_key> load_secret_key(const parameter_set &self, const py::object &data) {
  const set_calls &set = set_of(self);
  const byte_view view(data);
  // Only the length is checked at this point; the content is copied as it is. The check must come
  // before the memcpy, which copies view.size() bytes into a buffer made for the set's
  // secret_key_bytes.
  view.require_size(set.secret_key_bytes, "secret key");
  auto sk = std::make_unique<secret_key>(set);
  // Copies straight from the caller's buffer into the key's own memory. Going through a temporary
  // bytes object would leave a copy of the secret that is never wiped.
  std::memcpy(sk->fill(), view.data(), view.size());
  return sk;
}

// What the package makes of a result code, for the tests of the mapping:
// "sign" and "keypair" return None or raise, "verify" returns the verdict,
// "open" and "verify_file" (the key objects' verify too) return None or raise.
py::object result_of(const std::string &operation, int code) {
  if (operation == "verify") return py::bool_(verdict(code));
  if (operation == "open") {
    require_valid(code);
    return py::none();
  }
  if (operation == "verify_file") {
    check_signature(code);
    return py::none();
  }
  if (operation == "sign" || operation == "keypair") {
    check(code);
    return py::none();
  }
  // Reached for an unknown name whatever the code, so a misspelt operation in a test fails even
  // when the code is VORLAN_OK.
  throw py::value_error("unknown operation (keypair, sign, verify, open or verify_file)");
}

}  // namespace

py::object parameter_set_object(const set_calls &set) {
  // Any set other than p1_calls maps to index 1, so a third set would need a change here. The
  // borrow adds a reference for the caller and leaves the one kept in set_objects alone. It works
  // only after the module's initialisation has filled the array.
  return py::reinterpret_borrow<py::object>(set_objects[&set == &p1_calls ? 0 : 1]);
}

}  // namespace vorlan::python

PYBIND11_MODULE(_vorlan, m) {
  using namespace vorlan::python;
  m.doc() = "libvorlan's two parameter sets (p1, p3), secret keys and exceptions; see the vorlan package.";
  m.attr("library_version") = vorlan_version();
  // The exception types must exist before any function that raises them can run, as the pointers
  // in exceptions are null until this call.
  add_exceptions(m);

  py::class_<secret_key>(m, "SecretKey", py::buffer_protocol(), R"(A secret key in memory the package wipes.

Made by SecretKey.generate(), ParameterSet.keypair(), SecretKey.from_private_bytes() (ParameterSet.secret_key())
and load_pem_private_key()/load_der_private_key(). The bytes are zeroed by wipe(), at the end of a
with block and when the object is freed. memoryview(key) reads them in place, read-only; bytes(key) makes a copy
that Python never wipes. A wiped key cannot sign (ValueError).)")
      .def_property_readonly(
          "parameter_set", [](const secret_key &sk) { return parameter_set_object(sk.set()); },
          "The parameter set the key belongs to.")
      .def_property_readonly("wiped", &secret_key::wiped, "True once the key has been wiped.")
      .def("wipe", &secret_key::wipe,
           "Zeroes the key for good, after any signature using it has finished. Calling it again does nothing.")
      .def(
          "__enter__", [](py::object self) { return self; }, "Returns the key itself.")
      .def(
          "__exit__", [](secret_key &sk, const py::args &) { sk.wipe(); }, "Wipes the key.")
      .def("__len__", &secret_key::size)
      .def("__repr__",
           [](const secret_key &sk) {
             // Shows the set and the wiped state only, so that printing or logging a key never
             // reveals its bytes.
             return std::string("<vorlan.SecretKey of ") + sk.set().name + (sk.wiped() ? ", wiped>" : ">");
           })
      .def_static(
          "generate", [](const parameter_set &s) -> py::object { return keypair(s, py::none())[1]; },
          py::arg("parameter_set"),
          "A new SecretKey of parameter_set (vorlan.p1 or vorlan.p3), from the operating system's randomness.")
      .def_static("from_private_bytes", &load_secret_key, py::arg("parameter_set"), py::arg("data"),
                  "A SecretKey holding a copy of data (the set's secret_key_bytes), as ParameterSet.secret_key().")
      .def(
          "sign",
          [](const secret_key &sk, const py::object &data, const py::object &rnd) {
            // Needs no check that key and set match, because the set is taken from the key itself.
            // A wiped key is reported by check_signing() within sign_by.
            return sign_by(sk.set(), sign_with_secret_key, sk, data, rnd, false);
          },
          py::arg("data"), py::kw_only(), py::arg("rnd") = py::none(),
          R"(Signs data and returns the detached signature, as ParameterSet.sign() does.

With rnd (32 bytes) the signature is deterministic. Raises SignAttemptsError, ReservedPrefixError,
MessageChangedError, and ValueError for a wiped key.)")
      .def_buffer([](secret_key &sk) {
        // buffer_info takes a non-const pointer, hence the cast; the readonly flag is what makes
        // pybind11 refuse a request for a writable buffer. Dropping it would let Python code
        // change the key in place. The layout is one dimension of unsigned bytes with a stride of
        // 1.
        return py::buffer_info(const_cast<uint8_t *>(sk.data()), 1, py::format_descriptor<uint8_t>::format(), 1,
                               {static_cast<py::ssize_t>(sk.size())}, {1}, /*readonly=*/true);
      });

  py::class_<prepared_public_key>(m, "PreparedPublicKey", R"(A public key prepared once for many verifications.

Made by ParameterSet.prepare_public_key(). Its verify() gives the same verdicts as ParameterSet.verify() with the
key it was made from, about twice as fast: the key's polynomials are expanded once, not at every call. It holds
no secret; threads may verify under one object at once.)")
      .def_property_readonly(
          "parameter_set", [](const prepared_public_key &k) { return parameter_set_object(k.set()); },
          "The parameter set the key belongs to.")
      .def("verify", &verify_prepared, py::arg("signature"), py::arg("message"),
           R"(True if signature is valid for message under this key, False if not.

Raises ValueError for a signature of the wrong length.)")
      .def("__repr__", [](const prepared_public_key &k) {
        return std::string("<vorlan.PreparedPublicKey of ") + k.set().name + ">";
      });

  py::class_<prepared_secret_key>(m, "PreparedSecretKey", R"(A secret key prepared once for many signatures.

Made by ParameterSet.prepare_secret_key(). Its sign() and sign_message() give exactly the signatures
ParameterSet.sign() and sign_message() give with the key it was made from (the same with rnd, equally valid
without), faster: the key's public polynomials are expanded once. It holds the secret key and its expansion and is
wiped like a SecretKey: by wipe(), at the end of a with block and when the object is freed; a wiped key cannot
sign (ValueError). Its bytes are never readable from Python.)")
      .def_property_readonly(
          "parameter_set", [](const prepared_secret_key &k) { return parameter_set_object(k.set()); },
          "The parameter set the key belongs to.")
      .def_property_readonly("wiped", &prepared_secret_key::wiped, "True once the key has been wiped.")
      .def("wipe", &prepared_secret_key::wipe,
           "Zeroes the key for good, after any signature using it has finished. Calling it again does nothing.")
      .def(
          "__enter__", [](py::object self) { return self; }, "Returns the key itself.")
      .def(
          "__exit__", [](prepared_secret_key &k, const py::args &) { k.wipe(); }, "Wipes the key.")
      .def("sign", &sign_prepared, py::arg("message"), py::kw_only(), py::arg("rnd") = py::none(),
           "Signs message and returns the detached signature, as ParameterSet.sign() does.")
      .def("sign_message", &sign_message_prepared, py::arg("message"), py::kw_only(), py::arg("rnd") = py::none(),
           "Returns the signed message, as ParameterSet.sign_message() does.")
      .def("__repr__", [](const prepared_secret_key &k) {
        return std::string("<vorlan.PreparedSecretKey of ") + k.set().name + (k.wiped() ? ", wiped>" : ">");
      });

  // Registered after the key classes, so the signatures pybind11 generates for these methods can
  // show their Python names. It must also precede the py::cast calls below, which fail for a type
  // that is not yet registered.
  py::class_<parameter_set>(m, "ParameterSet", "A parameter set of Vorlan: its sizes and operations.")
      .def_property_readonly(
          "name", [](const parameter_set &s) { return s.calls->name; }, "The set's name, e.g. 'Vorlan-p-I'.")
      .def_property_readonly(
          "public_key_bytes", [](const parameter_set &s) { return s.calls->public_key_bytes; },
          "Length of a public key.")
      .def_property_readonly(
          "secret_key_bytes", [](const parameter_set &s) { return s.calls->secret_key_bytes; },
          "Length of a secret key.")
      .def_property_readonly(
          "signature_bytes", [](const parameter_set &s) { return s.calls->signature_bytes; },
          "Length of a detached signature; a signed message is this much longer than its message.")
      .def_property_readonly(
          "seed_bytes", [](const parameter_set &) { return VORLAN_SEED_BYTES; }, "Length of seed= and rnd=.")
      .def("keypair", &keypair, py::kw_only(), py::arg("seed") = py::none(),
           R"(Generates a key pair: (public key as bytes, SecretKey).

With seed (32 bytes) the pair is that seed's, the same every time; without, the seed comes from the operating
system.)")
      .def("sign", &sign, py::arg("message"), py::arg("secret_key"), py::kw_only(), py::arg("rnd") = py::none(),
           R"(Signs message and returns the detached signature (signature_bytes).

With rnd (32 bytes) the signature is deterministic; without, fresh randomness comes from the operating system.
Raises SignAttemptsError if signing gave up, ValueError for a key of another set or a wiped key and TypeError for
a secret_key that is not a SecretKey.)")
      .def("sign_message", &sign_message, py::arg("message"), py::arg("secret_key"), py::kw_only(),
           py::arg("rnd") = py::none(),
           "Returns the signed message: the detached signature followed by the message. rnd as for sign().")
      .def("verify", &verify, py::arg("signature"), py::arg("message"), py::arg("public_key"),
           R"(True if signature is valid for message under public_key, False if not.

Raises ValueError for a signature or public key of the wrong length and for a public key the library rejects.)")
      .def("open", &open, py::arg("signed_message"), py::arg("public_key"),
           R"(Returns the message of a signed message whose signature is valid under public_key.

Raises InvalidSignature for an invalid signature and ValueError for a signed message shorter than a
signature or a public key of the wrong length or rejected by the library. The message returned is exactly the
bytes that were verified, even if another thread writes into signed_message meanwhile.)")
      .def("verify_batch", &verify_batch, py::arg("items"), py::kw_only(), py::arg("threads") = 0,
           R"(Verifies (signature, message, public_key) triples; returns one bool per item, in order.

threads: how many threads verify at once (0: one per core; at most 256 are used). Raises ValueError, naming
the item, for an item of the wrong length or with a public key the library rejects.)")
      .def("prepare_public_key", &prepare_public_key, py::arg("public_key"),
           R"(A PreparedPublicKey of public_key (public_key_bytes), for verifying many signatures under it.

Raises ValueError for a public key of the wrong length or one the library rejects.)")
      .def("prepare_secret_key", &prepare_secret_key, py::arg("secret_key"),
           R"(A PreparedSecretKey of secret_key, for making many signatures with it.

The SecretKey stays as it was (wipe it separately when done). Raises ValueError for a key of another set or a
wiped key and TypeError for a secret_key that is not a SecretKey.)")
      .def("secret_key", &load_secret_key, py::arg("data"),
           R"(A SecretKey holding a copy of data (secret_key_bytes).

The source is not wiped: pass a bytearray (or other mutable buffer) and zero it yourself to leave no copy.)")
      .def("__repr__", [](const parameter_set &s) { return std::string("vorlan.") + s.calls->tag; });

  // release() leaves the reference with the bare handle, which does no counting of its own;
  // without it the object would be freed at the end of this statement. The order is fixed by
  // parameter_set_object: p1 at 0 and p3 at 1.
  set_objects[0] = py::cast(parameter_set{&p1_calls}).release();
  set_objects[1] = py::cast(parameter_set{&p3_calls}).release();
  // The attribute takes its own reference, so deleting or rebinding it from Python does not
  // disturb the object that keys return as their parameter_set.
  m.attr("p1") = set_objects[0];
  m.attr("p3") = set_objects[1];

  // For the freed-memory test: where a prepared secret key's buffer lies, and its size.
  m.def(
      "_prepared_secret_key_address",
      [](const prepared_secret_key &k) { return reinterpret_cast<std::uintptr_t>(k.address()); }, py::arg("key"),
      "For tests: the address of a prepared secret key's buffer.");
  m.def(
      "_prepared_secret_key_bytes", [](const parameter_set &s) { return s.calls->prepared_secret_key_bytes; },
      py::arg("parameter_set"), "For tests: the size of a prepared secret key's buffer.");
  // Comes after the class definitions above because it adds methods to SecretKey, and before
  // add_files, which in turn extends the PublicKey created here.
  add_key_objects(m);
  add_files(m);

  m.def("_result_of", &result_of, py::arg("operation"), py::arg("code"),
        "For tests: what the package makes of a libvorlan result code.");

  // A fork() leaves the keys' locks as the parent's threads held them.
  py::module_::import("os").attr("register_at_fork")(py::arg("after_in_child") =
                                                         py::cpp_function([] { wiped_secret::repair_after_fork(); }));

  // Last, once every function is defined.
  guard_argument_errors(m);
}
