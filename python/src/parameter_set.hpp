// The Python objects vorlan.p1 and vorlan.p3: a parameter set's sizes and
// operations. Each instance only points at its set's C calls.
#pragma once

#include <pybind11/pybind11.h>

#include "set_calls.hpp"

namespace vorlan::python {

struct parameter_set {
  const set_calls *calls;
};

// The module's instance for a set (vorlan.p1 for p1_calls), set up by the
// module; a secret key names its set through it.
pybind11::object parameter_set_object(const set_calls &set);

}  // namespace vorlan::python
