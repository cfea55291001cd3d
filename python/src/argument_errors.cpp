#include "argument_errors.hpp"

#include <string>
#include <string_view>

namespace py = pybind11;

namespace vorlan::python {

namespace {

// pybind11's message is its own text (the function, the signatures it
// accepts) followed by this and the arguments' reprs.
constexpr std::string_view arguments_shown = "\nInvoked with: ";

PyCFunctionWithKeywords function_of(PyObject *function) {
  return reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(PyCFunction_GET_FUNCTION(function)));
}

// The dispatcher pybind11 gives every function it makes.
PyCFunctionWithKeywords pybind11_dispatcher() {
  static const PyCFunctionWithKeywords dispatcher = function_of(py::cpp_function([] {}).ptr());
  return dispatcher;
}

// True if one of the signatures has a parameter `name` ("name: type").
bool has_parameter(std::string_view signatures, const std::string &name) {
  return signatures.find("(" + name + ": ") != std::string_view::npos ||
         signatures.find(", " + name + ": ") != std::string_view::npos;
}

// What was passed, by type only: the positional arguments' types, then the
// keyword arguments' (named only where a signature has that parameter).
std::string argument_types(PyObject *args, PyObject *kwargs, std::string_view signatures) {
  std::string types;
  const auto add = [&](const std::string &item) { types += (types.empty() ? "" : ", ") + item; };
  for (Py_ssize_t i = 0; args != nullptr && i < PyTuple_GET_SIZE(args); ++i) {
    add(Py_TYPE(PyTuple_GET_ITEM(args, i))->tp_name);
  }
  PyObject *key, *value;
  Py_ssize_t position = 0;
  while (kwargs != nullptr && PyDict_Next(kwargs, &position, &key, &value)) {
    const char *name = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
    if (name == nullptr) PyErr_Clear();
    const bool known = name != nullptr && has_parameter(signatures, name);
    add((known ? std::string(name) : std::string("an unknown keyword")) + "=" + Py_TYPE(value)->tp_name);
  }
  return types.empty() ? "none" : types;
}

// With a failed call's exception set: if it is pybind11's message for
// arguments it could not convert, puts one in its place (and drops the
// original, and whatever it was raised from) that ends with the arguments'
// types instead of their reprs. A TypeError whose message cannot be read is
// replaced too: it might have been that message.
void hide_arguments(PyObject *args, PyObject *kwargs) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  const py::object text = py::reinterpret_steal<py::object>(value != nullptr ? PyObject_Str(value) : nullptr);
  Py_ssize_t size = 0;
  const char *utf8 = text ? PyUnicode_AsUTF8AndSize(text.ptr(), &size) : nullptr;
  const std::string_view message = utf8 != nullptr ? std::string_view(utf8, static_cast<std::size_t>(size)) : "";
  const std::size_t shown = message.find(arguments_shown);
  if (utf8 != nullptr && shown == std::string_view::npos) {
    PyErr_Restore(type, value, traceback);  // not an argument error: as it was
    return;
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear();  // from reading the message, if that failed
  const std::string_view own = message.substr(0, shown == std::string_view::npos ? 0 : shown);
  const std::string replaced = std::string(own.empty() ? "incompatible function arguments" : own) +
                               "\nInvoked with arguments of types: " + argument_types(args, kwargs, own);
  PyErr_SetString(PyExc_TypeError, replaced.c_str());
}

PyObject *guarded_dispatcher(PyObject *self, PyObject *args, PyObject *kwargs) {
  PyObject *result = pybind11_dispatcher()(self, args, kwargs);
  if (result == nullptr) hide_arguments(args, kwargs);
  return result;
}

PyCFunction guarded() { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&guarded_dispatcher)); }

// Gives one function made by pybind11 the guarded dispatcher.
void guard_function(py::handle function) {
  PyObject *f = function.ptr();
  if (PyInstanceMethod_Check(f)) f = PyInstanceMethod_GET_FUNCTION(f);
  if (!PyCFunction_Check(f)) throw py::import_error("cannot guard the argument errors of a non-builtin function");
  auto *object = reinterpret_cast<PyCFunctionObject *>(f);
  PyMethodDef *definition = object->m_ml;
  if (definition->ml_meth == guarded()) return;
  // Called through tp_call, which reads ml_meth at every call: pybind11's form.
  if (function_of(f) != pybind11_dispatcher() || definition->ml_flags != (METH_VARARGS | METH_KEYWORDS) ||
      object->vectorcall != nullptr) {
    throw py::import_error(std::string("cannot guard the argument errors of ") + definition->ml_name);
  }
  definition->ml_meth = guarded();
}

void guard_members(PyObject *members, const std::string &module_name);

// One member of a module or class: a function, a method, a property, a
// submodule or a class of this module; anything else is no function.
void guard_member(PyObject *member, const std::string &module_name) {
  const py::handle m(member);
  if (PyModule_Check(member)) {
    if (py::str(m.attr("__name__")).cast<std::string>().rfind(module_name + ".", 0) == 0) {
      guard_members(PyModule_GetDict(member), module_name);
    }
  } else if (PyType_Check(member)) {
    if (py::hasattr(m, "__module__") && py::str(m.attr("__module__")).cast<std::string>() == module_name) {
      guard_members(reinterpret_cast<PyTypeObject *>(member)->tp_dict, module_name);
    }
  } else if (PyObject_TypeCheck(member, &PyProperty_Type)) {
    for (const char *accessor : {"fget", "fset", "fdel"}) {
      const py::object f = m.attr(accessor);
      if (!f.is_none()) guard_function(f);
    }
  } else if (PyObject_TypeCheck(member, &PyStaticMethod_Type)) {
    guard_function(m.attr("__func__"));
  } else if (PyInstanceMethod_Check(member) || PyCFunction_Check(member)) {
    guard_function(m);
  }
}

void guard_members(PyObject *members, const std::string &module_name) {
  PyObject *key, *value;
  Py_ssize_t position = 0;
  while (PyDict_Next(members, &position, &key, &value)) guard_member(value, module_name);
}

}  // namespace

void guard_argument_errors(const py::module_ &m) {
  guard_members(PyModule_GetDict(m.ptr()), py::str(m.attr("__name__")).cast<std::string>());
}

}  // namespace vorlan::python
