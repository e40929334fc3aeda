#pragma once
// Extension operations on byte arrays, strings, numbers and scene objects, random strings and
// hexadecimal. One pseudo-random generator, made at first use, serves every random operation; it
// is guarded by a lock so a stray call from another thread cannot corrupt it. Main-thread only,
// except the text, hexadecimal and number operations, which any thread may call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/data/format.h"
#include "engine/data/json.h"
#include "engine/scene/scene_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/text.h"

namespace engine::ui {
class TextMesh;
}

namespace Vesperin {

class Extendsion {
 public:
  Extendsion() = delete;

  // The bytes as UTF-8; invalid sequences become U+FFFD. The pointer forms give nothing for
  // missing bytes.
  [[nodiscard]] static std::string ToUTF8String(engine::ByteSpan bytes);
  [[nodiscard]] static std::optional<std::string> ToUTF8String(const engine::Bytes* bytes);
  [[nodiscard]] static engine::Bytes GetUTF8Bytes(std::string_view str);
  // The platform's default text encoding is UTF-8: both decode like ToUTF8String.
  [[nodiscard]] static std::string ToDefaultString(engine::ByteSpan bytes);
  [[nodiscard]] static std::optional<std::string> ToDefaultString(const engine::Bytes* bytes);
  [[nodiscard]] static std::string GetDefaultBytes(engine::ByteSpan bytes);
  [[nodiscard]] static std::optional<std::string> GetDefaultBytes(const engine::Bytes* bytes);

  // Two upper-case hexadecimal digits per byte, no separators.
  [[nodiscard]] static std::string ToHexString(engine::ByteSpan data);
  [[nodiscard]] static std::optional<std::string> ToHexString(const engine::Bytes* data);
  // Nothing for an empty text; throws security::FormatError for odd length or a non-hex digit.
  [[nodiscard]] static std::optional<engine::Bytes> FromHexString(std::string_view str);

  // "1,023.00 B" below 1024, else kilobytes: "1.50 K" (there is no larger unit).
  [[nodiscard]] static std::string ToByteSize(int32_t val);
  [[nodiscard]] static std::string ToByteSize(int64_t val);

  [[nodiscard]] static std::string RemoveSuffix(std::string_view s, std::string_view suffix);
  // Composite formatting (util/format.h).
  [[nodiscard]] static std::string Format(std::string_view fmt, const std::vector<engine::FormatArg>& args);
  // Decimal text, surrounding white space and a sign allowed; throws FormatError when it does not
  // parse or does not fit 64 bits.
  [[nodiscard]] static int64_t ToInt(std::string_view val);
  [[nodiscard]] static std::string ToJson(const engine::Json& obj);

  // `length` characters drawn uniformly and independently from "A".."Z", "0".."9", or from the
  // characters of `chars`. Throws std::invalid_argument for a negative length or empty `chars`.
  [[nodiscard]] static std::string RandomString(int length);
  [[nodiscard]] static std::string RandomString(int length, std::string_view chars);
  // `length` random decimal digits read as an integer (leading zeros vanish). Throws
  // std::invalid_argument for a length below 1, and FormatError (as ToInt) when the digits do not
  // fit 64 bits, which 19 digits may and 20 always do.
  [[nodiscard]] static int64_t RandomInt(int length);

  // True when the reference is set but the object was destroyed.
  [[nodiscard]] static bool IsDestroyed(const engine::Handle<engine::SceneObject>& so);
  [[nodiscard]] static bool IsDestroyed(const engine::SceneObject* so);
  // Not destroyed and active in the hierarchy.
  [[nodiscard]] static bool IsActive(const engine::SceneObject* so);
  // Sets every direct child active or inactive; nothing for a missing object.
  static void SetActiveAllChild(engine::SceneObject* so, bool b);
  // Utility::Destroy on every direct child; nothing for a missing object.
  static void DestroyAllChild(engine::SceneObject* so);

  // ---- text tweens (ui_helpers.cpp); the text element is the tween's target, so killing its
  // tweens or destroying it stops them. Null for a missing element. An empty format is "{0}";
  // a format that does not fit the value raises here, before the tween starts.
  // From `value` to `delta` (the end value), showing `format` composed with the current value.
  static std::shared_ptr<engine::Tween> UITextDOToValue(engine::ui::Text* text, float value, float delta,
                                                        double duration, std::string format);
  static std::shared_ptr<engine::Tween> UITextDOToValuei(engine::ui::Text* text, int32_t value, int32_t delta,
                                                         double duration, std::string format);
  static std::shared_ptr<engine::Tween> UITextDOToValuei64(engine::ui::Text* text, int64_t value, int64_t delta,
                                                           double duration, std::string format);
  // The same for a 3D text mesh.
  static std::shared_ptr<engine::Tween> TextMeshDOToValue(engine::ui::TextMesh* text, float value, float delta,
                                                          double duration, std::string format);
  static std::shared_ptr<engine::Tween> TextMeshDOToValuei(engine::ui::TextMesh* text, int32_t value, int32_t delta,
                                                           double duration, std::string format);
  // Types `val` into the element over `duration` seconds, markup kept whole.
  static std::shared_ptr<engine::Tween> DOText(engine::ui::Text* text, std::string val, double duration);
};

}  // namespace Vesperin
