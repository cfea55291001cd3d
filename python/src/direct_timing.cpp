// vorlan._vorlan._direct: the benchmark's baseline. The same libvorlan calls
// the package makes, timed one by one from C++ with no Python in between, so
// the benchmark can set the package's time per call against them in one run.
#include <pybind11/pybind11.h>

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

// Nanoseconds taken by `count` calls of call(), each of which must succeed.
template <class Call>
int64_t time_calls(std::size_t count, Call &&call) {
  int failed = VORLAN_OK;
  std::chrono::steady_clock::duration taken{};
  {
    const py::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      const int code = call(i);
      if (code != VORLAN_OK) failed = code;
    }
    taken = std::chrono::steady_clock::now() - start;
  }
  check(failed);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(taken).count();
}

int64_t verify_ns(const parameter_set &set, const py::object &signature, const py::object &message,
                  const py::object &public_key, std::size_t count) {
  const set_calls &calls = *set.calls;
  const byte_view sig(signature), m(message), pk(public_key);
  sig.require_size(calls.signature_bytes, "signature");
  pk.require_size(calls.public_key_bytes, "public key");
  return time_calls(count, [&](std::size_t) { return calls.verify(sig.data(), m.data(), m.size(), pk.data()); });
}

// One deterministic signature per rnd, so both sides of the benchmark do the
// same signing attempts.
int64_t sign_ns(const parameter_set &set, const py::object &message, const secret_key_argument &key,
                const py::list &rnds) {
  const set_calls &calls = *set.calls;
  const secret_key &sk = key.get();
  if (&sk.set() != set.calls) throw py::value_error("secret key of another set");
  const byte_view m(message);
  std::vector<byte_view> r;
  for (const py::handle rnd : rnds) r.emplace_back(rnd).require_size(VORLAN_SEED_BYTES, "rnd");
  std::vector<uint8_t> sig(calls.signature_bytes);
  return time_calls(r.size(), [&](std::size_t i) {
    return calls.signature_derand(sig.data(), m.data(), m.size(), sk.data(), r[i].data());
  });
}

}  // namespace

void add_direct_timing(py::module_ &m) {
  py::module_ direct = m.def_submodule("_direct", "For the benchmark: libvorlan's calls timed from C++.");
  direct.def("verify_ns", &verify_ns, py::arg("parameter_set"), py::arg("signature"), py::arg("message"),
             py::arg("public_key"), py::arg("count"), "Nanoseconds taken by count verify calls.");
  direct.def("sign_ns", &sign_ns, py::arg("parameter_set"), py::arg("message"), py::arg("secret_key"),
             py::arg("rnds"), "Nanoseconds taken by one deterministic signature per rnd.");
}

}  // namespace vorlan::python
