// Builds the seed corpus of the provider decoder fuzz target: for each set a
// SubjectPublicKeyInfo and a PrivateKeyInfo with and without the public key,
// of a real key pair.
// Usage: make_provider_seeds out-dir
#include <cstdio>
#include <string>
#include <vector>

#include "provider/codec.hpp"

namespace {

using namespace vorlan::provider;
using bytes = std::vector<uint8_t>;

bool write_file(const std::string &path, const bytes &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_provider_seeds out-dir\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const set_info *set : all_sets) {
    bytes pk(set->public_key_bytes), sk(set->secret_key_bytes);
    const uint8_t seed[32] = {1};
    if (set->keypair_derand(pk.data(), sk.data(), seed) != 0) return 1;
    bytes spki(spki_size(*set)), full(pkcs8_size(*set, true)), alone(pkcs8_size(*set, false));
    if (write_spki(*set, pk, spki) == 0 || write_pkcs8(*set, sk, pk, full) == 0 ||
        write_pkcs8(*set, sk, {}, alone) == 0)
      return 1;
    const std::string name = set->name;
    if (!write_file(dir + "/" + name + ".spki", spki) || !write_file(dir + "/" + name + ".pkcs8", full) ||
        !write_file(dir + "/" + name + ".pkcs8-sk", alone))
      return 1;
  }
  return 0;
}
