/*
 * Gathers text, number, random and scene-object helpers, most of them thin layers over a few
 * shared routines. All byte-to-text conversions use one tolerant UTF-8 decoder, which also
 * prepares the alphabet for random strings; random integers are random digit strings passed
 * through the strict integer parser. The random generator is the one piece of shared state and is
 * used under its own lock. The child operations walk a copy of the child list, because their calls
 * can change the original.
 */
#include "util/extendsion.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>

#include "engine/core/clock.h"
#include "engine/data/utf8.h"
#include "security/digest.h"
#include "util/utility.h"

namespace Vesperin {

namespace {

constexpr std::string_view kAlphaNumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Generator {
  std::mutex lock;
  std::mt19937_64 engine;

  Generator() {
    // The clock alone would make the draws guessable from the start-up time.
    std::random_device device;
    const auto wall = engine::Clock::Current().WallNow().time_since_epoch().count();
    std::seed_seq seed{static_cast<uint64_t>(wall), static_cast<uint64_t>(device()), static_cast<uint64_t>(device()),
                       static_cast<uint64_t>(device())};
    engine.seed(seed);
  }
};

// Built on the first call; the language guarantees that threads arriving together still construct
// it only once.
Generator& Random() {
  static Generator g;
  return g;
}

// The code relies on Utf8SequenceAt giving a positive length for a valid sequence and a negative
// one for bytes to skip; a zero would loop forever. The output can be longer than the input, since
// each replacement takes three bytes.
std::string DecodeUtf8(engine::ByteSpan bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const int n = engine::Utf8SequenceAt(s, i);
    if (n > 0) {
      out.append(s.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out.append(kReplacement);
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

// The factor is exactly 1/1024, so 1048576 gives "1,024.00 K". Negative values always take the
// first branch: -2048 gives "-2,048.00 B".
std::string SizeText(int64_t val) {
  if (val < 1024) return engine::Format("{0:N2} {1}", static_cast<double>(val), "B");
  return engine::Format("{0:N2} {1}", static_cast<double>(val) * 0.0009765625, "K");
}

}  // namespace

std::string Extendsion::ToUTF8String(engine::ByteSpan bytes) { return DecodeUtf8(bytes); }

std::optional<std::string> Extendsion::ToUTF8String(const engine::Bytes* bytes) {
  // Missing bytes give nullopt, while an empty array gives an empty string, so callers can tell
  // them apart.
  if (!bytes) return std::nullopt;
  return DecodeUtf8(*bytes);
}

engine::Bytes Extendsion::GetUTF8Bytes(std::string_view str) { return engine::ToBytes(str); }

std::string Extendsion::ToDefaultString(engine::ByteSpan bytes) { return DecodeUtf8(bytes); }

std::optional<std::string> Extendsion::ToDefaultString(const engine::Bytes* bytes) { return ToUTF8String(bytes); }

std::string Extendsion::GetDefaultBytes(engine::ByteSpan bytes) { return DecodeUtf8(bytes); }

std::optional<std::string> Extendsion::GetDefaultBytes(const engine::Bytes* bytes) { return ToUTF8String(bytes); }

std::string Extendsion::ToHexString(engine::ByteSpan data) { return security::ToHex(data, security::HexCase::Upper); }

std::optional<std::string> Extendsion::ToHexString(const engine::Bytes* data) {
  if (!data) return std::nullopt;
  return ToHexString(engine::ByteSpan(*data));
}

std::optional<engine::Bytes> Extendsion::FromHexString(std::string_view str) {
  if (str.empty()) return std::nullopt;
  return security::FromHexOrThrow(str, "str");
}

std::string Extendsion::ToByteSize(int32_t val) { return SizeText(val); }

std::string Extendsion::ToByteSize(int64_t val) { return SizeText(val); }

std::string Extendsion::RemoveSuffix(std::string_view s, std::string_view suffix) {
  // At most one occurrence goes: "a.lua.lua" without ".lua" is "a.lua".
  if (!suffix.empty() && s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return std::string(s);
}

std::string Extendsion::Format(std::string_view fmt, const std::vector<engine::FormatArg>& args) {
  return engine::FormatArgs(fmt, args);
}

int64_t Extendsion::ToInt(std::string_view val) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  std::string_view s = val;
  const size_t first = s.find_first_not_of(kSpace);
  s = first == std::string_view::npos ? std::string_view{} : s.substr(first, s.find_last_not_of(kSpace) - first + 1);
  std::string_view digits = s;
  // from_chars accepts a minus but not a plus, so the plus is removed here: " +42 " is trimmed to
  // "+42" and parsed as "42".
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto r = std::from_chars(digits.data(), end, value);
  // Each test catches a different input: nothing but space or a lone plus, overflow or no digits,
  // trailing text as in "12a", and a double sign as in "+-5", which would otherwise parse as -5.
  // The empty test must come first, because front() needs a character.
  if (digits.empty() || r.ec != std::errc{} || r.ptr != end || (digits.front() == '-' && s.front() == '+')) {
    throw engine::FormatError("ToInt: \"" + std::string(val) + "\" is not a 64-bit integer");
  }
  return value;
}

std::string Extendsion::ToJson(const engine::Json& obj) { return engine::WriteJson(obj); }

std::string Extendsion::RandomString(int length) { return RandomString(length, kAlphaNumeric); }

std::string Extendsion::RandomString(int length, std::string_view chars) {
  if (length < 0) throw std::invalid_argument("RandomString: negative length " + std::to_string(length));
  // Characters, not bytes, are drawn, so a multi-byte character is never split.
  const std::string text = DecodeUtf8(engine::AsSpan(chars));
  // These views point into text, which must stay alive and unchanged while they are used. A
  // repeated character is entered each time it occurs, so "AAB" draws A two times in three.
  std::vector<std::string_view> alphabet;
  for (size_t i = 0; i < text.size();) {
    // The cast relies on text having been decoded above: every sequence is valid, so the length is
    // positive.
    const size_t n = static_cast<size_t>(engine::Utf8SequenceAt(text, i));
    alphabet.push_back(std::string_view(text).substr(i, n));
    i += n;
  }
  // Must precede the distribution below, where size() - 1 would wrap around for an empty alphabet.
  // It applies even when length is 0.
  if (alphabet.empty()) throw std::invalid_argument("RandomString: no characters to draw from");
  std::string out;
  out.reserve(static_cast<size_t>(length));
  Generator& g = Random();
  // Held for the whole string, so draws by other threads cannot interleave with it.
  std::lock_guard lock(g.lock);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (int i = 0; i < length; ++i) out.append(alphabet[pick(g.engine)]);
  return out;
}

int64_t Extendsion::RandomInt(int length) {
  if (length < 1) throw std::invalid_argument("RandomInt: needs at least one digit, got " + std::to_string(length));
  // Three digits drawn as "007" give 7. Nineteen digits can exceed the largest value,
  // 9223372036854775807, and ToInt then throws.
  return ToInt(RandomString(length, "0123456789"));
}

// A handle that was never set is empty and gives false; only one that once referred to an object
// can report it destroyed.
bool Extendsion::IsDestroyed(const engine::Handle<engine::SceneObject>& so) { return !so.IsEmpty() && so.IsNull(); }

// Asks the object itself, so the pointer must still refer to valid memory.
bool Extendsion::IsDestroyed(const engine::SceneObject* so) { return so && so->IsDestroyed(); }

bool Extendsion::IsActive(const engine::SceneObject* so) { return engine::IsAlive(so) && so->IsActiveInHierarchy(); }

void Extendsion::SetActiveAllChild(engine::SceneObject* so, bool b) {
  if (!engine::IsAlive(so)) return;
  const auto children = so->Children();  // activation hooks may change the list
  // The copied list can still hold a child that a hook of an earlier sibling has destroyed, hence
  // the test before each call.
  for (const auto& child : children)
    if (!child->IsDestroyed()) child->SetActive(b);
}

void Extendsion::DestroyAllChild(engine::SceneObject* so) {
  if (!engine::IsAlive(so)) return;
  // Copied so that the loop does not depend on the object's own list while children are being
  // destroyed.
  const auto children = so->Children();
  for (const auto& child : children) Utility::Destroy(child.get());
}

}  // namespace Vesperin
