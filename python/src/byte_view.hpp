// Read access to the bytes of any object with the buffer protocol (bytes,
// bytearray, memoryview, mmap, array, ...) in place, without a copy. The
// buffer stays exported, so its owner can neither resize nor free it, until
// the view goes away; the view may be read with the GIL released. Also the
// text arguments (str or bytes-like) and the bytes objects the calls write.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace vorlan::python {

class byte_view {
 public:
  // Raises TypeError for an object without the buffer protocol and
  // BufferError for a non-contiguous one.
  explicit byte_view(pybind11::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &buffer_, PyBUF_SIMPLE) != 0) throw pybind11::error_already_set();
  }
  byte_view(const byte_view &) = delete;
  byte_view &operator=(const byte_view &) = delete;
  byte_view(byte_view &&other) noexcept : buffer_(other.buffer_) { other.buffer_.obj = nullptr; }
  byte_view &operator=(byte_view &&) = delete;
  // Releasing a buffer may run Python code: the GIL must be held here.
  ~byte_view() {
    if (buffer_.obj != nullptr) PyBuffer_Release(&buffer_);
  }

  const uint8_t *data() const { return static_cast<const uint8_t *>(buffer_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(buffer_.len); }

  // Raises ValueError unless the view holds exactly `expected` bytes.
  const byte_view &require_size(std::size_t expected, const char *what) const {
    if (size() != expected) {
      throw pybind11::value_error(std::string(what) + " must be " + std::to_string(expected) + " bytes, got " +
                                  std::to_string(size()));
    }
    return *this;
  }

 private:
  Py_buffer buffer_{};
};

// A text argument: a str (its UTF-8, which the str keeps) or any bytes-like
// object, read in place. Raises TypeError, naming the type, for anything else.
class text_view {
 public:
  text_view(pybind11::handle object, const char *what) {
    if (PyUnicode_Check(object.ptr())) {
      Py_ssize_t size = 0;
      const char *utf8 = PyUnicode_AsUTF8AndSize(object.ptr(), &size);
      if (utf8 == nullptr) throw pybind11::error_already_set();
      text_ = std::string_view(utf8, static_cast<std::size_t>(size));
      str_ = pybind11::reinterpret_borrow<pybind11::object>(object);
    } else if (PyObject_CheckBuffer(object.ptr())) {
      const byte_view &bytes = view_.emplace(object);
      text_ = std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    } else {
      throw pybind11::type_error(std::string(what) + " must be str or bytes, not " + Py_TYPE(object.ptr())->tp_name);
    }
  }
  const char *data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }

 private:
  std::optional<byte_view> view_;
  pybind11::object str_;
  std::string_view text_;
};

// A new bytes object of `size` bytes, to be written through bytes_of before
// anything else sees it. CPython keeps one byte past the end, always zero:
// a call that writes a terminating zero may be given size + 1 bytes of room.
inline pybind11::bytes new_bytes(std::size_t size) {
  PyObject *b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (b == nullptr) throw pybind11::error_already_set();
  return pybind11::reinterpret_steal<pybind11::bytes>(b);
}

inline uint8_t *bytes_of(pybind11::bytes &b) { return reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(b.ptr())); }

}  // namespace vorlan::python
