// Errors as values for the tool: every failure carries the exit status it
// leads to and one line for the user, which never holds secret material.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorlan::cli {

// Exit statuses. A check that failed on its merits (bad signature, wrong
// passphrase, altered key) is 1; usage, I/O and unusable input files are 2.
inline constexpr int exit_ok = 0;
inline constexpr int exit_rejected = 1;
inline constexpr int exit_trouble = 2;

struct Error {
  int status = exit_trouble;
  std::string message;
};

inline Error trouble(std::string message) { return Error{exit_trouble, std::move(message)}; }
inline Error rejected(std::string message) { return Error{exit_rejected, std::move(message)}; }

// "PATH: problem", the form of every message about a file.
inline Error about(const std::string &path, Error e) {
  e.message = path + ": " + e.message;
  return e;
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  T &value() { return std::get<0>(v_); }
  const T &value() const { return std::get<0>(v_); }
  T *operator->() { return &value(); }
  T &operator*() { return value(); }
  const Error &error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  bool ok() const { return !error_; }
  const Error &error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace vorlan::cli
