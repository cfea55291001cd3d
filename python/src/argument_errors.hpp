// pybind11 answers arguments that no signature of a function accepts with a
// TypeError that repeats the repr of every argument: a secret key passed as
// bytes, a seed or rnd would be written into the exception, and from there
// into tracebacks and logs. Every function of this module is called through
// a dispatcher that puts a message naming only the arguments' types in its
// place.
#pragma once

#include <pybind11/pybind11.h>

namespace vorlan::python {

// Gives every function of `m` (its functions, its classes' methods and
// property getters, its submodules') the dispatcher that rewrites argument
// errors. Raises ImportError for a function of a form it cannot guard,
// rather than leave it unguarded.
void guard_argument_errors(const pybind11::module_ &m);

}  // namespace vorlan::python
