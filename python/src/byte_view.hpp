// Read access to the bytes of any object with the buffer protocol (bytes,
// bytearray, memoryview, mmap, array, ...) in place, without a copy. The
// buffer stays exported, so its owner can neither resize nor free it, until
// the view goes away; the view may be read with the GIL released.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace vorlan::python
