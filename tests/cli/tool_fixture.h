// What the tests of the vorlan binary share: file helpers and a fixture with
// a fresh directory per test.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace vorlan::cli::testing {

namespace fs = std::filesystem;
using namespace std::string_literals;

// scrypt at its smallest, so the tests spend their time on the tool.
inline const std::string fast_kdf = "--scrypt-log2n=10";
inline const std::string passphrase = "correct horse battery staple";

inline std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path &p, const std::string &text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned file_mode(const fs::path &p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The lines of a file.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

inline std::string join_lines(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

// SHAKE256 of text, 64 bytes, by OpenSSL: the tool's digest checked against
// another computation of it.
inline std::string shake256_bytes(const std::string &text) {
  std::string out(64, '\0');
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr), 1);
  EXPECT_EQ(EVP_DigestUpdate(ctx, text.data(), text.size()), 1);
  EXPECT_EQ(EVP_DigestFinalXOF(ctx, reinterpret_cast<unsigned char *>(out.data()), out.size()), 1);
  EVP_MD_CTX_free(ctx);
  return out;
}

inline RunOptions piped(const std::string &text) {
  RunOptions o;
  o.stdin_text = text;
  return o;
}

inline RunOptions redirected(const std::string &file) {
  RunOptions o;
  o.stdin_file = file;
  return o;
}

inline RunOptions in_dir(const std::string &dir) {
  RunOptions o;
  o.cwd = dir;
  return o;
}

// A temporary directory per test, with the passphrase in a file.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vorlan-cli-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    write_file(dir_ / "pass", passphrase + "\n");
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  Outcome vorlan(std::vector<std::string> args, const RunOptions &options = {}) { return run_tool(args, options); }

  // keygen of NAME for a set, encrypted under the passphrase file or not.
  void keygen(const std::string &name, const std::string &set, bool encrypted = true) {
    std::vector<std::string> args = {"keygen", "-p", set, "-o", path(name)};
    if (encrypted) {
      args.push_back("--passphrase-file=" + path("pass"));
      args.push_back(fast_kdf);
    } else {
      args.push_back("--no-passphrase");
    }
    const Outcome o = vorlan(args);
    ASSERT_EQ(o.status, 0) << o.err;
  }

  Outcome sign(const std::string &key, const std::string &file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"sign", "-s", path(key), "--passphrase-file", path("pass")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    return vorlan(args);
  }

  Outcome verify(const std::string &pub, const std::string &file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"verify", "-p", path(pub)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    return vorlan(args);
  }

  fs::path dir_;
  mode_t old_umask_ = 0;
};

}  // namespace vorlan::cli::testing
