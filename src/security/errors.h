#pragma once
// Errors that reach the callers of the security helpers. Argument errors carry the name of the
// parameter at fault; cipher errors carry OpenSSL's reason when it gave one.

#include <stdexcept>
#include <string>
#include <string_view>

namespace security {

// what() is "<param>: <message>".
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string_view param, std::string_view message)
      : std::invalid_argument(std::string(param) + ": " + std::string(message)), param_(param), message_(message) {}
  [[nodiscard]] const std::string& ParamName() const noexcept { return param_; }
  [[nodiscard]] const std::string& Message() const noexcept { return message_; }

 private:
  std::string param_;
  std::string message_;
};

// Malformed text (hex, Base64, PEM) given for a parameter.
class FormatError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

// A cipher operation failed: wrong key length, ciphertext not a whole number of blocks, bad
// padding, a key or message the cipher refuses.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what>: <reasons from OpenSSL's error queue>"; empties the calling thread's queue.
[[nodiscard]] std::string OpenSslErrorText(const std::string& what);

}  // namespace security
