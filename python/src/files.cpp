// The vorlan tool's files: .pub texts read and written, .vsig texts verified
// and made, of data in memory, at a path or read from a file object.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "byte_view.hpp"
#include "file_calls.hpp"
#include "key_objects.hpp"
#include "parameter_set.hpp"
#include "results.hpp"
#include "secret_key.hpp"
#include "vorlan/vorlan.h"

namespace py = pybind11;

namespace vorlan::python {

namespace {

// How much of a file object one read asks for: the most a verification or
// signature holds of it at once.
constexpr std::size_t read_chunk_bytes = 256 * 1024;

// A message source over data in memory (one piece) or a file object (pieces
// of read_chunk_bytes, read into a bytearray of that size). The library calls
// next() with the GIL released; reading a file object takes it back for the
// read alone. A read that raises ends the call with -7; the exception is kept
// and raised again once the call returns (rethrow_read_error()).
class message_reader {
 public:
  // From a bytes-like object: its bytes in place.
  explicit message_reader(byte_view data) : data_(std::move(data)) {}
  // From a file object: readinto() if it has one, else read().
  explicit message_reader(const py::handle &file)
      : file_(py::reinterpret_borrow<py::object>(file)), readinto_(py::hasattr(file, "readinto")),
        chunk_(py::reinterpret_steal<py::object>(PyByteArray_FromStringAndSize(nullptr, read_chunk_bytes))) {
    if (!chunk_) throw py::error_already_set();
    // Held for the whole call, so nothing can resize the chunk under the library.
    data_.emplace(chunk_);
  }

  static int next(void *context, const uint8_t **chunk, std::size_t *len) {
    return static_cast<message_reader *>(context)->next(chunk, len);
  }

  // With the GIL held, after the library's call.
  void rethrow_read_error() {
    if (error_) {
      py::error_already_set error = std::move(*error_);
      error_.reset();
      throw error;
    }
  }

 private:
  int next(const uint8_t **chunk, std::size_t *len) {
    if (!file_) {  // in memory: everything at once, then the end
      *chunk = data_->data();
      *len = done_ ? 0 : data_->size();
      done_ = true;
      return 0;
    }
    const py::gil_scoped_acquire held;
    try {
      *chunk = data_->data();
      *len = read_piece();
      return 0;
    } catch (py::error_already_set &e) {
      error_.emplace(std::move(e));
    } catch (const py::builtin_exception &e) {  // the checks of read_piece
      e.set_error();
      error_.emplace();
    } catch (const std::exception &e) {  // pybind11's own, e.g. a cast that failed
      PyErr_SetString(PyExc_TypeError, e.what());
      error_.emplace();
    }
    return 1;
  }

  // One read into the chunk: how many bytes it gave (0 at the end).
  std::size_t read_piece() {
    uint8_t *into = const_cast<uint8_t *>(data_->data());
    if (readinto_) {
      const py::object got = file_.attr("readinto")(chunk_);
      if (got.is_none()) throw py::type_error("the file object's readinto() returned None (non-blocking?)");
      if (!PyLong_Check(got.ptr())) throw py::type_error("the file object's readinto() returned no count");
      const Py_ssize_t n = PyLong_AsSsize_t(got.ptr());
      if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
      if (n < 0 || static_cast<std::size_t>(n) > read_chunk_bytes) {
        throw py::value_error("the file object's readinto() returned an impossible count");
      }
      return static_cast<std::size_t>(n);
    }
    const py::object got = file_.attr("read")(read_chunk_bytes);
    if (PyUnicode_Check(got.ptr())) throw py::type_error("the file object must be opened in binary mode");
    const byte_view piece(got);
    if (piece.size() > read_chunk_bytes) throw py::value_error("the file object's read() gave more than asked");
    if (piece.size() != 0) std::memcpy(into, piece.data(), piece.size());
    return piece.size();
  }

  std::optional<byte_view> data_;
  py::object file_;
  bool readinto_ = false;
  py::object chunk_;
  bool done_ = false;
  std::optional<py::error_already_set> error_;
};

bool is_path(const py::handle &object) { return PyUnicode_Check(object.ptr()) || py::hasattr(object, "__fspath__"); }

// The source of data: bytes-like data in place, or a file object.
message_reader reader_of(const py::handle &data) {
  if (PyObject_CheckBuffer(data.ptr())) return message_reader(byte_view(data));
  if (py::hasattr(data, "readinto") || py::hasattr(data, "read")) return message_reader(data);
  throw py::type_error(std::string("data must be bytes-like, a path (str or os.PathLike) or a binary file object, "
                                   "not ") +
                       Py_TYPE(data.ptr())->tp_name);
}

// A public key argument: a PublicKey, or the text of a .pub file.
std::unique_ptr<public_key> load_public_key_file(const py::handle &text);

const public_key &key_argument(const py::handle &given, std::unique_ptr<public_key> &loaded) {
  if (py::isinstance<public_key>(given)) return given.cast<const public_key &>();
  if (PyUnicode_Check(given.ptr())) return *(loaded = load_public_key_file(given));
  throw py::type_error(std::string("public_key must be a vorlan PublicKey or the text of a .pub file, not ") +
                       Py_TYPE(given.ptr())->tp_name);
}

// The .pub text of a key, with an optional comment.
std::string public_key_file(const public_key &key, const std::optional<std::string> &comment) {
  const set_calls &set = key.set();
  const file_calls &calls = file_calls_of(set);
  std::string out(calls.public_key_file_max_bytes, '\0');
  std::size_t len = 0;
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = calls.public_key_file(out.data(), out.size(), &len, key.data(), comment ? comment->data() : nullptr,
                                 comment ? comment->size() : 0);
  }
  check(code);
  out.resize(len);
  return out;
}

std::unique_ptr<public_key> load_public_key_file(const py::handle &text) {
  const text_view in(text, "text");
  std::vector<uint8_t> pk(VORLAN_P3_PUBLICKEY_BYTES);
  std::size_t pk_len = 0;
  int set_id = 0, code;
  {
    const py::gil_scoped_release unlocked;
    code = vorlan_public_key_from_file(in.data(), in.size(), pk.data(), pk.size(), &pk_len, &set_id);
  }
  check(code);
  return make_public_key(set_of_id(set_id), pk.data());
}

// A -7 of a path: the error the library's open or read left in errno, if
// any. As every exception of the package, it names no argument's value: not
// the path either.
[[noreturn]] void raise_unreadable(int error) {
  if (error != 0) {
    errno = error;
    PyErr_SetFromErrno(PyExc_OSError);
  } else {
    PyErr_SetString(PyExc_OSError, "the file could not be read");
  }
  throw py::error_already_set();
}

// io.open(path, "rb"); its OSError raised again without the path.
py::object open_for_reading(const py::handle &path) {
  try {
    return py::module_::import("io").attr("open")(path, "rb");
  } catch (py::error_already_set &e) {
    if (!e.matches(PyExc_OSError)) throw;
    const py::object number = e.value().attr("errno"), text = e.value().attr("strerror");
    if (number.is_none()) raise_unreadable(0);
    PyErr_SetObject(PyExc_OSError, py::make_tuple(number, text).ptr());
    throw py::error_already_set();
  }
}

// Text the library wrote, as str; a trusted comment's bytes that are not
// UTF-8 come back as lone surrogates (bytes.decode's "surrogateescape").
py::str decoded(const char *text, std::size_t len) {
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(len), "surrogateescape"));
}

py::str verify_file(const py::handle &signature, const py::handle &key_given, const py::handle &data,
                    bool prehashed_only) {
  const text_view sig(signature, "signature");
  std::unique_ptr<public_key> loaded;
  const public_key &key = key_argument(key_given, loaded);
  // The key as its .pub text, not raw: the library then tells a signature of
  // the other set (OtherSetError) from a key text it cannot read.
  const std::string pub = public_key_file(key, std::nullopt);
  const auto *pk = reinterpret_cast<const uint8_t *>(pub.data());
  const unsigned flags = prehashed_only ? VORLAN_FILE_PREHASHED_ONLY : 0u;
  char comment[VORLAN_TRUSTED_COMMENT_MAX_BYTES + 1];
  std::size_t comment_len = 0;
  int code;
  if (is_path(data)) {
    const py::bytes path = py::module_::import("os").attr("fsencode")(data);
    const char *p = PyBytes_AS_STRING(path.ptr());
    if (std::strlen(p) != static_cast<std::size_t>(PyBytes_GET_SIZE(path.ptr()))) {
      throw py::value_error("the path holds a zero byte");
    }
    int error = 0;
    {
      const py::gil_scoped_release unlocked;
      errno = 0;
      code = vorlan_file_verify_path(sig.data(), sig.size(), pk, pub.size(), flags, p, comment, sizeof comment,
                                     &comment_len);
      error = errno;
    }
    if (code == VORLAN_ERR_SOURCE) raise_unreadable(error);
  } else {
    message_reader reader = reader_of(data);
    {
      const py::gil_scoped_release unlocked;
      code = vorlan_file_verify(sig.data(), sig.size(), pk, pub.size(), flags, &message_reader::next, &reader, comment,
                                sizeof comment, &comment_len);
    }
    reader.rethrow_read_error();
  }
  check_signature(code);
  return decoded(comment, comment_len);
}

// The tool's default trusted comment: "signed 2025-01-31 12:00:00 UTC", with
// ", file NAME" for a path whose name the format can hold.
std::string default_trusted_comment(const py::handle &data) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
  std::string comment = std::string("signed ") + when + " UTC";
  if (is_path(data)) {
    const py::object os = py::module_::import("os");
    const py::str name = os.attr("path").attr("basename")(os.attr("fsdecode")(data));
    // Printable, and no space at the end, where the comment would end with it.
    if (name.attr("isprintable")().cast<bool>() && !name.equal(py::str("")) && name.equal(name.attr("rstrip")())) {
      PyObject *utf8 = PyUnicode_AsUTF8String(name.ptr());
      if (utf8 == nullptr) {
        PyErr_Clear();  // not UTF-8 (a name of undecodable bytes): left out
      } else {
        const std::string tail = ", file " + std::string(PyBytes_AS_STRING(utf8), PyBytes_GET_SIZE(utf8));
        Py_DECREF(utf8);
        if (comment.size() + tail.size() <= VORLAN_TRUSTED_COMMENT_MAX_BYTES) comment += tail;
      }
    }
  }
  return comment;
}

// The .vsig text of data signed by a key of either kind, through sign(next,
// context, trusted, trusted_len, comment, comment_len, key bytes).
template <class Key, class Sign>
py::str sign_file(const Key &key, Sign sign, const py::handle &data, const std::optional<std::string> &trusted,
                  const std::optional<std::string> &comment) {
  const std::string trusted_comment = trusted ? *trusted : default_trusted_comment(data);
  py::object opened;
  if (is_path(data)) opened = open_for_reading(data);
  message_reader reader = reader_of(opened ? py::handle(opened) : data);
  std::string out(file_calls_of(key.set()).file_signature_max_bytes, '\0');
  std::size_t len = 0;
  int code;
  {
    const py::gil_scoped_release unlocked;
    code = key.read(
        [&](const uint8_t *k) {
          return sign(out.data(), out.size(), &len, &message_reader::next, &reader, trusted_comment.data(),
                      trusted_comment.size(), comment ? comment->data() : nullptr, comment ? comment->size() : 0, k);
        },
        key_wiped);
  }
  if (opened) opened.attr("close")();
  reader.rethrow_read_error();
  check_signing(code);
  return decoded(out.data(), len);
}

constexpr const char *sign_file_doc = R"(The text of a .vsig file (prehashed, as vorlan sign writes it) of data.

data: bytes-like (read in place), a path (str or os.PathLike) or a binary file object, read in pieces of 256 KiB
with the GIL released while the library hashes. trusted_comment (signed; by default "signed <UTC time>", with
", file <name>" for a path) and comment (unsigned; none by default) follow the tool's rules: one line of UTF-8
without control characters, at most 1024 bytes (ValueError otherwise). A read that raises raises here.)";

// sign_file on the class of one kind of key, through its row's call.
template <class Key>
void add_sign_file(py::module_ &m, const char *class_name, decltype(file_calls::file_sign) file_calls::*call) {
  auto keys = py::reinterpret_borrow<py::class_<Key>>(m.attr(class_name));
  keys.def(
      "sign_file",
      [call](const Key &key, const py::handle &data, const std::optional<std::string> &trusted,
             const std::optional<std::string> &comment) {
        return sign_file(key, file_calls_of(key.set()).*call, data, trusted, comment);
      },
      py::arg("data"), py::kw_only(), py::arg("trusted_comment") = py::none(), py::arg("comment") = py::none(),
      sign_file_doc);
}

}  // namespace

void add_files(py::module_ &m) {
  m.def("load_public_key_file", &load_public_key_file, py::arg("text"),
        R"(The PublicKey of the text of a vorlan tool .pub file (str or bytes), of either set.

FormatError for a text that is not a public key file or whose key id is not its key's; ValueError for a key not
in its one form.)");
  m.def("verify_file", &verify_file, py::arg("signature"), py::arg("public_key"), py::arg("data"), py::kw_only(),
        py::arg("prehashed_only") = false,
        R"(Verifies a vorlan tool file signature (the text of a .vsig, str or bytes) of data under public_key
(a PublicKey, or the text of a .pub file) and returns its trusted comment ("" for a whole-message signature).

data: bytes-like (read in place), a path (str or os.PathLike, read by the library in pieces) or a binary file
object (read in pieces of 256 KiB), with the GIL released while the library hashes. Raises InvalidSignature for an
altered file, trusted comment or signature, and its subclasses OtherKeyError (made by another key), OtherSetError
(of the other set) and WholeMessageError (a whole-message signature with prehashed_only); FormatError for a
signature text that is not a vorlan signature; ReservedPrefixError for a whole-message signature of a file that
begins with the statement prefix; OSError for a path that cannot be read; what a file object's read raises.)");

  auto pk = py::reinterpret_borrow<py::class_<public_key>>(m.attr("PublicKey"));
  pk.def("public_key_file", &public_key_file, py::kw_only(), py::arg("comment") = py::none(),
         R"(The text of a vorlan tool .pub file of this key, as vorlan keygen writes it.

comment: an optional untrusted comment (one line of UTF-8 without control characters; ValueError otherwise).)");

  add_sign_file<secret_key>(m, "SecretKey", &file_calls::file_sign);
  add_sign_file<prepared_secret_key>(m, "PreparedSecretKey", &file_calls::file_sign_prepared);
}

}  // namespace vorlan::python
