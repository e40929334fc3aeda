/*
 * Holds the rules for header names and values: comparing, storing and checking them. Two names are
 * the same when neither sorts before the other under HeaderNameLess, a rule shared by the ordered
 * request list and the response map. OrderedHeaders::Set checks nothing itself, so text from a
 * caller has to pass ValidateHeader first, as HttpRequest::SetRequestHeader arranges.
 */
#include "engine/http/http_headers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/core/ascii.h"

namespace engine {

namespace {

// Every header name byte of every response goes through IsTokenChar: one table look-up.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = true;
  // Fills both cases at once: for 'c', 99 - 97 + 65 gives 67, the index of 'C'.
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<size_t>(c)] = table[static_cast<size_t>(c - 'a' + 'A')] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

// Plain char may be signed; without the cast a byte such as 0xE9 could index outside the table
// instead of reading entry 233, which is false.
bool IsTokenChar(char c) noexcept { return kTokenChars[static_cast<unsigned char>(c)]; }

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const noexcept {
  return ascii::LessIgnoreCase(a, b);
}

void OrderedHeaders::Set(std::string_view name, std::string_view value) {
  for (auto& e : entries_) {
    if (!HeaderNameLess{}(e.first, name) && !HeaderNameLess{}(name, e.first)) {
      e.second = std::string(value);
      return;
    }
  }
  entries_.emplace_back(std::string(name), std::string(value));
}

const std::string* OrderedHeaders::Find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (!HeaderNameLess{}(e.first, name) && !HeaderNameLess{}(name, e.first)) return &e.second;
  }
  return nullptr;
}

void AppendHeader(HttpHeaderMap& headers, std::string_view name, std::string_view value) {
  auto it = headers.find(name);
  if (it == headers.end()) {
    headers.emplace(std::string(name), std::string(value));
  } else {
    // An empty earlier value still gets the separator: "" and then "b" gives ", b".
    it->second.append(", ").append(value);
  }
}

void ValidateHeader(std::string_view name, std::string_view value) {
  if (name.empty()) throw std::invalid_argument("header name is empty");
  for (char c : name) {
    // CR and LF would fail the token test too; testing them first gives the more exact message.
    if (c == '\r' || c == '\n')
      throw std::invalid_argument("header name contains CR or LF: " + std::string(name.substr(0, 64)));
    if (!IsTokenChar(c)) throw std::invalid_argument("header name is not a token: " + std::string(name.substr(0, 64)));
  }
  for (char c : value) {
    if (c == '\r' || c == '\n')
      throw std::invalid_argument("header value of " + std::string(name) + " contains CR or LF");
    if (c == '\0') throw std::invalid_argument("header value of " + std::string(name) + " contains NUL");
  }
}

}  // namespace engine
