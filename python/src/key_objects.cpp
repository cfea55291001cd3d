#include "key_objects.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_view.hpp"
#include "file_calls.hpp"
#include "parameter_set.hpp"
#include "results.hpp"
#include "secret_key.hpp"
#include "vorlan/vorlan.h"

namespace py = pybind11;

namespace vorlan::python {

namespace {

// The name of `member`, an enum member of a class named `type_name`: the
// package's own vorlan.Encoding, PublicFormat and PrivateFormat, or
// cryptography's classes of the same names, whose members these share.
std::string member_name(const py::handle &member, const char *type_name) {
  const py::handle type = py::type::handle_of(member);
  if (!py::hasattr(member, "name") || py::str(type.attr("__name__")).cast<std::string>() != type_name) {
    throw py::type_error(std::string("expected a vorlan.") + type_name + ", not " + Py_TYPE(member.ptr())->tp_name);
  }
  return py::str(member.attr("name")).cast<std::string>();
}

// The forms the encoders write, as pyca names them.
enum class form { raw, der, pem };

form form_of(const py::handle &encoding, const py::handle &format, const char *format_type, const char *structure) {
  const std::string e = member_name(encoding, "Encoding"), f = member_name(format, format_type);
  if (e == "Raw" && f == "Raw") return form::raw;
  if (f == structure && e == "DER") return form::der;
  if (f == structure && e == "PEM") return form::pem;
  throw py::value_error(std::string("the key is written as Encoding.Raw with ") + format_type +
                        ".Raw, or Encoding.DER or Encoding.PEM with " + format_type + "." + structure);
}

// Writes the key through one of the library's DER or PEM writers into a
// bytes object of exactly the form's size: the only copy made. A PEM's
// terminating zero goes to the byte CPython keeps past the end.
template <class Write>
py::bytes written_form(std::size_t size, bool text, Write &&write) {
  py::bytes out = new_bytes(size);
  uint8_t *bytes = bytes_of(out);
  std::size_t written = 0;
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = write(bytes, size + (text ? 1 : 0), &written);
  }
  check_signing(code);
  if (written != size) {
    wipe_bytes(bytes, size);  // it may hold a secret key: Python would free it as it is
    throw py::value_error("the library wrote a key form of an unexpected size");
  }
  return out;
}

std::unique_ptr<public_key> public_key_from_bytes(const parameter_set &set, const py::object &data) {
  const byte_view view(data);
  view.require_size(set.calls->public_key_bytes, "public key");
  return make_public_key(*set.calls, view.data());
}

void verify(const public_key &self, const py::object &signature, const py::object &data) {
  const set_calls &set = self.set();
  const byte_view sig(signature), m(data);
  if (sig.size() != set.signature_bytes) {
    PyErr_SetString(exceptions.invalid_signature,
                    ("a signature of " + std::string(set.name) + " is " + std::to_string(set.signature_bytes) +
                     " bytes, got " + std::to_string(sig.size()))
                        .c_str());
    throw py::error_already_set();
  }
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = set.verify(sig.data(), m.data(), m.size(), self.data());
  }
  check_signature(code);
}

py::bytes public_bytes(const public_key &self, const py::handle &encoding, const py::handle &format) {
  const set_calls &set = self.set();
  const uint8_t *pk = self.data();
  switch (form_of(encoding, format, "PublicFormat", "SubjectPublicKeyInfo")) {
    case form::raw: return self.raw();
    case form::der:
      return written_form(set.public_key_der_bytes, false, [&](uint8_t *out, std::size_t cap, std::size_t *len) {
        return set.public_key_to_der(out, cap, len, pk);
      });
    case form::pem: break;
  }
  return written_form(set.public_key_pem_max_bytes - 1, true, [&](uint8_t *out, std::size_t cap, std::size_t *len) {
    return set.public_key_to_pem(reinterpret_cast<char *>(out), cap, len, pk);
  });
}

// NotImplemented for what is not a PublicKey: Python then asks the other side.
py::object equal(const public_key &self, const py::handle &other) {
  if (!py::isinstance<public_key>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  const public_key &o = other.cast<const public_key &>();
  return py::bool_(&o.set() == &self.set() && std::memcmp(o.data(), self.data(), self.set().public_key_bytes) == 0);
}

// The secret key's public key, rebuilt by the library.
std::unique_ptr<public_key> public_key_of(const secret_key &sk) {
  const set_calls &set = sk.set();
  std::vector<uint8_t> pk(set.public_key_bytes);
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = sk.read([&](const uint8_t *key) { return set.public_key_from_secret(pk.data(), key); }, key_wiped);
  }
  check_signing(code);
  return make_public_key(set, pk.data());
}

// Only NoEncryption: the library writes PKCS#8 in the clear.
void require_no_encryption(const py::handle &encryption) {
  const std::string type = py::str(py::type::handle_of(encryption).attr("__name__")).cast<std::string>();
  if (type != "NoEncryption") {
    throw py::value_error(
        "the package writes private keys in the clear only (NoEncryption()); encrypt the PEM "
        "with openssl pkcs8 -topk8 and the vorlan provider, or keep the key in the vorlan tool's "
        "encrypted .sec (vorlan import)");
  }
}

// The key in one form. The bytes are Python's from here on: never wiped (as bytes(key)).
py::bytes secret_form(const secret_key &sk, form chosen) {
  const set_calls &set = sk.set();
  const auto through = [&](std::size_t size, bool text, auto write) {
    return written_form(size, text, [&](uint8_t *out, std::size_t cap, std::size_t *len) {
      return sk.read([&](const uint8_t *key) { return write(out, cap, len, key); }, key_wiped);
    });
  };
  switch (chosen) {
    case form::raw:
      return through(set.secret_key_bytes, false, [&](uint8_t *out, std::size_t, std::size_t *len, const uint8_t *k) {
        std::memcpy(out, k, set.secret_key_bytes);
        *len = set.secret_key_bytes;
        return VORLAN_OK;
      });
    case form::der: return through(set.secret_key_der_bytes, false, set.secret_key_to_der);
    case form::pem: break;
  }
  return through(set.secret_key_pem_max_bytes - 1, true,
                 [&](uint8_t *out, std::size_t cap, std::size_t *len, const uint8_t *k) {
                   return set.secret_key_to_pem(reinterpret_cast<char *>(out), cap, len, k);
                 });
}

py::bytes private_bytes(const secret_key &sk, const py::handle &encoding, const py::handle &format,
                        const py::handle &encryption) {
  const form chosen = form_of(encoding, format, "PrivateFormat", "PKCS8");
  require_no_encryption(encryption);
  return secret_form(sk, chosen);
}

// A PEM text or DER bytes handed to one of the library's readers.
struct key_input {
  explicit key_input(const py::handle &data, bool pem) : text(data, pem ? "PEM data" : "DER data") {
    if (!pem && PyUnicode_Check(data.ptr())) throw py::type_error("DER data must be bytes, not str");
  }
  text_view text;
  const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(text.data()); }
};

std::unique_ptr<public_key> load_public_key(const py::handle &data, bool pem) {
  const key_input in(data, pem);
  std::vector<uint8_t> pk(VORLAN_P3_PUBLICKEY_BYTES);
  std::size_t pk_len = 0;
  int set_id = 0, code;
  {
    const py::gil_scoped_release unlocked;
    code = pem ? vorlan_public_key_from_pem(in.text.data(), in.text.size(), pk.data(), pk.size(), &pk_len, &set_id)
               : vorlan_public_key_from_der(in.bytes(), in.text.size(), pk.data(), pk.size(), &pk_len, &set_id);
  }
  check(code);
  return make_public_key(set_of_id(set_id), pk.data());
}

// One DER element's header at `at`: its tag, and where its contents begin
// and end; false if the bytes cannot hold it.
bool der_element(std::string_view in, std::size_t at, unsigned char &tag, std::size_t &begin, std::size_t &end) {
  if (at + 2 > in.size()) return false;
  tag = static_cast<unsigned char>(in[at]);
  const auto first = static_cast<unsigned char>(in[at + 1]);
  std::size_t length = first, header = 2;
  if (first & 0x80) {
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 4 || at + 2 + count > in.size()) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | static_cast<unsigned char>(in[at + 2 + i]);
    header += count;
  }
  begin = at + header;
  end = begin + length;
  return end <= in.size();
}

// True for what is shaped as an EncryptedPrivateKeyInfo (SEQUENCE { SEQUENCE,
// OCTET STRING }) or labelled as one in PEM. Only chooses the message for a
// key the library refused.
bool looks_encrypted(std::string_view in, bool pem) {
  if (pem) return in.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos;
  unsigned char tag = 0;
  std::size_t begin = 0, end = 0, inner_begin = 0, inner_end = 0;
  if (!der_element(in, 0, tag, begin, end) || tag != 0x30) return false;
  if (!der_element(in, begin, tag, inner_begin, inner_end) || tag != 0x30) return false;
  return der_element(in, inner_end, tag, inner_begin, inner_end) && tag == 0x04;
}

[[noreturn]] void raise_encrypted() {
  PyErr_SetString(exceptions.encrypted_key,
                  "an encrypted private key: the package reads PKCS#8 in the clear only. Decrypt it with openssl "
                  "pkcs8 -in KEY -out PLAIN and the vorlan provider, or load it into the vorlan tool with vorlan "
                  "import");
  throw py::error_already_set();
}

std::unique_ptr<secret_key> load_private_key(const py::handle &data, const py::handle &password, bool pem) {
  const key_input in(data, pem);
  // Written in place, no other copy; its set is named once it is known. A
  // key that fails to load is zeroed when it is freed, as every key.
  auto key = std::make_unique<secret_key>(p1_calls);
  uint8_t *sk = key->fill();
  const std::size_t sk_cap = key->capacity();
  std::size_t sk_len = 0;
  int set_id = 0, code;
  {
    const py::gil_scoped_release unlocked;
    code = pem ? vorlan_secret_key_from_pem(in.text.data(), in.text.size(), sk, sk_cap, &sk_len, &set_id)
               : vorlan_secret_key_from_der(in.bytes(), in.text.size(), sk, sk_cap, &sk_len, &set_id);
  }
  if (code == VORLAN_OK) key->belongs_to(set_of_id(set_id));
  if (code == VORLAN_ERR_FORMAT && looks_encrypted(std::string_view(in.text.data(), in.text.size()), pem)) {
    raise_encrypted();
  }
  check(code);
  if (!password.is_none()) throw py::type_error("a password was given but the private key is not encrypted");
  return key;
}

}  // namespace

std::unique_ptr<public_key> make_public_key(const set_calls &set, const uint8_t *pk) {
  py::bytes raw = new_bytes(set.public_key_bytes);
  std::memcpy(bytes_of(raw), pk, set.public_key_bytes);
  // The library's one check of the key's form, through the writer that makes it.
  std::vector<uint8_t> der(set.public_key_der_bytes);
  std::size_t der_len = 0;
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = set.public_key_to_der(der.data(), der.size(), &der_len, pk);
  }
  check(code);
  return std::make_unique<public_key>(set, std::move(raw));
}

void add_key_objects(py::module_ &m) {
  py::class_<public_key>(m, "PublicKey", py::buffer_protocol(), R"(A public key of one parameter set.

Made by PublicKey.from_public_bytes(), SecretKey.public_key() and the load_* functions; always a key in its one
form (checked when made). Hashable and comparable (equal: same set, same bytes); memoryview(key) and bytes(key)
give its raw bytes, so it may be passed wherever the parameter sets' calls take a public key.)")
      .def_static("from_public_bytes", &public_key_from_bytes, py::arg("parameter_set"), py::arg("data"),
                  "The PublicKey of the raw bytes data (the set's public_key_bytes). ValueError for a wrong length "
                  "or a key not in its one form.")
      .def_property_readonly(
          "parameter_set", [](const public_key &k) { return parameter_set_object(k.set()); },
          "The parameter set the key belongs to.")
      .def("verify", &verify, py::arg("signature"), py::arg("data"),
           R"(Returns None if signature is valid for data under this key; raises InvalidSignature if not.

A signature of the wrong length is invalid too. data is read in place, with the GIL released.)")
      .def("public_bytes", &public_bytes, py::arg("encoding"), py::arg("format"),
           R"(The key as Encoding.Raw + PublicFormat.Raw (its raw bytes), or as Encoding.DER or Encoding.PEM
+ PublicFormat.SubjectPublicKeyInfo, the form OpenSSL reads with the vorlan provider.)")
      .def(
          "public_bytes_raw", [](const public_key &k) { return k.raw(); }, "The key's raw bytes.")
      .def("__eq__", [](const public_key &k, const py::handle &other) { return equal(k, other); })
      .def("__hash__", [](const public_key &k) { return py::hash(k.raw()); })
      .def("__len__", [](const public_key &k) { return k.set().public_key_bytes; })
      .def("__bytes__", [](const public_key &k) { return k.raw(); })
      .def("__repr__", [](const public_key &k) { return std::string("<vorlan.PublicKey of ") + k.set().name + ">"; })
      .def_buffer([](public_key &k) {
        return py::buffer_info(const_cast<uint8_t *>(k.data()), 1, py::format_descriptor<uint8_t>::format(), 1,
                               {static_cast<py::ssize_t>(k.set().public_key_bytes)}, {1}, /*readonly=*/true);
      });

  auto secret = py::reinterpret_borrow<py::class_<secret_key>>(m.attr("SecretKey"));
  secret.def("public_key", &public_key_of, "The PublicKey of this secret key, rebuilt from it by the library.")
      .def("private_bytes", &private_bytes, py::arg("encoding"), py::arg("format"), py::arg("encryption_algorithm"),
           R"(The key as Encoding.Raw + PrivateFormat.Raw (its raw bytes), or as Encoding.DER or Encoding.PEM
+ PrivateFormat.PKCS8 (PrivateKeyInfo in the clear, as OpenSSL reads it with the vorlan provider).

encryption_algorithm must be NoEncryption(): ValueError for any other. The bytes returned are Python's, never
wiped, like bytes(key).)")
      .def(
          "private_bytes_raw", [](const secret_key &sk) { return secret_form(sk, form::raw); },
          "The key's raw bytes (a copy Python never wipes, as bytes(key)).");

  m.def(
      "load_pem_public_key", [](const py::handle &data) { return load_public_key(data, true); }, py::arg("data"),
      R"(The PublicKey of a PEM "PUBLIC KEY" (SubjectPublicKeyInfo), str or bytes, of either set.

FormatError for anything else (another algorithm or label, text around the block); ValueError for a key not in
its one form.)");
  m.def(
      "load_der_public_key", [](const py::handle &data) { return load_public_key(data, false); }, py::arg("data"),
      "The PublicKey of a DER SubjectPublicKeyInfo of either set; raises as load_pem_public_key.");
  m.def(
      "load_pem_private_key",
      [](const py::handle &data, const py::handle &password) { return load_private_key(data, password, true); },
      py::arg("data"), py::arg("password") = py::none(),
      R"(The SecretKey of a PEM "PRIVATE KEY" (PKCS#8 in the clear), str or bytes, of either set.

The public key it carries must be the secret key's (FormatError if not). An encrypted key raises
EncryptedKeyError: decrypt it with openssl pkcs8 and the vorlan provider, or import it with vorlan import.
password must be None (TypeError otherwise, as the key is not encrypted). The text itself is not wiped.)");
  m.def(
      "load_der_private_key",
      [](const py::handle &data, const py::handle &password) { return load_private_key(data, password, false); },
      py::arg("data"), py::arg("password") = py::none(),
      "The SecretKey of a DER PrivateKeyInfo of either set; raises as load_pem_private_key.");
}

}  // namespace vorlan::python
