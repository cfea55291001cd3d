// libvorlan's result codes as Python sees them: success, a verdict of
// "invalid signature", or an exception carrying the library's reason. Codes
// this module does not know (a newer library) raise ValueError generically.
#pragma once

#include <pybind11/pybind11.h>

#include <climits>
#include <string>

namespace vorlan::python {

// Never a libvorlan result: a secret key's read() gives it for a key already wiped.
inline constexpr int key_wiped = INT_MIN;

// The package's own exception types, created once by the module.
struct exception_types {
  PyObject *error;              // vorlan.Error, base of all below
  PyObject *invalid_signature;  // vorlan.InvalidSignature (also named InvalidSignatureError)
  PyObject *other_key;          // vorlan.OtherKeyError, an InvalidSignature
  PyObject *other_set;          // vorlan.OtherSetError, an InvalidSignature
  PyObject *whole_message;      // vorlan.WholeMessageError, an InvalidSignature
  PyObject *sign_attempts;      // vorlan.SignAttemptsError
  PyObject *reserved_prefix;    // vorlan.ReservedPrefixError
  PyObject *message_changed;    // vorlan.MessageChangedError
  PyObject *format;             // vorlan.FormatError, a ValueError
  PyObject *encrypted_key;      // vorlan.EncryptedKeyError, a FormatError
};
extern exception_types exceptions;

// Creates the types and adds them to the module.
void add_exceptions(pybind11::module_ &m);

// The library's reason for a nonzero result.
std::string reason(int code);

// For key generation, signing and the key forms: returns on success, else
// raises SignAttemptsError for "signing gave up", ReservedPrefixError for a
// message that begins like a file statement, MessageChangedError for one that
// changed while it was signed, FormatError for a text or DER that is not a
// form the call reads, and ValueError for any other code.
void check(int code);

// check() for the calls that read a secret key: a key wiped while the call
// waited raises like one wiped before (ValueError).
void check_signing(int code);

// For the calls that raise on a signature that does not verify (the key
// objects' verify, verify_file): InvalidSignature for a malformed or altered
// signature, OtherKeyError, OtherSetError and WholeMessageError (each an
// InvalidSignature) for -11, -12 and -13; every other code as check() has it.
void check_signature(int code);

// True for the results of verification that are verdicts: success, or a
// signature that is not valid for the message and key.
bool is_verdict(int code);

// For verification: true for success, false for a signature that is not
// valid for the message and key; raises ValueError for every other code
// (wrong input rather than a wrong signature).
bool verdict(int code);

}  // namespace vorlan::python
