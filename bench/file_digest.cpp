// vorlan_file_digest FILE: SHAKE256 (64 bytes, hex) of FILE, read in the
// tool's chunks: the one pass a prehashed signature costs beyond signing.
#include <cstdio>

#include "cli/digest.h"
#include "cli/text.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: vorlan_file_digest FILE\n", stderr);
    return 2;
  }
  vorlan::cli::Result<vorlan::cli::FileDigest> d = vorlan::cli::digest_file(argv[1]);
  if (!d.ok()) {
    std::fprintf(stderr, "vorlan_file_digest: %s\n", d.error().message.c_str());
    return 2;
  }
  std::printf("%s  %s\n", vorlan::cli::to_hex(*d).c_str(), argv[1]);
  return 0;
}
