/*
 * Exposes the text element's fields to the class registry, stores what they set, and turns the
 * text into quads that sample the shared glyph atlas. Setters write into settings_ or a plain
 * member and mark the element dirty; a later rebuild reaches PopulateMesh, which lays the text out
 * in generator_ and appends its quads. Preferred sizes come from a second generator and are cached
 * until the text data or the rectangle's width changes. Scrolling leaves the layout unmoved and
 * shifts and cuts only the drawn quads, so lookups by point must take the shift back out.
 */
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/font_asset.h"
#include "engine/scene/class_registry.h"
#include "engine/text/glyph_atlas.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

constexpr int kMaxFontSize = 1000;

using fields::Enum;

// A font asset of a scene file opened as a face.
std::shared_ptr<text::Font> FontOf(const std::shared_ptr<FontAsset>& asset) {
  // A null asset gives a null font, which SetFont takes as the default font.
  if (!asset) return nullptr;
  return text::Font::OpenBytes(asset->GetBytes(), asset->GetName());
}

// Values go through the setters, so clamping and dirty marks apply to registry writes too. The
// font getter returns an empty Value, so the field can be written but does not read the font back.
// A nil text is stored as the empty string.
const ClassRegistration kTextClass =
    Describe<Text>("Engine.Text")
        .Base("Engine.Graphic")
        .Field(
            "text", FieldKind::String, [](const Text& t) { return Value(t.GetText()); },
            [](Text& t, const Value& v) { t.SetText(v.IsNil() ? std::string() : v.AsString()); })
        .Field(
            "font", FieldKind::Font, [](const Text&) { return Value(); },
            [](Text& t, const Value& v) { t.SetFont(FontOf(ValueTraits<std::shared_ptr<FontAsset>>::From(v))); })
        .Field(
            "fontSize", FieldKind::Integer, [](const Text& t) { return Value(int64_t(t.GetFontSize())); },
            [](Text& t, const Value& v) { t.SetFontSize(fields::Integer(v)); })
        .Field(
            "fontStyle", FieldKind::Integer, [](const Text& t) { return Value(int64_t(t.GetFontStyle())); },
            [](Text& t, const Value& v) { t.SetFontStyle(Enum<Text::FontStyle>(v, 3)); })
        .Field(
            "alignment", FieldKind::Integer, [](const Text& t) { return Value(int64_t(t.GetAlignment())); },
            [](Text& t, const Value& v) { t.SetAlignment(Enum<Text::TextAnchor>(v, 8)); })
        .Field(
            "supportRichText", FieldKind::Bool, [](const Text& t) { return Value(t.GetSupportRichText()); },
            [](Text& t, const Value& v) { t.SetSupportRichText(v.AsBool()); })
        .Field(
            "lineSpacing", FieldKind::Number, [](const Text& t) { return Value(double(t.GetLineSpacing())); },
            [](Text& t, const Value& v) { t.SetLineSpacing(fields::Number(v)); })
        .Field(
            "horizontalOverflow", FieldKind::Integer,
            [](const Text& t) { return Value(int64_t(t.GetHorizontalOverflow())); },
            [](Text& t, const Value& v) { t.SetHorizontalOverflow(Enum<Text::HorizontalWrapMode>(v, 1)); })
        .Field(
            "verticalOverflow", FieldKind::Integer,
            [](const Text& t) { return Value(int64_t(t.GetVerticalOverflow())); },
            [](Text& t, const Value& v) { t.SetVerticalOverflow(Enum<Text::VerticalWrapMode>(v, 1)); })
        .Field(
            "resizeTextForBestFit", FieldKind::Bool, [](const Text& t) { return Value(t.GetResizeTextForBestFit()); },
            [](Text& t, const Value& v) { t.SetResizeTextForBestFit(v.AsBool()); })
        .Field(
            "resizeTextMinSize", FieldKind::Integer,
            [](const Text& t) { return Value(int64_t(t.GetResizeTextMinSize())); },
            [](Text& t, const Value& v) { t.SetResizeTextMinSize(fields::Integer(v)); })
        .Field(
            "resizeTextMaxSize", FieldKind::Integer,
            [](const Text& t) { return Value(int64_t(t.GetResizeTextMaxSize())); },
            [](Text& t, const Value& v) { t.SetResizeTextMaxSize(fields::Integer(v)); });

Rect OwnRect(const Graphic& g) {
  // An element with no rectangle transform is measured as if its rectangle were empty.
  RectTransform* rt = g.GetRectTransform();
  return rt ? rt->GetRect() : Rect(0, 0, 0, 0);
}

}  // namespace

void Text::SetText(std::string text) {
  // Writing the same string again costs no new layout.
  if (text == text_) return;
  text_ = std::move(text);
  SetVerticesDirty();
}

void Text::SetFont(std::shared_ptr<text::Font> font) {
  settings_.font = std::move(font);
  SetVerticesDirty();
}

void Text::SetFontSize(int size) {
  // -5 becomes 0 and 5000 becomes 1000. At 0 the preferred sizes are 0 and PopulateMesh lays out
  // an empty string.
  fontSize_ = std::clamp(size, 0, kMaxFontSize);
  SetVerticesDirty();
}

void Text::SetFontStyle(FontStyle style) {
  settings_.fontStyle = style;
  SetVerticesDirty();
}

void Text::SetAlignment(TextAnchor anchor) {
  settings_.alignment = anchor;
  SetVerticesDirty();
}

void Text::SetSupportRichText(bool on) {
  settings_.richText = on;
  SetVerticesDirty();
}

void Text::SetLineSpacing(float spacing) {
  // NaN or infinity leaves both the old spacing and the dirty state alone.
  if (!std::isfinite(spacing)) return;
  settings_.lineSpacing = spacing;
  SetVerticesDirty();
}

void Text::SetHorizontalOverflow(HorizontalWrapMode mode) {
  settings_.horizontalOverflow = mode;
  SetVerticesDirty();
}

void Text::SetVerticalOverflow(VerticalWrapMode mode) {
  settings_.verticalOverflow = mode;
  SetVerticesDirty();
}

void Text::SetResizeTextForBestFit(bool on) {
  settings_.resizeTextForBestFit = on;
  SetVerticesDirty();
}

void Text::SetResizeTextMinSize(int size) {
  // Clamped on its own, not against the maximum, so the two sizes can be set in either order.
  settings_.resizeTextMinSize = std::clamp(size, 0, kMaxFontSize);
  SetVerticesDirty();
}

void Text::SetResizeTextMaxSize(int size) {
  settings_.resizeTextMaxSize = std::clamp(size, 0, kMaxFontSize);
  SetVerticesDirty();
}

// Font size, colour and rectangle are kept outside settings_ and filled in here, so read them from
// the result and not from settings_. The result is a copy: PopulateMesh can override the overflow
// modes in it without changing what the getters report.
text::TextSettings Text::GenerationSettings(const Rect& rect) const {
  text::TextSettings s = settings_;
  s.fontSize = static_cast<float>(fontSize_);
  s.color = color;
  s.rect = rect;
  return s;
}

float Text::GetPreferredWidth() {
  // GetPreferredHeight fills both cached sizes. The rectangle's width is not compared here,
  // because the unwrapped width does not depend on it.
  if (!preferredValid_) (void)GetPreferredHeight();
  return preferredWidth_;
}

float Text::GetPreferredHeight() {
  Rect r = OwnRect(*this);
  // Wrapping depends on the width, so the cache is tied to it: going from 200x50 to 200x80 keeps
  // the sizes, going to 150 wide measures again.
  if (!preferredValid_ || r.width != measuredAtWidth_) {
    if (fontSize_ <= 0 || text_.empty()) {
      preferredWidth_ = preferredHeight_ = 0;
    } else {
      text::TextSettings s = GenerationSettings(r);
      preferredWidth_ = measure_.GetPreferredWidth(text_, s);
      preferredHeight_ = measure_.GetPreferredHeight(text_, s);
    }
    measuredAtWidth_ = r.width;
    preferredValid_ = true;
  }
  return preferredHeight_;
}

const text::TextGenerator& Text::GetGenerator() {
  // Rebuilding first keeps the layout in step with the fields. The returned reference is to a
  // member, so the next build changes what it shows.
  if (IsDirty()) Rebuild();
  return generator_;
}

std::optional<std::string> Text::GetLinkAt(Vector2 localPoint) {
  // The layout is unmoved while the drawing is shifted, so the shift is subtracted: with a
  // horizontal offset of 30, a point at x = 50 is looked up at x = 20. The href is returned as a
  // copy, which outlives the next build.
  const std::string* href = GetGenerator().LinkHrefAt(localPoint - ScrollVector());
  return href ? std::optional<std::string>(*href) : std::nullopt;
}

// The mesh stores atlas coordinates, so it counts as stale once the atlas has moved to another
// generation, even if no field changed.
bool Text::MeshStale() const noexcept { return atlasGeneration_ != text::GlyphAtlas::Shared().generation(); }

std::shared_ptr<Texture2D> Text::GetMainTexture() const { return text::GlyphAtlas::Shared().Texture(); }

void Text::PopulateMesh(VertexHelper& vh) {
  Rect r = HasBuildRect() ? BuildRect() : Rect(0, 0, 0, 0);
  text::TextSettings s = GenerationSettings(r);
  // Read before any glyph is looked up. If the atlas changes generation during this build, the
  // older number stays recorded and MeshStale asks for another build; read afterwards, it would
  // hide outdated coordinates.
  atlasGeneration_ = text::GlyphAtlas::Shared().generation();
  // Text beyond the rectangle must still be laid out along the scroll axis, or there would be
  // nothing to scroll into view.
  if (scrollAxis_ == ScrollAxis::Horizontal) s.horizontalOverflow = HorizontalWrapMode::Overflow;
  if (scrollAxis_ == ScrollAxis::Vertical) s.verticalOverflow = VerticalWrapMode::Overflow;
  // Size 0 still populates, with empty text, so the previous layout is replaced and not left in
  // the generator.
  generator_.Populate(fontSize_ <= 0 ? std::string_view() : std::string_view(text_), s);
  if (scrollAxis_ == ScrollAxis::None) {
    AppendGlyphQuads(generator_, vh, 1, {0, 0, 0});
    return;
  }
  // Moved, then cut at the rectangle's edges along the axis (glyphs may be slanted: the cut is
  // a polygon clip, the vertex attributes interpolated along the cut edges).
  VertexHelper laid;
  const Vector2 move = ScrollVector();
  AppendGlyphQuads(generator_, laid, 1, {move.x, move.y, 0});
  const int axis = scrollAxis_ == ScrollAxis::Horizontal ? 0 : 1;
  // The visible span along the axis: a vertical scroll with r.y = -20 and height 40 gives -20 to
  // 20.
  const float lo = axis == 0 ? r.x : r.y, hi = lo + (axis == 0 ? r.width : r.height);
  auto coord = [axis](const UIVertex& v) { return axis == 0 ? v.position.x : v.position.y; };
  auto lerp = [](const UIVertex& a, const UIVertex& b, float t) {
    UIVertex out = a;
    out.position = a.position + (b.position - a.position) * t;
    out.color = Color(a.color.r + (b.color.r - a.color.r) * t, a.color.g + (b.color.g - a.color.g) * t,
                      a.color.b + (b.color.b - a.color.b) * t, a.color.a + (b.color.a - a.color.a) * t);
    out.uv0 = a.uv0 + (b.uv0 - a.uv0) * t;
    return out;
  };
  // Keeps the part of a polygon on one side of the edge at `at` (`below`: coordinates <= at).
  auto cut = [&](const std::vector<UIVertex>& in, float at, bool below, std::vector<UIVertex>& out) {
    // `in` and `out` must be different vectors, since the output is emptied before the input is
    // read. An empty input gives an empty output.
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
      const UIVertex& a = in[i];
      const UIVertex& b = in[(i + 1) % in.size()];
      // Signed distances to the edge, zero or positive on the kept side.
      const float da = below ? at - coord(a) : coord(a) - at, db = below ? at - coord(b) : coord(b) - at;
      if (da >= 0) out.push_back(a);
      // The side crosses the edge, so the crossing point is added. The signs differ, so da - db
      // cannot be zero. Keeping the part above 0, a at 6 and b at -2 give t = 6 / 8 = 0.75, which
      // lands at 0.
      if ((da >= 0) != (db >= 0)) out.push_back(lerp(a, b, da / (da - db)));
    }
  };
  std::vector<UIVertex> poly, clipped;
  vh.vertices.reserve(laid.vertices.size());
  for (size_t i = 0; i + 3 < laid.vertices.size(); i += 4) {
    const UIVertex* q = &laid.vertices[i];
    // All four corners are compared because a slanted glyph can have its extremes at any of them.
    float qlo = coord(q[0]), qhi = qlo;
    for (int k = 1; k < 4; ++k) {
      qlo = std::min(qlo, coord(q[k]));
      qhi = std::max(qhi, coord(q[k]));
    }
    if (qhi <= lo || qlo >= hi) continue;  // wholly outside
    // Quads wholly inside skip the cut and stay two triangles.
    if (qlo >= lo && qhi <= hi) {
      const UIVertex whole[4] = {q[0], q[1], q[2], q[3]};
      vh.AddQuad(whole);
      continue;
    }
    poly.assign(q, q + 4);
    // The lower edge is cut into `clipped`, then the upper edge back into `poly`, so the two
    // buffers serve every glyph.
    cut(poly, lo, false, clipped);
    cut(clipped, hi, true, poly);
    if (poly.size() < 3) continue;
    // Taken before the corners are added, so the triangle indices start at this polygon's first
    // vertex.
    const auto base = static_cast<uint32_t>(vh.vertices.size());
    for (const UIVertex& v : poly) vh.AddVert(v);
    // A fan from the first corner, which fits because cutting a convex quad leaves it convex: five
    // corners give triangles 0-1-2, 0-2-3 and 0-3-4.
    for (uint32_t k = 1; k + 1 < poly.size(); ++k) vh.AddTriangle(base, base + k, base + k + 1);
  }
}

void Text::SetScroll(ScrollAxis axis, float offset) {
  if (!std::isfinite(offset)) offset = 0;
  // Without an axis the offset has no meaning; zeroing it makes a repeated call with None return
  // early whatever offset it passes.
  if (axis == ScrollAxis::None) offset = 0;
  if (axis == scrollAxis_ && offset == scrollOffset_) return;
  // A new axis lays the text out anew (and may change its preferred size); a new offset only
  // moves what is drawn.
  const bool relayout = axis != scrollAxis_;
  scrollAxis_ = axis;
  scrollOffset_ = offset;
  if (relayout) {
    SetVerticesDirty();
  } else {
    SetMeshDirty();
  }
}

void AppendGlyphQuads(const text::TextGenerator& generator, VertexHelper& vh, float scale, Vector3 offset) {
  const auto& tv = generator.vertices();
  const auto& quads = generator.quads();
  auto& atlas = text::GlyphAtlas::Shared();
  // Appends after what `vh` already holds. Four vertices make one quad of six indices, so 40
  // vertices add 60 indices.
  vh.vertices.reserve(vh.vertices.size() + tv.size());
  vh.indices.reserve(vh.indices.size() + tv.size() / 4 * 6);
  for (size_t i = 0; i + 3 < tv.size(); i += 4) {
    // The glyph box's 0..1 coordinates onto the glyph's place in the atlas; placeholders (and
    // boxes of missing glyphs) sample its empty corner.
    const text::QuadInfo* info = i / 4 < quads.size() ? &quads[i / 4] : nullptr;
    // A quad without an info entry also takes the empty corner.
    const Vector4 uv = info && !info->placeholder && info->glyph != 0 && info->font
                           ? atlas.GlyphUV(*info->font, info->glyph, info->size, info->bold)
                           : text::GlyphAtlas::EmptyUV();
    UIVertex q[4];
    for (size_t k = 0; k < 4; ++k) {
      const Vector3& p = tv[i + k].position;
      // Scaled first, then moved: x = 30 with scale 0.1 and offset -2 lands at 1.
      q[k].position = {p.x * scale + offset.x, p.y * scale + offset.y, p.z * scale + offset.z};
      q[k].color = tv[i + k].color.ToColor();
      // x and y hold one corner of the glyph's place, z and w the opposite one. Between 0.25 and
      // 0.5, a box coordinate of 0.5 gives 0.375.
      q[k].uv0 = {uv.x + (uv.z - uv.x) * tv[i + k].uv.x, uv.y + (uv.w - uv.y) * tv[i + k].uv.y};
    }
    vh.AddQuad(q);
  }
}

}  // namespace engine::ui
