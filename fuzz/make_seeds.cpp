// Builds the seed corpus of the open/verify fuzz targets from a known-answer
// response file: one input (public key || signed message) per record, and
// from the first record also the key alone, a signed message one byte short,
// and a valid signature of the empty message.
// Usage: make_seeds p1|p3 response-file out-dir records
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "scheme/sign.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// Decodes two digits at a time; an odd length fails before out is touched, while a bad digit fails
// with out already cleared and partly filled.
bool from_hex(const std::string &hex, bytes &out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char *end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol must consume both characters: for "4g" it stops after the 4, so the pair is refused.
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Writes a followed directly by b, with no separator or length between them.
bool write_file(const std::string &path, const bytes &a, const bytes &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(a.data(), 1, a.size(), f) == a.size() &&
                  std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may only
  // fail to reach the disk there.
  return std::fclose(f) == 0 && ok;
}

template <class P>
int build(const char *rsp, const std::string &dir, int records) {
  std::ifstream in(rsp);
  if (!in) return std::fprintf(stderr, "cannot read %s\n", rsp), 1;
  std::string line;
  bytes pk, sk, sm;
  int written = 0;
  while (written < records && std::getline(in, line)) {
    const auto field = [&](const char *name, bytes &out) {
      // The " = " belongs to the prefix, so "smlen = 33" is not taken for the field "sm".
      const std::string prefix = std::string(name) + " = ";
      return line.rfind(prefix, 0) == 0 && from_hex(line.substr(prefix.size()), out);
    };
    // pk and sk are kept until an sm line completes the record, so both must come before it.
    if (field("pk", pk) || field("sk", sk)) continue;
    if (!field("sm", sm)) continue;
    // The lower bound on sm also keeps the one_short slice below inside the buffer.
    if (pk.size() != P::public_key_bytes || sk.size() != P::secret_key_bytes || sm.size() < P::signature_bytes)
      return std::fprintf(stderr, "%s: record %d malformed\n", rsp, written), 1;
    bool ok = write_file(dir + "/record" + std::to_string(written), pk, sm);
    if (written == 0) {
      bytes sig(P::signature_bytes);
      // Fixed randomness makes the signature, and so the seed file, the same on every run.
      const uint8_t rnd[32] = {1};
      ok = ok && vorlan::crypto_sign_signature_derand<P>(sig.data(), nullptr, 0, sk.data(), rnd) == 0;
      ok = ok && write_file(dir + "/empty_message", pk, sig);
      ok = ok && write_file(dir + "/key_only", pk, {});
      ok = ok && write_file(dir + "/one_short", pk, bytes(sm.begin(), sm.begin() + P::signature_bytes - 1));
    }
    if (!ok) return std::fprintf(stderr, "cannot write to %s\n", dir.c_str()), 1;
    ++written;
  }
  // Fewer records than requested is accepted; only none at all is an error.
  if (written == 0) return std::fprintf(stderr, "%s: no records\n", rsp), 1;
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) return std::fprintf(stderr, "usage: make_seeds p1|p3 response-file out-dir records\n"), 2;
  // Text that is not a number gives 0, which build then reports as no records.
  const int records = std::atoi(argv[4]);
  if (std::strcmp(argv[1], "p1") == 0) return build<vorlan::P1>(argv[2], argv[3], records);
  if (std::strcmp(argv[1], "p3") == 0) return build<vorlan::P3>(argv[2], argv[3], records);
  return std::fprintf(stderr, "unknown set %s\n", argv[1]), 2;
}
