// Helpers for the tests of the programs: a scratch directory tree, whole-file
// reads and writes, and running a built program with its standard output and
// exit status captured.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/common/kat_file.h"

namespace vorlan::test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything below it at the end of scope.
class scratch_dir {
 public:
  scratch_dir() {
    std::string pattern = (fs::temp_directory_path() / "vorlan-programs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  ~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct run_result {
  std::string out;  // everything the program wrote to standard output
  int status;       // its exit status, or 128 + the signal that ended it
};

inline std::string shell_quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs program with args (already quoted for the shell) in dir. Standard
// error is left alone, so sanitizer reports reach the test's log.
inline run_result run_program(const std::string &program, const fs::path &dir, const std::string &args = "") {
#if defined(VORLAN_TEST_EMULATOR)
  const std::string runner = VORLAN_TEST_EMULATOR " ";  // a cross build's programs run emulated
#else
  const std::string runner;
#endif
  const std::string command =
      "cd " + shell_quoted(dir.string()) + " && exec " + runner + shell_quoted(program) + " " + args;
  fflush(nullptr);
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  run_result r{"", -1};
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int wait_status = pclose(pipe);
  if (WIFEXITED(wait_status)) r.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) r.status = 128 + WTERMSIG(wait_status);
  return r;
}

// What write(FILE *) writes to a stream, and the int it returns.
template <class Write>
run_result capture(Write &&write) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  if (out == nullptr) throw std::runtime_error("open_memstream failed");
  const int status = write(out);
  fclose(out);
  run_result r{std::string(text, size), status};
  free(text);
  return r;
}

// The shipped known-answer files.
inline fs::path shipped_kat(const std::string &set_name) { return shipped_kat_path(set_name); }

}  // namespace vorlan::test
