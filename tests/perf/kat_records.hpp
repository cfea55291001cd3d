// Regenerates a known-answer record (tests/common/kat_file.h) on
// the path in force.
#pragma once

#include <string>

#include "random/kat_rng.h"
#include "scheme/nist_api.hpp"
#include "tests/common/kat_file.h"

namespace vorlan::test {

// "" if keys, signed message and opening match the record byte for byte, else
// what differed.
template <class P>
std::string check_kat_record(const kat_record &r) {
  randombytes_init(r.seed.data(), nullptr, 256);
  bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
  crypto_sign_keypair<P>(pk.data(), sk.data());
  if (pk != r.pk) return "pk";
  if (sk != r.sk) return "sk";
  bytes sm(P::signature_bytes + r.msg.size());
  uint64_t smlen = 0;
  if (crypto_sign<P>(sm.data(), &smlen, r.msg.data(), r.msg.size(), sk.data()) != 0) return "sign failed";
  sm.resize(smlen);
  if (sm != r.sm) return "sm";
  bytes m(sm.size());
  uint64_t mlen = 0;
  if (crypto_sign_open<P>(m.data(), &mlen, sm.data(), sm.size(), pk.data()) != 0) return "open failed";
  m.resize(mlen);
  if (m != r.msg) return "opened message";
  return "";
}

}  // namespace vorlan::test
