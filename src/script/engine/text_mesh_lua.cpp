// Engine.TextMeshUI (the advanced UI text element, an Engine.Text with its own names for wrap
// and auto sizing), Engine.TextMeshWorld (its world form) and Engine.TextMesh (text placed in the
// world around its object's origin):
//
//   local t = go:AddComponent(Engine.TextMeshUI)
//   t.text = "<b>Big</b> win"; t.fontSize = 36; t.enableWordWrapping = false
//   local size = t:GetPreferredValues("1,000,000")
//   local m = go:AddComponent(Engine.TextMesh)
//   m.text = "3D"; m.anchor = Engine.TextAnchor.MiddleCenter; m.characterSize = 0.5
//
// Engine.TextAlignment numbers a text mesh's line alignment (Left, Center, Right).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/ui/text_mesh.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/field_checks.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {
namespace {

using engine::ui::Text;
using engine::ui::TextMesh;
using engine::ui::TextMeshUI;
using engine::ui::TextMeshWorld;

// Registers two families of text component. TextMeshUI builds on the Text binding and
// TextMeshWorld builds on TextMeshUI, so the base is bound and prepared before the type that
// extends it. TextMesh stands apart: it extends Behaviour directly and spells out its own text,
// font and style properties. Enumerated values cross into Lua as plain integers and are range
// checked on the way back in.
const Registrar kTextMeshBindings([] {
  // The three values match the upper limit of 2 in the alignment setter below, so a value added
  // here needs that limit raised too.
  Enum<TextMesh::TextAlignment>("Engine.TextAlignment")
      .Value("Left", TextMesh::TextAlignment::Left)
      .Value("Center", TextMesh::TextAlignment::Center)
      .Value("Right", TextMesh::TextAlignment::Right);

  Bind<TextMeshUI> u("Engine.TextMeshUI");
  // Because the type extends Text, the properties bound for Engine.Text remain reachable, and
  // several entries here are second names for the same accessors. enableAutoSizing, for example,
  // goes through the ResizeTextForBestFit pair, so setting it and setting resizeTextForBestFit
  // change the same thing.
  u.Extends<Text>()
      .Property("enableWordWrapping", &TextMeshUI::GetEnableWordWrapping, &TextMeshUI::SetEnableWordWrapping)
      .Property("enableAutoSizing", &TextMeshUI::GetResizeTextForBestFit, &TextMeshUI::SetResizeTextForBestFit)
      .Property("fontSizeMin", &TextMeshUI::GetResizeTextMinSize, &TextMeshUI::SetResizeTextMinSize)
      .Property("fontSizeMax", &TextMeshUI::GetResizeTextMaxSize, &TextMeshUI::SetResizeTextMaxSize)
      .Property("richText", &TextMeshUI::GetSupportRichText, &TextMeshUI::SetSupportRichText)
      .Property("characterCount", [](TextMeshUI& x) { return x.GetCharacterCount(); })
      .Method("GetPreferredValues",
              [](TextMeshUI& x, std::optional<std::string> text) {
                // Without an argument the element's current text is measured. A string that is
                // passed in counts as given even when it is empty, so only a missing argument
                // falls back to GetText.
                return x.GetPreferredValues(text ? *text : x.GetText());
              })
      .Method("ForceMeshUpdate", &TextMeshUI::ForceMeshUpdate);
  // Comes after the members are chained and before TextMeshWorld names this type as its base.
  Prepare(u.Info());

  Bind<TextMeshWorld> w("Engine.TextMeshWorld");
  // Adds just the two sorting members, bound as plain fields, so writing them stores the value
  // without going through a setter.
  w.Extends<TextMeshUI>()
      .Field("sortingLayerName", &TextMeshWorld::sortingLayerName)
      .Field("sortingOrder", &TextMeshWorld::sortingOrder);
  Prepare(w.Info());

  Bind<TextMesh> m("Engine.TextMesh");
  // Nothing is inherited from Text here, so a property added to Engine.Text does not appear on
  // this type by itself. The InRange limits are the highest allowed numbers, not counts: 3 admits
  // four font styles, 8 admits nine anchors and 2 admits three alignments. An anchor of 8 is
  // therefore accepted and 9 is refused before SetAnchor is reached. The font setter takes a
  // shared pointer and moves it on to SetFont.
  m.Extends<engine::Behaviour>()
      .Property(
          "text", [](const TextMesh& x) { return x.GetText(); },
          [](TextMesh& x, std::string s) { x.SetText(std::move(s)); })
      .Property(
          "font", [](const TextMesh& x) { return x.GetFont(); },
          [](TextMesh& x, std::shared_ptr<engine::text::Font> f) { x.SetFont(std::move(f)); })
      .Property("fontSize", &TextMesh::GetFontSize, &TextMesh::SetFontSize)
      .Property(
          "fontStyle", [](const TextMesh& x) { return static_cast<int>(x.GetFontStyle()); },
          [](TextMesh& x, int v) { x.SetFontStyle(static_cast<engine::text::FontStyle>(InRange(v, 3))); })
      .Property("characterSize", &TextMesh::GetCharacterSize, &TextMesh::SetCharacterSize)
      .Property("lineSpacing", &TextMesh::GetLineSpacing, &TextMesh::SetLineSpacing)
      .Property("offsetZ", &TextMesh::GetOffsetZ, &TextMesh::SetOffsetZ)
      .Property("tabSize", &TextMesh::GetTabSize, &TextMesh::SetTabSize)
      .Property(
          "anchor", [](const TextMesh& x) { return static_cast<int>(x.GetAnchor()); },
          [](TextMesh& x, int v) { x.SetAnchor(static_cast<engine::text::TextAnchor>(InRange(v, 8))); })
      .Property(
          "alignment", [](const TextMesh& x) { return static_cast<int>(x.GetAlignment()); },
          [](TextMesh& x, int v) { x.SetAlignment(static_cast<TextMesh::TextAlignment>(InRange(v, 2))); })
      .Property("richText", &TextMesh::GetRichText, &TextMesh::SetRichText)
      .Property(
          "color", [](const TextMesh& x) { return x.GetColor(); }, [](TextMesh& x, engine::Color c) { x.SetColor(c); })
      // The text's width and height in world units.
      .Property("size", [](TextMesh& x) { return x.GetSize(); })
      .Property("vertexCount", [](TextMesh& x) { return static_cast<int>(x.Mesh().VertexCount()); })
      .Field("sortingLayerName", &TextMesh::sortingLayerName)
      .Field("sortingOrder", &TextMesh::sortingOrder)
      .Method("GetLinkAt", [](TextMesh& x, engine::Vector2 p) { return x.GetLinkAt(p); });
  Prepare(m.Info());
});

}  // namespace
}  // namespace script::engine_lua
