// Reads the records of a known-answer response file (count, seed, mlen, msg,
// pk, sk, smlen, sm as hex lines) and checks them against the scheme.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "random/rng.h"
#include "scheme/sign.hpp"

namespace vorlan::test {

struct kat_record {
  int count = -1;
  std::vector<uint8_t> seed, msg, pk, sk, sm;
};

inline std::vector<uint8_t> from_hex(const std::string &hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// The first max_records records of the file (all of them if it holds fewer).
inline std::vector<kat_record> read_kat(const std::string &path, size_t max_records) {
  std::vector<kat_record> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    if (key == "count") {
      if (out.size() == max_records) break;
      out.emplace_back();
      out.back().count = std::stoi(value);
    } else if (out.empty()) {
      continue;
    } else if (key == "seed") {
      out.back().seed = from_hex(value);
    } else if (key == "msg") {
      out.back().msg = from_hex(value);
    } else if (key == "pk") {
      out.back().pk = from_hex(value);
    } else if (key == "sk") {
      out.back().sk = from_hex(value);
    } else if (key == "sm") {
      out.back().sm = from_hex(value);
    }
  }
  return out;
}

// Regenerates one record; returns "" if every byte matches, else what differed.
template <class P>
std::string check_kat_record(const kat_record &r) {
  randombytes_init(r.seed.data(), nullptr, 256);
  std::vector<uint8_t> pk(P::public_key_bytes), sk(P::secret_key_bytes);
  crypto_sign_keypair<P>(pk.data(), sk.data());
  if (pk != r.pk) return "pk";
  if (sk != r.sk) return "sk";
  std::vector<uint8_t> sm(P::signature_bytes + r.msg.size());
  uint64_t smlen = 0;
  if (crypto_sign<P>(sm.data(), &smlen, r.msg.data(), r.msg.size(), sk.data()) != 0) return "sign failed";
  sm.resize(smlen);
  if (sm != r.sm) return "sm";
  std::vector<uint8_t> m(sm.size());
  uint64_t mlen = 0;
  if (crypto_sign_open<P>(m.data(), &mlen, sm.data(), sm.size(), pk.data()) != 0) return "open failed";
  m.resize(mlen);
  if (m != r.msg) return "opened message";
  return "";
}

}  // namespace vorlan::test
