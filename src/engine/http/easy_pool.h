#pragma once
// Warm libcurl easy handles kept between requests (network thread only). A handle remembers the
// profile its options were last set for: a request of the same profile only sets its own fields
// (URL, callback data, headers, body); another profile resets the handle first. Connections
// live in the multi handle's pool either way.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct HttpEasyProfile {
  enum class Verb : uint8_t { Get, Head, Post, Custom };
  Verb verb = Verb::Get;
  bool hooked = false;
  bool freshTls = false;
  bool bulk = false;  // the body goes to a file on the network side: read in large buffers
  bool operator==(const HttpEasyProfile&) const = default;
};

class EasyPool {
 public:
  explicit EasyPool(size_t capacity) : capacity_(capacity) {}
  ~EasyPool() { Clear(); }
  EasyPool(const EasyPool&) = delete;
  EasyPool& operator=(const EasyPool&) = delete;

  // A handle for `profile`, preferring one already set for it; `fresh` tells whether the
  // profile's options still have to be set. Null when libcurl cannot make one.
  [[nodiscard]] CURL* Acquire(const HttpEasyProfile& profile, bool& fresh);
  // Takes back a handle that is out of the multi handle; beyond the capacity it is closed.
  void Release(CURL* easy, const HttpEasyProfile& profile);
  // Closes every idle handle.
  void Clear();

 private:
  struct Entry {
    CURL* easy;
    HttpEasyProfile profile;
  };
  size_t capacity_;
  std::vector<Entry> idle_;
};

}  // namespace engine
