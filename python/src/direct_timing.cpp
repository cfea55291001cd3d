// vorlan._vorlan._direct: the benchmark's baseline. The same libvorlan calls
// the package makes, timed one by one from C++ with no Python in between, so
// the benchmark can set the package's time per call against them in one run.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "byte_view.hpp"
#include "parameter_set.hpp"
#include "results.hpp"
#include "secret_key.hpp"

namespace py = pybind11;

namespace vorlan::python {

namespace {

// Nanoseconds of each of `count` calls of call(), which must succeed.
template <class Call>
std::vector<int64_t> time_each(std::size_t count, Call &&call) {
  std::vector<int64_t> ns(count);
  int failed = VORLAN_OK;
  {
    const py::gil_scoped_release unlocked;
    for (auto &t : ns) {
      const auto start = std::chrono::steady_clock::now();
      const int code = call();
      const auto end = std::chrono::steady_clock::now();
      if (code != VORLAN_OK) failed = code;
      t = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    }
  }
  check(failed);
  return ns;
}

std::vector<int64_t> verify_ns(const parameter_set &set, const py::object &signature, const py::object &message,
                               const py::object &public_key, std::size_t count) {
  const set_calls &calls = *set.calls;
  const byte_view sig(signature), m(message), pk(public_key);
  sig.require_size(calls.signature_bytes, "signature");
  pk.require_size(calls.public_key_bytes, "public key");
  return time_each(count, [&] { return calls.verify(sig.data(), m.data(), m.size(), pk.data()); });
}

std::vector<int64_t> sign_ns(const parameter_set &set, const py::object &message, const secret_key &sk,
                             std::size_t count) {
  const set_calls &calls = *set.calls;
  if (&sk.set() != set.calls) throw py::value_error("secret key of another set");
  const byte_view m(message);
  std::vector<uint8_t> sig(calls.signature_bytes);
  return time_each(count, [&] { return calls.signature(sig.data(), m.data(), m.size(), sk.data()); });
}

}  // namespace

void add_direct_timing(py::module_ &m) {
  py::module_ direct = m.def_submodule("_direct", "For the benchmark: libvorlan's calls timed from C++.");
  direct.def("verify_ns", &verify_ns, py::arg("parameter_set"), py::arg("signature"), py::arg("message"),
             py::arg("public_key"), py::arg("count"), "Nanoseconds of each of count verify calls.");
  direct.def("sign_ns", &sign_ns, py::arg("parameter_set"), py::arg("message"), py::arg("secret_key"),
             py::arg("count"), "Nanoseconds of each of count signature calls (fresh randomness each).");
}

}  // namespace vorlan::python
