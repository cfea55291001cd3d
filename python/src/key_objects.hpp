// The key objects shaped like pyca/cryptography's: PublicKey, the encoders
// and loaders of the key forms shared with OpenSSL (raw, DER, PEM), and the
// vorlan tool's files (.pub, .vsig).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>

#include "set_calls.hpp"

namespace vorlan::python {

// A public key of one set, always in its one form (every coefficient below
// q: checked by the library when the object is made). Immutable, so threads
// read it with the GIL released.
class public_key {
 public:
  public_key(const set_calls &set, pybind11::bytes raw) : set_(&set), raw_(std::move(raw)) {}
  const set_calls &set() const { return *set_; }
  const pybind11::bytes &raw() const { return raw_; }
  const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(raw_.ptr())); }

 private:
  const set_calls *set_;
  pybind11::bytes raw_;
};

// A PublicKey of the set's public_key_bytes at pk; ValueError for a key not in
// its one form.
std::unique_ptr<public_key> make_public_key(const set_calls &set, const uint8_t *pk);

// PublicKey, the SecretKey's encoders and public_key(), and the load_*
// functions; after SecretKey is defined.
void add_key_objects(pybind11::module_ &m);

// verify_file, load_public_key_file, PublicKey.public_key_file and the
// sign_file of both kinds of secret key; after add_key_objects.
void add_files(pybind11::module_ &m);

}  // namespace vorlan::python
