// The built libraries as a user's linker sees them: the shared one exports
// exactly the C API under SONAME libvorlan.so.0 and needs nothing beyond the
// C++ runtime and the C library; the static one defines no other global
// name. And the layering behind them: the scheme draws no randomness of its
// own, and the tool carries one copy of the scheme.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string output_of(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

std::set<std::string> public_api() {
  std::set<std::string> names{"vorlan_version",
                              "vorlan_public_key_from_der",
                              "vorlan_secret_key_from_der",
                              "vorlan_public_key_from_pem",
                              "vorlan_secret_key_from_pem",
                              "vorlan_file_verify",
                              "vorlan_file_verify_path",
                              "vorlan_public_key_from_file"};
  for (const char *set : {"p1", "p3"}) {
    for (const char *call : {"keypair",
                             "keypair_derand",
                             "sign",
                             "open",
                             "signature",
                             "signature_derand",
                             "statement_signature",
                             "verify",
                             "verify_stream",
                             "public_key_from_secret",
                             "verify_batch",
                             "public_key_prepare",
                             "verify_prepared",
                             "secret_key_prepare",
                             "signature_prepared",
                             "signature_prepared_derand",
                             "prepared_secret_key_wipe",
                             "public_key_to_der",
                             "secret_key_to_der",
                             "public_key_to_pem",
                             "secret_key_to_pem",
                             "file_sign",
                             "file_sign_prepared",
                             "public_key_file",
                             "verify_init",
                             "verify_init_prepared",
                             "verify_update",
                             "verify_final"}) {
      names.insert(std::string("vorlan_") + set + "_" + call);
    }
  }
  return names;
}

// (type letter, name) of each line "address type name" of nm's output.
std::vector<std::pair<char, std::string>> nm_symbols(const std::string &options, const std::string &file) {
  std::vector<std::pair<char, std::string>> symbols;
  std::istringstream lines(output_of(std::string(VORLAN_NM) + " " + options + " '" + file + "'"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name && type.size() == 1) symbols.emplace_back(type[0], name);
  }
  return symbols;
}

// The libraries named by the (NEEDED) lines of readelf -d.
std::vector<std::string> needed_libraries(const std::string &dynamic) {
  std::vector<std::string> names;
  std::istringstream lines(dynamic);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("(NEEDED)"), from = line.find('['), to = line.rfind(']');
    if (open != std::string::npos && from != std::string::npos && to > from) {
      names.push_back(line.substr(from + 1, to - from - 1));
    }
  }
  return names;
}

TEST(shared_library, ExportsExactlyThePublicApi) {
  std::set<std::string> exported;
  for (const auto &[type, name] : nm_symbols("-D --defined-only", VORLAN_SHARED_LIB)) {
    if (type == 'A') continue;  // the version node itself, VORLAN_0
    exported.insert(name.substr(0, name.find('@')));
  }
  EXPECT_EQ(exported, public_api());
}

TEST(shared_library, HasTheVersionedSoname) {
  const std::string dynamic = output_of(std::string(VORLAN_READELF) + " -d '" + VORLAN_SHARED_LIB + "'");
  EXPECT_NE(dynamic.find("Library soname: [libvorlan.so.0]"), std::string::npos) << dynamic;
}

TEST(shared_library, NeedsOnlyTheRuntimeAndTheSystem) {
  // The C++ runtimes, the C library, and a sanitizer's runtime in instrumented builds.
  static const std::set<std::string> allowed{"libstdc++", "libc++",  "libc++abi",  "libgcc_s", "libunwind",
                                             "libm",      "libc",    "libpthread", "libdl",    "libasan",
                                             "libubsan",  "libtsan", "liblsan"};
  const std::string dynamic = output_of(std::string(VORLAN_READELF) + " -d '" + VORLAN_SHARED_LIB + "'");
  const std::vector<std::string> needed = needed_libraries(dynamic);
  EXPECT_FALSE(needed.empty()) << dynamic;
  for (const std::string &name : needed) {
    const std::string stem = name.substr(0, name.find(".so"));
    EXPECT_TRUE(allowed.count(stem) == 1 || stem.rfind("ld-linux", 0) == 0) << name;
  }
}

// GNU-unique objects (tables of inline variables) cannot be made local; they
// carry a suffix of the library's own instead, so they merge with nothing.
TEST(static_library, DefinesNoGlobalNameBesideThePublicApi) {
  std::set<std::string> defined;
  for (const auto &[type, name] : nm_symbols("-g --defined-only", VORLAN_STATIC_LIB)) {
    const std::string own = ".vorlan_lib";
    if (type == 'u' && name.size() > own.size() && name.compare(name.size() - own.size(), own.size(), own) == 0) {
      continue;
    }
    // clang's -fsanitize=function emits the type information of function
    // types as shared weak names; sanitizer builds only.
    if (name.rfind("_ZTIF", 0) == 0 || name.rfind("_ZTSF", 0) == 0) continue;
    // 32-bit x86 position-independent code reads its address through
    // compiler-made hidden helpers, one per register, merged across objects.
    if (name.rfind("__x86.get_pc_thunk.", 0) == 0) continue;
    defined.insert(name);
  }
  EXPECT_EQ(defined, public_api());
}

// What exists for the tests and the benchmark stays out of the library, local
// names included: the permutation counter and the sampler's probes. The same
// scan finds them in the libraries that hold them (the sampler's probes exist
// only where an x86-64 vector set is built).
TEST(static_library, HoldsNoTestHook) {
  const auto hooks_in = [](const std::string &file) {
    std::vector<std::string> found;
    for (const auto &[type, name] : nm_symbols("--defined-only", file))
      for (const char *hook : {"set_permutation_counter_for_testing", "sampler_lanes", "sample_gauss_given",
                               "sampler_count_thresholds", "sampler_accept_threshold"})
        if (name.find(hook) != std::string::npos) found.push_back(name);
    return found;
  };
  EXPECT_EQ(hooks_in(VORLAN_STATIC_LIB), std::vector<std::string>{});
  EXPECT_EQ(hooks_in(VORLAN_SHARED_LIB), std::vector<std::string>{});
  EXPECT_FALSE(hooks_in(VORLAN_KECCAK_COUNTING_OBJECT).empty());
#if defined(VORLAN_SAMPLER_PROBES_LIB)
  EXPECT_FALSE(hooks_in(VORLAN_SAMPLER_PROBES_LIB).empty());
#endif
}

// Key generation and signing take their random bytes as arguments: the
// scheme's archive asks for no random source. The NIST-named layer does, which
// shows the scan sees an undefined randombytes where there is one.
TEST(scheme_library, NeedsNoRandomSource) {
  // nm -u prints "U name", without an address.
  const auto asks_for_randombytes = [](const std::string &archive) {
    std::istringstream lines(output_of(std::string(VORLAN_NM) + " -u '" + archive + "'"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string type, name;
      if (fields >> type >> name && type == "U" && name.find("randombytes") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(asks_for_randombytes(VORLAN_SCHEME_LIB));
  EXPECT_TRUE(asks_for_randombytes(VORLAN_NIST_API_LIB));
}

// The tool's known-answer commands run over the library: each set's key
// generation is defined exactly once in the binary (zero would mean the scan
// found nothing to count).
TEST(tool, HoldsOneCopyOfTheScheme) {
#if !defined(VORLAN_TOOL_BINARY)
  GTEST_SKIP() << "built without the tool";
#else
  std::map<std::string, int> definitions;
  for (const auto &[type, name] : nm_symbols("--defined-only", VORLAN_TOOL_BINARY))
    if (name.rfind("_ZN6vorlan26crypto_sign_keypair_derandI", 0) == 0 && (type == 't' || type == 'T'))
      ++definitions[name];
  EXPECT_EQ(definitions.size(), 2u);  // P1 and P3
  for (const auto &[name, count] : definitions) EXPECT_EQ(count, 1) << name;
#endif
}

}  // namespace
