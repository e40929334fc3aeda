/*
 * Registers the three advanced text classes and builds meshes for text that no canvas update
 * reaches. TextMesh setters store a value and set dirty_; Mesh() runs Build when that flag is set
 * or the glyph atlas has changed generation, and the other readers of layout results call Mesh()
 * first. Build measures the text, lays it out in a box of exactly that size, then scales and
 * shifts the quads so that the anchor falls on the object's origin. TextMeshWorld reuses the UI
 * element's layout but checks for itself whether a rebuild is due.
 */
#include "engine/ui/text_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/assets/font_asset.h"
#include "engine/scene/class_registry.h"
#include "engine/text/glyph_atlas.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

constexpr int kMaxFontSize = 1000;
// Stands in for a font size of 0 when a TextMesh is built.
constexpr int kDefaultFontSize = 13;

using fields::Enum;

// These fields are second names for state that Text already holds: enableAutoSizing and
// resizeTextForBestFit set the same flag, so whichever is written last wins. The size limits share
// their storage in the same way.
const ClassRegistration kTextMeshUIClass =
    Describe<TextMeshUI>("Engine.TextMeshUI")
        .Base("Engine.Text")
        .Field(
            "enableWordWrapping", FieldKind::Bool, [](const TextMeshUI& t) { return Value(t.GetEnableWordWrapping()); },
            [](TextMeshUI& t, const Value& v) { t.SetEnableWordWrapping(v.AsBool()); })
        .Field(
            "enableAutoSizing", FieldKind::Bool, [](const TextMeshUI& t) { return Value(t.GetResizeTextForBestFit()); },
            [](TextMeshUI& t, const Value& v) { t.SetResizeTextForBestFit(v.AsBool()); })
        .Field(
            "fontSizeMin", FieldKind::Integer,
            [](const TextMeshUI& t) { return Value(int64_t(t.GetResizeTextMinSize())); },
            [](TextMeshUI& t, const Value& v) { t.SetResizeTextMinSize(fields::Integer(v)); })
        .Field(
            "fontSizeMax", FieldKind::Integer,
            [](const TextMeshUI& t) { return Value(int64_t(t.GetResizeTextMaxSize())); },
            [](TextMeshUI& t, const Value& v) { t.SetResizeTextMaxSize(fields::Integer(v)); });

// The sorting fields are written directly, with no dirty mark, because they decide drawing order
// and not the shape of the mesh.
const ClassRegistration kTextMeshWorldClass =
    Describe<TextMeshWorld>("Engine.TextMeshWorld")
        .Base("Engine.TextMeshUI")
        .Field("sortingLayerName", &TextMeshWorld::sortingLayerName)
        .Field(
            "sortingOrder", FieldKind::Integer, [](const TextMeshWorld& t) { return Value(int64_t(t.sortingOrder)); },
            [](TextMeshWorld& t, const Value& v) { t.sortingOrder = fields::Integer(v); });

// Described without a base class, so the fields it has in common with Engine.Text are listed again
// and go to TextMesh's own setters. As there, the font can be written but reads back as an empty
// Value.
const ClassRegistration kTextMeshClass =
    Describe<TextMesh>("Engine.TextMesh")
        .Field(
            "text", FieldKind::String, [](const TextMesh& t) { return Value(t.GetText()); },
            [](TextMesh& t, const Value& v) { t.SetText(v.IsNil() ? std::string() : v.AsString()); })
        .Field(
            "font", FieldKind::Font, [](const TextMesh&) { return Value(); },
            [](TextMesh& t, const Value& v) {
              auto asset = ValueTraits<std::shared_ptr<FontAsset>>::From(v);
              // No asset means a null font, which stands for the default one.
              t.SetFont(asset ? text::Font::OpenBytes(asset->GetBytes(), asset->GetName()) : nullptr);
            })
        .Field(
            "fontSize", FieldKind::Integer, [](const TextMesh& t) { return Value(int64_t(t.GetFontSize())); },
            [](TextMesh& t, const Value& v) { t.SetFontSize(fields::Integer(v)); })
        .Field(
            "fontStyle", FieldKind::Integer, [](const TextMesh& t) { return Value(int64_t(t.GetFontStyle())); },
            [](TextMesh& t, const Value& v) { t.SetFontStyle(Enum<text::FontStyle>(v, 3)); })
        .Field(
            "characterSize", FieldKind::Number, [](const TextMesh& t) { return Value(double(t.GetCharacterSize())); },
            [](TextMesh& t, const Value& v) { t.SetCharacterSize(fields::Number(v)); })
        .Field(
            "lineSpacing", FieldKind::Number, [](const TextMesh& t) { return Value(double(t.GetLineSpacing())); },
            [](TextMesh& t, const Value& v) { t.SetLineSpacing(fields::Number(v)); })
        .Field(
            "offsetZ", FieldKind::Number, [](const TextMesh& t) { return Value(double(t.GetOffsetZ())); },
            [](TextMesh& t, const Value& v) { t.SetOffsetZ(fields::Number(v)); })
        .Field(
            "tabSize", FieldKind::Number, [](const TextMesh& t) { return Value(double(t.GetTabSize())); },
            [](TextMesh& t, const Value& v) { t.SetTabSize(fields::Number(v)); })
        .Field(
            "anchor", FieldKind::Integer, [](const TextMesh& t) { return Value(int64_t(t.GetAnchor())); },
            [](TextMesh& t, const Value& v) { t.SetAnchor(Enum<text::TextAnchor>(v, 8)); })
        .Field(
            "alignment", FieldKind::Integer, [](const TextMesh& t) { return Value(int64_t(t.GetAlignment())); },
            [](TextMesh& t, const Value& v) { t.SetAlignment(Enum<TextMesh::TextAlignment>(v, 2)); })
        .Field(
            "richText", FieldKind::Bool, [](const TextMesh& t) { return Value(t.GetRichText()); },
            [](TextMesh& t, const Value& v) { t.SetRichText(v.AsBool()); })
        .Field(
            "color", FieldKind::Color, [](const TextMesh& t) { return Value(t.GetColor().ToVector4()); },
            [](TextMesh& t, const Value& v) {
              // The colour travels as a vector, with x, y, z and w as red, green, blue and alpha.
              const Vector4 c = fields::FiniteVector(v);
              t.SetColor({c.x, c.y, c.z, c.w});
            })
        .Field("sortingLayerName", &TextMesh::sortingLayerName)
        .Field(
            "sortingOrder", FieldKind::Integer, [](const TextMesh& t) { return Value(int64_t(t.sortingOrder)); },
            [](TextMesh& t, const Value& v) { t.sortingOrder = fields::Integer(v); });

}  // namespace

// Measures a string other than the element's own with the element's settings. It uses this class's
// own generator, so neither the drawn layout nor the preferred sizes cached by Text are disturbed.
Vector2 TextMeshUI::GetPreferredValues(const std::string& text) {
  RectTransform* rt = GetRectTransform();
  const text::TextSettings s = GenerationSettings(rt ? rt->GetRect() : Rect(0, 0, 0, 0));
  // The same rule as for the element's own text: size 0 or an empty string takes no room.
  if (GetFontSize() <= 0 || text.empty()) return {0, 0};
  return {measure_.GetPreferredWidth(text, s), measure_.GetPreferredHeight(text, s)};
}

const VertexHelper& TextMeshWorld::WorldMesh() {
  RectTransform* rt = GetRectTransform();
  // A rectangle that differs from the one last built with needs a new layout even though no setter
  // ran. Without a transform only the other two conditions can cause a rebuild.
  const bool rectChanged = rt && (!HasBuildRect() || BuildRect() != rt->GetRect());
  if (IsDirty() || MeshStale() || rectChanged) Rebuild();
  return Mesh();
}

void TextMesh::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  dirty_ = true;
}

void TextMesh::SetFont(std::shared_ptr<text::Font> font) {
  font_ = std::move(font);
  dirty_ = true;
}

void TextMesh::SetFontSize(int size) {
  // 0 is kept as it is, and GetFontSize reports 0; the default is put in only while building.
  fontSize_ = std::clamp(size, 0, kMaxFontSize);
  dirty_ = true;
}

void TextMesh::SetFontStyle(text::FontStyle style) {
  fontStyle_ = style;
  dirty_ = true;
}

void TextMesh::SetCharacterSize(float size) {
  // Zero and negative sizes are accepted. Zero collapses the mesh to a point, which GetLinkAt has
  // to guard against.
  if (!std::isfinite(size)) return;
  characterSize_ = size;
  dirty_ = true;
}

void TextMesh::SetLineSpacing(float spacing) {
  if (!std::isfinite(spacing)) return;
  lineSpacing_ = spacing;
  dirty_ = true;
}

void TextMesh::SetOffsetZ(float z) {
  if (!std::isfinite(z)) return;
  offsetZ_ = z;
  dirty_ = true;
}

void TextMesh::SetTabSize(float size) {
  if (!std::isfinite(size) || size == tabSize_) return;
  tabSize_ = size;
  dirty_ = true;
}

void TextMesh::SetAnchor(text::TextAnchor anchor) {
  anchor_ = anchor;
  dirty_ = true;
}

void TextMesh::SetAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  dirty_ = true;
}

void TextMesh::SetRichText(bool on) {
  richText_ = on;
  dirty_ = true;
}

void TextMesh::SetColor(const Color& color) {
  // The colour is written into the vertices, so changing it takes a new build.
  color_ = color;
  dirty_ = true;
}

void TextMesh::Build() {
  text::TextSettings s;
  s.font = font_;
  s.fontSize = static_cast<float>(fontSize_ > 0 ? fontSize_ : kDefaultFontSize);
  s.fontStyle = fontStyle_;
  s.lineSpacing = lineSpacing_;
  s.richText = richText_;
  s.color = color_;
  s.tabSize = tabSize_;
  // There is no rectangle to wrap or cut against, so both directions run free and lines break only
  // where the text says so.
  s.horizontalOverflow = text::HorizontalWrapMode::Overflow;
  s.verticalOverflow = text::VerticalWrapMode::Overflow;
  // Measured first: the lines are aligned inside the text's own box, which the anchor places.
  const float width = generator_.GetPreferredWidth(text_, s);
  const float height = generator_.GetPreferredHeight(text_, s);
  // A box of the measured size leaves no spare room around the widest line; shorter lines are
  // aligned against that line.
  s.rect = Rect(0, 0, width, height);
  // The alignment values 0, 1 and 2 match the first three anchors, so both enums must keep their
  // order. The vertical part does not matter, as the box is as tall as the text.
  s.alignment = static_cast<text::TextAnchor>(static_cast<int>(alignment_));  // the upper row
  // Recorded before glyphs are looked up, so an atlas change during the build leaves an older
  // number here and the next Mesh() call builds again.
  atlasGeneration_ = text::GlyphAtlas::Shared().generation();
  generator_.Populate(text_, s);
  size_ = {width, height};
  // Anchors count along rows from the upper left: 5 gives column 2 and row 1, the right end of the
  // middle row.
  const int col = static_cast<int>(anchor_) % 3, row = static_cast<int>(anchor_) / 3;
  const float k = Scale();
  // The box spans 0 to width and 0 to height with y upwards, and is moved so the anchor lands on
  // the origin. For a 40 by 20 box at scale 0.1, anchor 5 gives x = -40 * 2 / 2 * 0.1 = -4 and y =
  // -20 * 1 / 2 * 0.1 = -1. The z offset is not scaled.
  offset_ = {-width * static_cast<float>(col) / 2 * k, -height * static_cast<float>(2 - row) / 2 * k, offsetZ_};
  // AppendGlyphQuads adds to what is there, so without this the old text would be drawn along with
  // the new.
  mesh_.Clear();
  AppendGlyphQuads(generator_, mesh_, k, offset_);
  dirty_ = false;
}

const VertexHelper& TextMesh::Mesh() {
  // dirty_ starts out true, so the first call builds. The returned reference shows new contents
  // after a later build.
  if (dirty_ || atlasGeneration_ != text::GlyphAtlas::Shared().generation()) Build();
  return mesh_;
}

std::shared_ptr<Texture2D> TextMesh::GetMainTexture() const { return text::GlyphAtlas::Shared().Texture(); }

// Goes through Mesh() so that the layout matches the current fields.
const text::TextGenerator& TextMesh::GetGenerator() {
  (void)Mesh();
  return generator_;
}

Vector2 TextMesh::GetSize() {
  (void)Mesh();
  // size_ is in layout pixels and is only up to date after a build: 40 pixels at scale 0.1 are 4
  // world units.
  return {size_.x * Scale(), size_.y * Scale()};
}

std::optional<std::string> TextMesh::GetLinkAt(Vector2 localPoint) {
  (void)Mesh();
  const float k = Scale();
  // At scale 0 there is no way back from a point to the layout, and the division below would be by
  // zero.
  if (k == 0) return std::nullopt;
  // Undoes Build's placement, shift first and then scale: with offset -4 and scale 0.1, a point at
  // x = -1 is looked up at layout x = 30.
  const std::string* href = generator_.LinkHrefAt({(localPoint.x - offset_.x) / k, (localPoint.y - offset_.y) / k});
  return href ? std::optional<std::string>(*href) : std::nullopt;
}

}  // namespace engine::ui
