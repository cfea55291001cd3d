// libvorlan's calls timed one by one from C++, with no Python in between: the
// baseline of python/benchmarks/overhead.py, which runs this program beside
// the package and alternates rounds of the two. One request per line on
// stdin, its nanoseconds on stdout (hex byte strings; every call must
// succeed):
//
//   verify SET COUNT SIGNATURE MESSAGE PUBLIC_KEY   COUNT calls of _verify
//   sign SET MESSAGE SECRET_KEY RND...              one _signature_derand per RND
//
// SET is p1 or p3. Any other line, a malformed one or a failed call ends the
// program with status 1 and a message on stderr.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/wipe.hpp"
#include "lib/sets.hpp"

namespace {

using vorlan::lib::api_set;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "vorlan_call_timing: %s\n", what.c_str());
  std::exit(1);
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of one hex word of the request, of exactly `size` bytes if size
// is not 0.
std::vector<uint8_t> hex_word(std::istringstream &words, std::size_t size, const char *what) {
  std::string hex;
  if (!(words >> hex) || hex.size() % 2 != 0) fail(std::string("no hex bytes for the ") + what);
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) fail(std::string("not hex: the ") + what);
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  vorlan::secure_wipe(hex.data(), hex.size());
  if (size != 0 && bytes.size() != size) fail(std::string("wrong size: the ") + what);
  return bytes;
}

const api_set &set_word(std::istringstream &words) {
  std::string tag;
  words >> tag;
  for (const api_set &set : vorlan::lib::api_sets)
    if (tag == set.tag) return set;
  fail("no set " + tag);
}

// Nanoseconds taken by `count` calls of call(i), each of which must succeed.
template <class Call>
int64_t time_calls(std::size_t count, Call &&call) {
  int failed = VORLAN_OK;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    const int code = call(i);
    if (code != VORLAN_OK) failed = code;
  }
  const auto taken = std::chrono::steady_clock::now() - start;
  if (failed != VORLAN_OK) fail("a call failed: " + std::to_string(failed));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(taken).count();
}

int64_t verify_ns(std::istringstream &words) {
  const api_set &set = set_word(words);
  std::size_t count = 0;
  if (!(words >> count)) fail("no count");
  const std::vector<uint8_t> sig = hex_word(words, set.signature_bytes, "signature");
  const std::vector<uint8_t> m = hex_word(words, 0, "message");
  const std::vector<uint8_t> pk = hex_word(words, set.public_key_bytes, "public key");
  return time_calls(count, [&](std::size_t) { return set.verify(sig.data(), m.data(), m.size(), pk.data()); });
}

// One deterministic signature per rnd, so that both sides of the benchmark
// make the same signing attempts.
int64_t sign_ns(std::istringstream &words) {
  const api_set &set = set_word(words);
  const std::vector<uint8_t> m = hex_word(words, 0, "message");
  std::vector<uint8_t> sk = hex_word(words, set.secret_key_bytes, "secret key");
  std::vector<std::vector<uint8_t>> rnds;
  while (words >> std::ws && !words.eof()) rnds.push_back(hex_word(words, VORLAN_SEED_BYTES, "rnd"));
  std::vector<uint8_t> sig(set.signature_bytes);
  const int64_t ns = time_calls(rnds.size(), [&](std::size_t i) {
    return set.signature_derand(sig.data(), m.data(), m.size(), sk.data(), rnds[i].data());
  });
  vorlan::secure_wipe(sk.data(), sk.size());
  return ns;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string request;
    words >> request;
    int64_t ns = 0;
    if (request == "verify") {
      ns = verify_ns(words);
    } else if (request == "sign") {
      ns = sign_ns(words);
    } else {
      fail("no request " + request);
    }
    vorlan::secure_wipe(line.data(), line.size());
    std::cout << ns << std::endl;
  }
  return 0;
}
