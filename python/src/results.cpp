/*
 * Turns the library's integer results into Python exceptions or bools. add_exceptions() fills the
 * shared table of types once, while the module is being set up, and the functions after it read
 * that table whenever a call has failed. reason() supplies the text and raise() throws, while the
 * check functions and verdict() differ only in which codes they single out before falling back to
 * ValueError. These functions set Python errors, so the GIL must be held when they run.
 */
#include "results.hpp"

#include "vorlan/vorlan.h"

namespace py = pybind11;

namespace vorlan::python {

// All pointers are null until add_exceptions() has run. They are raw, owned references that are
// never given back.
exception_types exceptions{};

namespace {

// base is a type or a tuple of types.
PyObject *new_exception(py::module_ &m, const char *name, const char *doc, PyObject *base) {
  // Python takes the part before the last dot as the type's __module__, so tracebacks and pickling
  // name the public vorlan package and not the extension module inside it.
  const std::string qualified = std::string("vorlan.") + name;
  PyObject *type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  // The module keeps one reference; the one returned here lives as long as
  // the process, since the module is never unloaded.
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

// Sets the Python error first, because error_already_set picks up the pending error when it is
// constructed.
[[noreturn]] void raise(PyObject *type, int code) {
  PyErr_SetString(type, reason(code).c_str());
  throw py::error_already_set();
}

}  // namespace

// Every base must be created before the types that derive from it. PyErr_NewExceptionWithDoc takes
// a null base to mean Exception, so a wrong order would raise no error and only lose the
// inheritance.
void add_exceptions(py::module_ &m) {
  exceptions.error = new_exception(m, "Error", "Base class of the exceptions this package defines.", PyExc_Exception);
  exceptions.invalid_signature = new_exception(
      m, "InvalidSignature",
      "A signature that is not valid for its message (or file) and the public key: raised by PublicKey.verify, "
      "verify_file and ParameterSet.open. InvalidSignatureError is another name of this class.",
      exceptions.error);
  // The same type object under a second name, not a subclass, so an except clause with either name
  // catches both.
  m.add_object("InvalidSignatureError", py::reinterpret_borrow<py::object>(exceptions.invalid_signature));
  // This type and the next two derive from InvalidSignature, so a caller that catches only that
  // one still treats them as a failed verification.
  exceptions.other_key =
      new_exception(m, "OtherKeyError",
                    "A file signature made by another key than the one given (its key id is another's).",
                    exceptions.invalid_signature);
  exceptions.other_set = new_exception(m, "OtherSetError",
                                       "A file signature of the other parameter set than the public key's.",
                                       exceptions.invalid_signature);
  exceptions.whole_message = new_exception(
      m, "WholeMessageError",
      "A whole-message file signature where only prehashed ones are taken (verify_file's prehashed_only).",
      exceptions.invalid_signature);
  // Also a RuntimeError: nothing was wrong with the caller's input.
  const py::object bases = py::make_tuple(py::handle(exceptions.error), py::handle(PyExc_RuntimeError));
  exceptions.sign_attempts = new_exception(
      m, "SignAttemptsError",
      "Signing gave up: every distinct attempt the scheme allows was rejected, and no signature was made. "
      "With a valid secret key this is vanishingly unlikely; it suggests a damaged key.",
      bases.ptr());
  // Also a ValueError: the message is what the caller gave.
  const py::object value_bases = py::make_tuple(py::handle(exceptions.error), py::handle(PyExc_ValueError));
  exceptions.reserved_prefix = new_exception(
      m, "ReservedPrefixError",
      "The message begins with VORLAN_STATEMENT_CONTEXT (b'VORLAN-STATEMENT\\0'), which only the statements of file "
      "signatures may: no signature was made, so none can pass for a vorlan file signature.",
      value_bases.ptr());
  exceptions.message_changed =
      new_exception(m, "MessageChangedError",
                    "The message changed while it was being signed (another thread or process wrote to its buffer): no "
                    "signature was made. Sign a buffer nobody writes to meanwhile.",
                    bases.ptr());
  exceptions.format = new_exception(
      m, "FormatError",
      "The text or bytes are not a form the call reads: not a vorlan tool file (.vsig, .pub), not a DER or PEM "
      "key of this package, or a damaged one.",
      value_bases.ptr());
  // With FormatError as its base it is also an Error and a ValueError. check() never picks this
  // type, since no result code maps to it there.
  exceptions.encrypted_key = new_exception(
      m, "EncryptedKeyError",
      "An encrypted private key (EncryptedPrivateKeyInfo): the package reads PKCS#8 in the clear only. Decrypt it "
      "with openssl pkcs8 (and the vorlan provider) or load it into the tool with vorlan import.",
      exceptions.format);
}

// Meant for failures only: VORLAN_OK has no case and would get the default text. An unknown code
// keeps its number, so -99 reads "libvorlan rejected the input (result -99)".
std::string reason(int code) {
  switch (code) {
    case VORLAN_ERR_TOO_SHORT: return "signed message shorter than a signature";
    case VORLAN_ERR_Z_RANGE: return "a response coefficient out of range: not a valid signature";
    case VORLAN_ERR_BAD_SIGNATURE: return "the signature does not match message and key";
    case VORLAN_ERR_SIGN_ATTEMPTS: return "signing gave up after every distinct attempt was rejected";
    case VORLAN_ERR_ARGUMENT: return "a null pointer where a buffer is required";
    case VORLAN_ERR_PUBLIC_KEY: return "malformed public key: a coefficient is not below q";
    case VORLAN_ERR_SOURCE: return "the message could not be read";
    case VORLAN_ERR_RESERVED_PREFIX: return "the message begins with the prefix reserved for file statements";
    case VORLAN_ERR_MESSAGE_CHANGED: return "the message changed while it was being signed";
    case VORLAN_ERR_FORMAT: return "not a file or key form this call reads, or a damaged one";
    case VORLAN_ERR_OTHER_KEY: return "the signature was made by another key than the one given";
    case VORLAN_ERR_OTHER_SET: return "signature and key are of different parameter sets";
    case VORLAN_ERR_WHOLE_MESSAGE: return "a whole-message signature where only prehashed ones are taken";
    default: return "libvorlan rejected the input (result " + std::to_string(code) + ")";
  }
}

void check(int code) {
  if (code == VORLAN_OK) return;
  // ValueError stands unless one of the tests below replaces it. The codes are distinct, so at
  // most one test matches and their order does not matter.
  PyObject *type = PyExc_ValueError;
  if (code == VORLAN_ERR_SIGN_ATTEMPTS) type = exceptions.sign_attempts;
  if (code == VORLAN_ERR_RESERVED_PREFIX) type = exceptions.reserved_prefix;
  if (code == VORLAN_ERR_MESSAGE_CHANGED) type = exceptions.message_changed;
  if (code == VORLAN_ERR_FORMAT) type = exceptions.format;
  raise(type, code);
}

void check_signing(int code) {
  // Must come before check(), which does not know this value and would report it as an unexplained
  // library result of -2147483648.
  if (code == key_wiped) throw py::value_error("secret key has been wiped");
  check(code);
}

void check_signature(int code) {
  // The signature codes are picked out before check() sees them, as it would raise a plain
  // ValueError for each, and handlers for InvalidSignature would miss it.
  if (code == VORLAN_ERR_Z_RANGE || code == VORLAN_ERR_BAD_SIGNATURE) raise(exceptions.invalid_signature, code);
  if (code == VORLAN_ERR_OTHER_KEY) raise(exceptions.other_key, code);
  if (code == VORLAN_ERR_OTHER_SET) raise(exceptions.other_set, code);
  if (code == VORLAN_ERR_WHOLE_MESSAGE) raise(exceptions.whole_message, code);
  check(code);
}

bool is_verdict(int code) {
  // VORLAN_ERR_TOO_SHORT is left out on purpose of the rule: it speaks of the input's length, not
  // of a signature that was examined.
  return code == VORLAN_OK || code == VORLAN_ERR_Z_RANGE || code == VORLAN_ERR_BAD_SIGNATURE;
}

bool verdict(int code) {
  // With other codes gone after this line, false can only mean one of the two invalid-signature
  // results.
  if (!is_verdict(code)) raise(PyExc_ValueError, code);
  return code == VORLAN_OK;
}

}  // namespace vorlan::python
