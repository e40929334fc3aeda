// Engine.Font, Engine.TextGenerationSettings and Engine.TextGenerator:
//
//   local font = Engine.Font.Load("fonts/title.ttf")   -- the default font, logged, if it fails
//   local s = Engine.TextGenerationSettings()
//   s.font = font; s.fontSize = 32; s.rect = Engine.Rect(0, 0, 400, 200)
//   local g = Engine.TextGenerator()
//   g:Populate("<b>Big</b> win", s)
//   print(g.lineCount, g.vertexCount, g:GetPreferredWidth("x", s))
//
// Enumerations are numbers (Engine.TextAnchor, Engine.FontStyle, Engine.HorizontalWrapMode,
// Engine.VerticalWrapMode). Character indices count code points from 0 like the generator's own.

#include <memory>
#include <optional>
#include <string>

#include "engine/assets/font_asset.h"
#include "engine/text/text_generator.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {

namespace {

using engine::text::Font;
using engine::text::TextGenerator;
using engine::text::TextSettings;

// The lambda is handed to a Registrar at namespace scope, so this binding code is wired in during
// static initialisation and nothing calls it by name. It registers the enumerations first, then
// the font types, the settings and the generator. A script fills a settings object, passes it with
// a string to Populate, and then reads counts, quads, advances and vertex positions from that same
// generator. Those readers take no text of their own, so they answer from the state the generator
// holds. Indices arrive from Lua as signed integers, which is why negative values are dealt with
// before any cast to an unsigned type.
const Registrar kTextBindings([] {
  using namespace engine::text;
  // Each name is paired with its C++ constant rather than with a literal number, so the numbers
  // scripts see follow the C++ enumeration if its values change.
  Enum<FontStyle>("Engine.FontStyle")
      .Value("Normal", FontStyle::Normal)
      .Value("Bold", FontStyle::Bold)
      .Value("Italic", FontStyle::Italic)
      .Value("BoldAndItalic", FontStyle::BoldAndItalic);
  Enum<TextAnchor>("Engine.TextAnchor")
      .Value("UpperLeft", TextAnchor::UpperLeft)
      .Value("UpperCenter", TextAnchor::UpperCenter)
      .Value("UpperRight", TextAnchor::UpperRight)
      .Value("MiddleLeft", TextAnchor::MiddleLeft)
      .Value("MiddleCenter", TextAnchor::MiddleCenter)
      .Value("MiddleRight", TextAnchor::MiddleRight)
      .Value("LowerLeft", TextAnchor::LowerLeft)
      .Value("LowerCenter", TextAnchor::LowerCenter)
      .Value("LowerRight", TextAnchor::LowerRight);
  Enum<HorizontalWrapMode>("Engine.HorizontalWrapMode")
      .Value("Wrap", HorizontalWrapMode::Wrap)
      .Value("Overflow", HorizontalWrapMode::Overflow);
  Enum<VerticalWrapMode>("Engine.VerticalWrapMode")
      .Value("Truncate", VerticalWrapMode::Truncate)
      .Value("Overflow", VerticalWrapMode::Overflow);

  // Kept in a named variable because Prepare needs its Info() once the members have been added.
  Bind<engine::FontAsset> asset("Engine.FontAsset");
  asset.Extends<engine::Object>().Property("bytes", [](const engine::FontAsset& a) { return a.GetBytes(); });
  Prepare(asset.Info());
  Bind<Font>("Engine.Font")
      .Static("Load", [](const std::string& path) { return Font::Open(path); })
      .Static("FromBytes",
              [](engine::Bytes bytes, std::optional<std::string> name) {
                // The name is optional in Lua. FromBytes(data) opens the font under the name
                // "bytes", while FromBytes(data, "title") uses "title".
                return Font::OpenBytes(std::move(bytes), name.value_or("bytes"));
              })
      .Static("FromAsset", [](const engine::FontAsset& a) { return Font::OpenBytes(a.GetBytes(), a.GetName()); })
      .Static("Default", [] { return Font::Default(); })
      .Property("name", [](const Font& f) { return f.name(); })
      .Property("familyName", [](const Font& f) { return f.familyName(); })
      .Method("HasCharacter", [](const Font& f, const std::string& ch) {
        // The whole string is decoded but just the first code point is tested, so "AB" answers for
        // A alone. The empty check must stay in front of c[0]: text that decodes to nothing gives
        // false instead of an answer about a character that isn't there.
        std::u32string c = DecodeUtf8(ch);
        return !c.empty() && f.HasCharacter(c[0]);
      });

  // Fields are bound by member pointer, so a script assignment writes straight into the struct.
  // One script name differs from its member: textAnchor writes alignment.
  Bind<TextSettings>("Engine.TextGenerationSettings")
      .Constructor<>()
      .Field("font", &TextSettings::font)
      .Field("fontSize", &TextSettings::fontSize)
      .Field("lineSpacing", &TextSettings::lineSpacing)
      .Field("richText", &TextSettings::richText)
      .Field("resizeTextForBestFit", &TextSettings::resizeTextForBestFit)
      .Field("resizeTextMinSize", &TextSettings::resizeTextMinSize)
      .Field("resizeTextMaxSize", &TextSettings::resizeTextMaxSize)
      .Field("color", &TextSettings::color)
      .Field("rect", &TextSettings::rect)
      .Field("fontStyle", &TextSettings::fontStyle)
      .Field("textAnchor", &TextSettings::alignment)
      .Field("horizontalOverflow", &TextSettings::horizontalOverflow)
      .Field("verticalOverflow", &TextSettings::verticalOverflow);

  // Populate and both preferred size calls take the generator by mutable reference, while the
  // readers take it as const. QuadOf answers -1 for a negative index without asking the generator.
  Bind<TextGenerator>("Engine.TextGenerator")
      .Constructor<>()
      .Method("Populate",
              [](TextGenerator& g, const std::string& text, const TextSettings& s) { return g.Populate(text, s); })
      .Method("GetPreferredWidth", [](TextGenerator& g, const std::string& text,
                                      const TextSettings& s) { return g.GetPreferredWidth(text, s); })
      .Method("GetPreferredHeight", [](TextGenerator& g, const std::string& text,
                                       const TextSettings& s) { return g.GetPreferredHeight(text, s); })
      .Property("lineCount", [](const TextGenerator& g) { return g.lineCount(); })
      .Property("characterCountVisible", [](const TextGenerator& g) { return g.characterCountVisible(); })
      .Property("vertexCount", [](const TextGenerator& g) { return static_cast<int>(g.vertices().size()); })
      .Property("fontSizeUsedForBestFit", [](const TextGenerator& g) { return g.fontSizeUsedForBestFit(); })
      .Method("QuadOf",
              [](const TextGenerator& g, int index) { return index < 0 ? -1 : g.QuadOf(static_cast<uint32_t>(index)); })
      .Method("GetAdvance",
              [](const TextGenerator& g, int index) {
                // An index outside the characters yields an advance of 0 rather than an error.
                // With 3 characters, 0 to 2 give real advances, while 3 and -1 both give 0.
                return index < 0 || static_cast<size_t>(index) >= g.characters().size()
                           ? 0.0f
                           : g.characters()[static_cast<size_t>(index)].advance;
              })
      .Method("GetVertexPosition",
              [](const TextGenerator& g, int index) {
                // Unlike GetAdvance this raises an error, since any position, zero included, could
                // belong to a real vertex and so could not mark a missing one. With 8 vertices, 0
                // to 7 are valid and 8 throws.
                if (index < 0 || static_cast<size_t>(index) >= g.vertices().size()) {
                  throw std::out_of_range("no such vertex");
                }
                return g.vertices()[static_cast<size_t>(index)].position;
              })
      // The href of the link under a point of the layout, nil for none.
      .Method("GetLinkAt", [](const TextGenerator& g, engine::Vector2 p) {
        // The pointer is null when no link is hit. Otherwise the string is copied into the
        // optional, so the returned value does not depend on storage the pointer refers to.
        const std::string* href = g.LinkHrefAt(p);
        return href ? std::optional<std::string>(*href) : std::nullopt;
      });
});

}  // namespace

}  // namespace script::engine_lua
