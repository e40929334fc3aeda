#pragma once
// Errors of the script layer as the host sees them.

#include <stdexcept>
#include <string>

namespace script {

// A Lua error that reached C++: the Lua message and the traceback taken where it was raised.
class LuaError : public std::runtime_error {
 public:
  LuaError(std::string message, std::string traceback)
      : std::runtime_error(message + (traceback.empty() ? "" : "\n" + traceback)),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}

  [[nodiscard]] const std::string& Message() const noexcept { return message_; }
  [[nodiscard]] const std::string& Traceback() const noexcept { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

// A value from Lua that does not fit the C++ type a binding expects. The binding boundary turns it
// into "bad argument #n to 'Class.Member' (expected ..., got ...)".
class ArgError : public std::runtime_error {
 public:
  ArgError(int index, std::string expected, std::string got)
      : std::runtime_error(expected + " expected, got " + got), index_(index) {}
  [[nodiscard]] int Index() const noexcept { return index_; }

 private:
  int index_;
};

}  // namespace script
