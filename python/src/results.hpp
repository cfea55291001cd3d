// libvorlan's result codes as Python sees them: success, a verdict of
// "invalid signature", or an exception carrying the library's reason. Codes
// this module does not know (a newer library) raise ValueError generically.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace vorlan::python {

// The package's own exception types, created once by the module.
struct exception_types {
  PyObject *error;              // vorlan.Error, base of the two below
  PyObject *invalid_signature;  // vorlan.InvalidSignatureError
  PyObject *sign_attempts;      // vorlan.SignAttemptsError
  PyObject *reserved_prefix;    // vorlan.ReservedPrefixError
  PyObject *message_changed;    // vorlan.MessageChangedError
};
extern exception_types exceptions;

// Creates the types and adds them to the module.
void add_exceptions(pybind11::module_ &m);

// The library's reason for a nonzero result.
std::string reason(int code);

// For key generation and signing: returns on success, else raises
// SignAttemptsError for "signing gave up", ReservedPrefixError for a message
// that begins like a file statement, MessageChangedError for one that changed
// while it was signed, and ValueError for any other code.
void check(int code);

// True for the results of verification that are verdicts: success, or a
// signature that is not valid for the message and key.
bool is_verdict(int code);

// For verification: true for success, false for a signature that is not
// valid for the message and key; raises ValueError for every other code
// (wrong input rather than a wrong signature).
bool verdict(int code);

}  // namespace vorlan::python
