// Engine.RectTransform, Engine.Graphic, Engine.Image, Engine.BaseMeshEffect, Engine.Canvas,
// Engine.CanvasScaler, Engine.CanvasGroup, Engine.Text and Engine.SpriteRenderer (Engine.Slider is in widgets_lua.cpp). Enumerations are integers with
// named constants.

#include <string>

#include "engine/assets/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {
namespace {

using engine::RectTransform;
using engine::Vector2;
using namespace engine::ui;

void BindRectTransform() {
  Enum<RectTransform::Axis>("Engine.RectTransform.Axis")
      .Value("Horizontal", RectTransform::Axis::Horizontal)
      .Value("Vertical", RectTransform::Axis::Vertical);
  Enum<RectTransform::Edge>("Engine.RectTransform.Edge")
      .Value("Left", RectTransform::Edge::Left)
      .Value("Right", RectTransform::Edge::Right)
      .Value("Top", RectTransform::Edge::Top)
      .Value("Bottom", RectTransform::Edge::Bottom);
  Bind<RectTransform> b("Engine.RectTransform");
  b.Extends<engine::Component>()
      .Property("anchorMin", &RectTransform::GetAnchorMin, &RectTransform::SetAnchorMin)
      .Property("anchorMax", &RectTransform::GetAnchorMax, &RectTransform::SetAnchorMax)
      .Property("pivot", &RectTransform::GetPivot, &RectTransform::SetPivot)
      .Property("anchoredPosition", &RectTransform::GetAnchoredPosition, &RectTransform::SetAnchoredPosition)
      .Property("sizeDelta", &RectTransform::GetSizeDelta, &RectTransform::SetSizeDelta)
      .Property("offsetMin", &RectTransform::GetOffsetMin, &RectTransform::SetOffsetMin)
      .Property("offsetMax", &RectTransform::GetOffsetMax, &RectTransform::SetOffsetMax)
      .Property("rect", &RectTransform::GetRect)
      .Method("GetLocalCorners",
              [](const RectTransform& r) {
                auto c = r.GetLocalCorners();
                return std::vector<engine::Vector3>(c.begin(), c.end());
              })
      .Method("GetWorldCorners",
              [](const RectTransform& r) {
                auto c = r.GetWorldCorners();
                return std::vector<engine::Vector3>(c.begin(), c.end());
              })
      .Method("SetSizeWithCurrentAnchors",
              [](RectTransform& r, int axis, float size) {
                r.SetSizeWithCurrentAnchors(static_cast<RectTransform::Axis>(axis == 1 ? 1 : 0), size);
              })
      .Method("SetInsetAndSizeFromParentEdge", [](RectTransform& r, int edge, float inset, float size) {
        r.SetInsetAndSizeFromParentEdge(static_cast<RectTransform::Edge>(edge < 0 || edge > 3 ? 0 : edge), inset, size);
      });
  Prepare(b.Info());
}

void BindGraphics() {
  Bind<Graphic> g("Engine.Graphic");
  g.Extends<engine::Behaviour>()
      .Property(
          "color", [](const Graphic& x) { return x.color; },
          [](Graphic& x, engine::Color c) {
            x.color = c;
            x.SetVerticesDirty();
          })
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Property("vertexCount", [](const Graphic& x) { return x.Mesh().VertexCount(); })
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
      .Method("Rebuild", &Graphic::Rebuild);
  Prepare(g.Info());

  Bind<Image> i("Engine.Image");
  i.Extends<Graphic>()
      .Property("fillAmount", &Image::GetFillAmount, &Image::SetFillAmount)
      .Property(
          "type", [](const Image& x) { return static_cast<int>(x.type); },
          [](Image& x, int t) {
            x.type = static_cast<Image::Type>(t < 0 || t > 3 ? 0 : t);
            x.SetVerticesDirty();
          })
      .Property(
          "fillMethod", [](const Image& x) { return static_cast<int>(x.fillMethod); },
          [](Image& x, int m) {
            x.fillMethod = static_cast<Image::FillMethod>(m < 0 || m > 4 ? 0 : m);
            x.SetVerticesDirty();
          })
      .Property(
          "fillOrigin", [](const Image& x) { return x.fillOrigin; },
          [](Image& x, int o) {
            x.fillOrigin = o;
            x.SetVerticesDirty();
          })
      .Property(
          "sprite", [](const Image& x) { return x.sprite; },
          [](Image& x, std::shared_ptr<engine::Sprite> sp) {
            x.sprite = std::move(sp);
            x.SetVerticesDirty();
          })
      .Field("preserveAspect", &Image::preserveAspect);
  Prepare(i.Info());

  Bind<BaseMeshEffect> e("Engine.BaseMeshEffect");
  e.Extends<engine::Behaviour>();
  Prepare(e.Info());
}

// An enumeration property read and written as its number; a number out of 0..last is refused.
template <class T, class E, auto Get, auto Set>
auto EnumProperty(int last) {
  return std::make_pair([](const T& x) { return static_cast<int>((x.*Get)()); },
                        [last](T& x, int v) {
                          if (v < 0 || v > last) throw std::out_of_range("expected 0.." + std::to_string(last));
                          (x.*Set)(static_cast<E>(v));
                        });
}

void BindText() {
  using engine::text::TextGenerator;
  auto [getStyle, setStyle] = EnumProperty<Text, Text::FontStyle, &Text::GetFontStyle, &Text::SetFontStyle>(3);
  auto [getAlign, setAlign] = EnumProperty<Text, Text::TextAnchor, &Text::GetAlignment, &Text::SetAlignment>(8);
  auto [getH, setH] = EnumProperty<Text, Text::HorizontalWrapMode, &Text::GetHorizontalOverflow,
                                   &Text::SetHorizontalOverflow>(1);
  auto [getV, setV] =
      EnumProperty<Text, Text::VerticalWrapMode, &Text::GetVerticalOverflow, &Text::SetVerticalOverflow>(1);
  Bind<Text> t("Engine.Text");
  t.Extends<Graphic>()
      .Property(
          "text", [](const Text& x) { return x.GetText(); }, [](Text& x, std::string s) { x.SetText(std::move(s)); })
      .Property(
          "font", [](const Text& x) { return x.GetFont(); },
          [](Text& x, std::shared_ptr<engine::text::Font> f) { x.SetFont(std::move(f)); })
      .Property("fontSize", &Text::GetFontSize, &Text::SetFontSize)
      .Property("fontStyle", getStyle, setStyle)
      .Property("alignment", getAlign, setAlign)
      .Property("supportRichText", &Text::GetSupportRichText, &Text::SetSupportRichText)
      .Property("lineSpacing", &Text::GetLineSpacing, &Text::SetLineSpacing)
      .Property("horizontalOverflow", getH, setH)
      .Property("verticalOverflow", getV, setV)
      .Property("resizeTextForBestFit", &Text::GetResizeTextForBestFit, &Text::SetResizeTextForBestFit)
      .Property("resizeTextMinSize", &Text::GetResizeTextMinSize, &Text::SetResizeTextMinSize)
      .Property("resizeTextMaxSize", &Text::GetResizeTextMaxSize, &Text::SetResizeTextMaxSize)
      .Property("preferredWidth", [](Text& x) { return x.GetPreferredWidth(); })
      .Property("preferredHeight", [](Text& x) { return x.GetPreferredHeight(); })
      .Property("lineCount", [](Text& x) { return x.GetGenerator().lineCount(); })
      .Property("fontSizeUsedForBestFit", [](Text& x) { return x.GetGenerator().fontSizeUsedForBestFit(); })
      // A copy of the layout of the last build: quads, advances and lines like any generator's.
      .Property("cachedTextGenerator", [](Text& x) { return std::make_shared<TextGenerator>(x.GetGenerator()); });
  Prepare(t.Info());
}

void BindCanvas() {
  Bind<Canvas> c("Engine.Canvas");
  c.Extends<engine::Behaviour>()
      .Property(
          "renderMode", [](const Canvas& x) { return static_cast<int>(x.renderMode); },
          [](Canvas& x, int m) { x.renderMode = static_cast<Canvas::RenderMode>(m < 0 || m > 2 ? 0 : m); })
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("pixelPerfect", &Canvas::pixelPerfect)
      .Property("scaleFactor", [](const Canvas& x) { return x.scaleFactor; })
      .Method("PixelAdjustRect", &Canvas::PixelAdjustRect)
      .Static("ForceUpdateCanvases", &Canvas::ForceUpdateCanvases);
  Prepare(c.Info());

  Bind<CanvasScaler> s("Engine.CanvasScaler");
  s.Extends<engine::Behaviour>()
      .Field("referenceResolution", &CanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  Prepare(s.Info());

  Bind<CanvasGroup> g("Engine.CanvasGroup");
  g.Extends<engine::Behaviour>()
      .Field("alpha", &CanvasGroup::alpha)
      .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Field("interactable", &CanvasGroup::interactable)
      .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
  Prepare(g.Info());
}

void BindWidgets() {
  Bind<SpriteRenderer> r("Engine.SpriteRenderer");
  r.Extends<engine::Behaviour>()
      .Field("sprite", &SpriteRenderer::sprite)
      .Field("color", &SpriteRenderer::color)
      .Field("flipX", &SpriteRenderer::flipX)
      .Field("flipY", &SpriteRenderer::flipY)
      .Field("sortingLayerName", &SpriteRenderer::sortingLayerName)
      .Field("sortingOrder", &SpriteRenderer::sortingOrder);
  Prepare(r.Info());
}

const Registrar kUiBindings([] {
  BindRectTransform();
  BindGraphics();
  BindCanvas();
  BindText();
  BindWidgets();
});

}  // namespace
}  // namespace script::engine_lua
