// Engine.RectTransform, Engine.Graphic, Engine.Image, Engine.RawImage, Engine.BaseMeshEffect,
// Engine.Canvas, Engine.CanvasScaler, Engine.CanvasGroup, Engine.Text, Engine.RectMask2D,
// Engine.Mask, the layout groups, Engine.ContentSizeFitter, Engine.LayoutElement,
// Engine.LayoutRebuilder, Engine.LayoutUtility and Engine.SpriteRenderer (Engine.Slider is in
// widgets_lua.cpp). Enumerations are integers with named constants; a number out of range is an
// error. Numbers that are not finite leave layout fields as they were.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/camera/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "script/bind.h"
#include "script/engine/engine_state.h"
#include "script/engine/field_checks.h"
#include "script/engine/value_types.h"

namespace script::engine_lua {
namespace {

using engine::RectTransform;
using engine::Vector2;
using namespace engine::ui;

// A rectangle's vectors and sizes must be finite: NaN or an infinity would hide the element and
// everything laid out from it without a word.
float FiniteNumber(float v) {
  // isfinite is false for NaN and for both infinities. The throw happens while the caller is still
  // building its arguments, so the rectangle's setter is not reached and the old value stays.
  // Layout fields further down ignore such numbers without an error instead.
  if (!std::isfinite(v)) throw std::invalid_argument("expected finite numbers");
  return v;
}

// The accessors are template arguments, so the lambdas need no captures and each property gets its
// own instantiation. Both components are checked before Set runs: assigning (10, NaN) throws and
// leaves x unchanged as well as y.
template <auto Get, auto Set>
void FiniteVectorProperty(Bind<RectTransform>& b, const char* name) {
  b.Property(
      name, [](const RectTransform& r) { return (r.*Get)(); },
      [](RectTransform& r, Vector2 v) { (r.*Set)(Vector2(FiniteNumber(v.x), FiniteNumber(v.y))); });
}

// The vector properties all go through the throwing check, and so do the sizes and insets passed
// to the methods. Axis and edge numbers are treated more leniently and fall back to 0.
void BindRectTransform() {
  Enum<RectTransform::Axis>("Engine.RectTransform.Axis")
      .Value("Horizontal", RectTransform::Axis::Horizontal)
      .Value("Vertical", RectTransform::Axis::Vertical);
  Enum<RectTransform::Edge>("Engine.RectTransform.Edge")
      .Value("Left", RectTransform::Edge::Left)
      .Value("Right", RectTransform::Edge::Right)
      .Value("Top", RectTransform::Edge::Top)
      .Value("Bottom", RectTransform::Edge::Bottom);
  // A named binding, because FiniteVectorProperty takes it by reference to add one property at a
  // time.
  Bind<RectTransform> b("Engine.RectTransform");
  b.Extends<engine::Component>();
  FiniteVectorProperty<&RectTransform::GetAnchorMin, &RectTransform::SetAnchorMin>(b, "anchorMin");
  FiniteVectorProperty<&RectTransform::GetAnchorMax, &RectTransform::SetAnchorMax>(b, "anchorMax");
  FiniteVectorProperty<&RectTransform::GetPivot, &RectTransform::SetPivot>(b, "pivot");
  FiniteVectorProperty<&RectTransform::GetAnchoredPosition, &RectTransform::SetAnchoredPosition>(b, "anchoredPosition");
  FiniteVectorProperty<&RectTransform::GetSizeDelta, &RectTransform::SetSizeDelta>(b, "sizeDelta");
  FiniteVectorProperty<&RectTransform::GetOffsetMin, &RectTransform::SetOffsetMin>(b, "offsetMin");
  FiniteVectorProperty<&RectTransform::GetOffsetMax, &RectTransform::SetOffsetMax>(b, "offsetMax");
  // rect has no setter, so a script changes it through the anchors, offsets, sizeDelta or the
  // sizing methods.
  b.Property("rect", &RectTransform::GetRect)
      .Method("GetLocalCorners",
              [](const RectTransform& r) {
                // The corners are stored once in c so that begin and end refer to the same
                // container. They are then copied into a vector, which scripts receive as a list.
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
                // Only 1 selects the second axis. Any other number is read as 0, so an axis of 7
                // acts like 0 and raises no error, while a size that is not finite does.
                r.SetSizeWithCurrentAnchors(static_cast<RectTransform::Axis>(axis == 1 ? 1 : 0), FiniteNumber(size));
              })
      .Method("SetInsetAndSizeFromParentEdge", [](RectTransform& r, int edge, float inset, float size) {
        // Edges 0 to 3 pass through unchanged, and anything else becomes 0, so -1 and 4 both mean
        // edge 0. Inset and size must still be finite.
        r.SetInsetAndSizeFromParentEdge(static_cast<RectTransform::Edge>(edge < 0 || edge > 3 ? 0 : edge),
                                        FiniteNumber(inset), FiniteNumber(size));
      });
  // Throughout this file Prepare follows the last member of a type and precedes the binding of any
  // type that extends it. Keep that order when adding a type.
  Prepare(b.Info());
}

// A member whose change must rebuild the graphic's mesh.
template <class T, class M>
auto DirtyField(M T::*member) {
  // Returns a getter and setter pair that callers unpack with a structured binding and pass to
  // Property. The member pointer is captured by value, since the lambdas are used after this
  // function has returned.
  return std::make_pair([member](const T& x) { return x.*member; },
                        [member](T& x, M v) {
                          x.*member = std::move(v);
                          // A member bound as a plain Field would take the new value while the
                          // mesh kept showing the old one. The mark is set after the write, so
                          // whatever rebuilds in response finds the new value.
                          x.SetVerticesDirty();
                        });
}

// Graphic comes first because Image and RawImage extend it here, and Text extends it in BindText.
void BindGraphics() {
  auto [getColor, setColor] = DirtyField(&Graphic::color);
  Bind<Graphic> g("Engine.Graphic");
  // Not every write marks the mesh: color does so through its pair, while raycastTarget and
  // material are only stored. A script that needs a rebuild after other changes can call
  // SetVerticesDirty itself. tint, mainTexture and vertexCount are read only.
  g.Extends<engine::Behaviour>()
      .Property("color", getColor, setColor)
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Property("tint", &Graphic::GetTint)
      .Property(
          "material", [](const Graphic& x) { return x.material; },
          [](Graphic& x, std::shared_ptr<engine::Material> m) { x.material = std::move(m); })
      .Property("mainTexture", [](const Graphic& x) { return x.GetMainTexture(); })
      .Property("vertexCount", [](const Graphic& x) { return x.Mesh().VertexCount(); })
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
      .Method("Rebuild", &Graphic::Rebuild);
  Prepare(g.Info());

  // These five members go through DirtyField, as changing one must rebuild the image. The type and
  // fill settings below mark the mesh by hand because their numbers need a range check first.
  auto [getSprite, setSprite] = DirtyField(&Image::sprite);
  auto [getOverride, setOverride] = DirtyField(&Image::overrideSprite);
  auto [getAspect, setAspect] = DirtyField(&Image::preserveAspect);
  auto [getClockwise, setClockwise] = DirtyField(&Image::fillClockwise);
  auto [getCenter, setCenter] = DirtyField(&Image::fillCenter);
  Bind<Image> i("Engine.Image");
  i.Extends<Graphic>()
      .Property("fillAmount", &Image::GetFillAmount, &Image::SetFillAmount)
      .Property(
          "type", [](const Image& x) { return static_cast<int>(x.type); },
          [](Image& x, int t) {
            // The check runs before the assignment, so a refused number leaves both the type and
            // the mesh as they were. The limit of 3 admits the four numbers 0 to 3.
            x.type = static_cast<Image::Type>(InRange(t, 3));
            x.SetVerticesDirty();
          })
      .Property(
          "fillMethod", [](const Image& x) { return static_cast<int>(x.fillMethod); },
          [](Image& x, int m) {
            // One more value than for type: 0 to 4 are accepted.
            x.fillMethod = static_cast<Image::FillMethod>(InRange(m, 4));
            x.SetVerticesDirty();
          })
      .Property(
          "fillOrigin", [](const Image& x) { return x.fillOrigin; },
          [](Image& x, int o) {
            // Stored as a bare integer, with the same limit of 0 to 3 whatever the fill method is.
            // Changing fillMethod does not reset it.
            x.fillOrigin = InRange(o, 3);
            x.SetVerticesDirty();
          })
      .Property("sprite", getSprite, setSprite)
      .Property("overrideSprite", getOverride, setOverride)
      .Property("preserveAspect", getAspect, setAspect)
      .Property("fillClockwise", getClockwise, setClockwise)
      .Property("fillCenter", getCenter, setCenter)
      .Method("SetNativeSize", &Image::SetNativeSize);
  Prepare(i.Info());

  Bind<RawImage> raw("Engine.RawImage");
  // Reading and writing take different routes: the getter asks GetMainTexture, while the setter
  // stores into the member and marks the mesh. Replacing the getter with the bare member would
  // lose the nil for a destroyed texture.
  raw.Extends<Graphic>()
      .Property(
          "texture", [](const RawImage& x) { return x.GetMainTexture(); },  // a destroyed one reads as nil
          [](RawImage& x, std::shared_ptr<engine::Texture2D> t) {
            x.texture = std::move(t);
            x.SetVerticesDirty();
          })
      .Property("uvRect", &RawImage::GetUVRect, &RawImage::SetUVRect);
  Prepare(raw.Info());

  Bind<BaseMeshEffect> e("Engine.BaseMeshEffect");
  // No members of its own, so scripts see just what Behaviour offers.
  e.Extends<engine::Behaviour>();
  Prepare(e.Info());
}

// An enumeration property read and written as its number; a number out of 0..last is refused.
template <class T, class E, auto Get, auto Set>
auto EnumProperty(int last) {
  // Unlike EnumField, which works on a data member, this goes through the class's own accessors,
  // so whatever the setter does besides storing still happens. Only the limit has to be captured,
  // because Get and Set are template arguments.
  return std::make_pair([](const T& x) { return static_cast<int>((x.*Get)()); },
                        [last](T& x, int v) { (x.*Set)(static_cast<E>(InRange(v, last))); });
}

// Needs the Graphic binding to be in place, so BindGraphics must run first.
void BindText() {
  using engine::text::TextGenerator;
  // The argument is the highest valid number, not the count: 3 covers the four styles from Normal
  // to BoldAndItalic, and 8 on the next line covers the nine anchors. The wrap modes have two
  // values each, hence 1. An enumeration that grows needs its limit raised here.
  auto [getStyle, setStyle] = EnumProperty<Text, Text::FontStyle, &Text::GetFontStyle, &Text::SetFontStyle>(3);
  auto [getAlign, setAlign] = EnumProperty<Text, Text::TextAnchor, &Text::GetAlignment, &Text::SetAlignment>(8);
  auto [getH, setH] = EnumProperty<Text, Text::HorizontalWrapMode, &Text::GetHorizontalOverflow,
                                   &Text::SetHorizontalOverflow>(1);
  auto [getV, setV] =
      EnumProperty<Text, Text::VerticalWrapMode, &Text::GetVerticalOverflow, &Text::SetVerticalOverflow>(1);
  Bind<Text> t("Engine.Text");
  // Each read of cachedTextGenerator allocates a new generator and copies the layout into it. A
  // script that loops over characters should read it once into a local. The copy does not follow
  // later changes to the text, so it has to be read again after one.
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
      .Property("cachedTextGenerator", [](Text& x) { return std::make_shared<TextGenerator>(x.GetGenerator()); })
      // The href of the link under a point of the element's local space, nil for none.
      .Method("GetLinkAt", [](Text& x, Vector2 p) { return x.GetLinkAt(p); });
  Prepare(t.Info());
}

void BindCanvas() {
  // Bound through a checked pair, while the sorting order, camera and pixel setting below are
  // written directly.
  auto [getPlane, setPlane] = FiniteField<Canvas>(&Canvas::planeDistance);
  Bind<Canvas> c("Engine.Canvas");
  // renderMode accepts 0 to 2. scaleFactor can be read but not assigned, and ForceUpdateCanvases
  // is static, so it is called on Engine.Canvas itself rather than on one canvas.
  c.Extends<engine::Behaviour>()
      .Property(
          "renderMode", [](const Canvas& x) { return static_cast<int>(x.renderMode); },
          [](Canvas& x, int m) { x.renderMode = static_cast<Canvas::RenderMode>(InRange(m, 2)); })
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("pixelPerfect", &Canvas::pixelPerfect)
      .Field("worldCamera", &Canvas::worldCamera)
      .Property("planeDistance", getPlane, setPlane)
      .Property("scaleFactor", [](const Canvas& x) { return x.scaleFactor; })
      .Method("PixelAdjustRect", &Canvas::PixelAdjustRect)
      .Static("ForceUpdateCanvases", &Canvas::ForceUpdateCanvases);
  Prepare(c.Info());

  Bind<CanvasScaler> s("Engine.CanvasScaler");
  // Both members are plain fields, so a write stores the value and does nothing more at that
  // moment.
  s.Extends<engine::Behaviour>()
      .Field("referenceResolution", &CanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  Prepare(s.Info());

  // alpha gets the same checked pair as planeDistance. No limit to 0..1 is applied in this
  // binding.
  auto [getAlpha, setAlpha] = FiniteField<CanvasGroup>(&CanvasGroup::alpha);
  Bind<CanvasGroup> g("Engine.CanvasGroup");
  g.Extends<engine::Behaviour>()
      .Property("alpha", getAlpha, setAlpha)
      .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Field("interactable", &CanvasGroup::interactable)
      .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
  Prepare(g.Info());
}

void BindMasks() {
  Bind<RectMask2D> r("Engine.RectMask2D");
  // padding is written straight into the member, while softness goes through its accessors.
  // Turning softness into a plain field would skip whatever SetSoftness does.
  r.Extends<engine::Behaviour>()
      .Field("padding", &RectMask2D::padding)
      .Property("softness", &RectMask2D::GetSoftness, &RectMask2D::SetSoftness);
  Prepare(r.Info());
  Bind<Mask> m("Engine.Mask");
  m.Extends<engine::Behaviour>().Field("showMaskGraphic", &Mask::showMaskGraphic);
  Prepare(m.Info());
}

// The order follows the dependencies: the padding type first, then LayoutGroup, then the groups
// that extend it. Fitter, element and the static helpers depend on none of these and come last.
void BindLayout() {
  // Scripts know this type as Engine.RectOffset, although the C++ type is Padding. It can be built
  // empty or from four numbers.
  Bind<Padding> pad("Engine.RectOffset");
  pad.Constructor<>()
      .Constructor<float, float, float, float>()
      .Field("left", &Padding::left)
      .Field("right", &Padding::right)
      .Field("top", &Padding::top)
      .Field("bottom", &Padding::bottom);
  Prepare(pad.Info());

  // childAlignment is a data member, so EnumField takes the member pointer directly. The limit of
  // 8 covers nine positions.
  auto [getAlign, setAlign] = EnumField<LayoutGroup>(&LayoutGroup::childAlignment, 8);
  Bind<LayoutGroup> g("Engine.LayoutGroup");
  // The padding getter returns a copy. Writing group.padding.left in Lua changes that copy alone,
  // so a script must read the padding, edit it and assign it back.
  g.Extends<engine::Behaviour>()
      .Property(
          "padding", [](const LayoutGroup& x) { return x.padding; },
          [](LayoutGroup& x, const Padding& p) {
            // The four sides are accepted or dropped together, without an error. If left, right
            // and bottom are 4 but top is NaN, the old padding stays whole instead of mixing old
            // and new sides.
            if (std::isfinite(p.left) && std::isfinite(p.right) && std::isfinite(p.top) && std::isfinite(p.bottom)) {
              x.padding = p;
            }
          })
      .Property("childAlignment", getAlign, setAlign);
  Prepare(g.Info());

  using HV = HorizontalOrVerticalLayoutGroup;
  auto [getSpacing, setSpacing] = FiniteField<HV>(&HV::spacing);
  Bind<HV> hv("Engine.HorizontalOrVerticalLayoutGroup");
  // The spacing and child options are declared once on this shared base. The horizontal and
  // vertical types below add no members, so an option placed here appears on both.
  hv.Extends<LayoutGroup>()
      .Property("spacing", getSpacing, setSpacing)
      .Field("childControlWidth", &HV::childControlWidth)
      .Field("childControlHeight", &HV::childControlHeight)
      .Field("childForceExpandWidth", &HV::childForceExpandWidth)
      .Field("childForceExpandHeight", &HV::childForceExpandHeight);
  Prepare(hv.Info());
  Bind<HorizontalLayoutGroup> h("Engine.HorizontalLayoutGroup");
  h.Extends<HV>();
  Prepare(h.Info());
  Bind<VerticalLayoutGroup> v("Engine.VerticalLayoutGroup");
  v.Extends<HV>();
  Prepare(v.Info());

  // The dotted names put these enumerations under the class's own name, and they are registered
  // before the class is bound.
  Enum<GridLayoutGroup::Corner>("Engine.GridLayoutGroup.Corner")
      .Value("UpperLeft", GridLayoutGroup::Corner::UpperLeft)
      .Value("UpperRight", GridLayoutGroup::Corner::UpperRight)
      .Value("LowerLeft", GridLayoutGroup::Corner::LowerLeft)
      .Value("LowerRight", GridLayoutGroup::Corner::LowerRight);
  Enum<GridLayoutGroup::Axis>("Engine.GridLayoutGroup.Axis")
      .Value("Horizontal", GridLayoutGroup::Axis::Horizontal)
      .Value("Vertical", GridLayoutGroup::Axis::Vertical);
  Enum<GridLayoutGroup::Constraint>("Engine.GridLayoutGroup.Constraint")
      .Value("Flexible", GridLayoutGroup::Constraint::Flexible)
      .Value("FixedColumnCount", GridLayoutGroup::Constraint::FixedColumnCount)
      .Value("FixedRowCount", GridLayoutGroup::Constraint::FixedRowCount);
  // Captured by value in the setters below, because they are used after BindLayout has returned
  // and a reference to this local would dangle.
  auto finite2 = [](Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  // The limits follow the enumerations above: four corners give 3, two axes give 1 and three
  // constraints give 2.
  auto [getCorner, setCorner] = EnumField<GridLayoutGroup>(&GridLayoutGroup::startCorner, 3);
  auto [getAxis, setAxis] = EnumField<GridLayoutGroup>(&GridLayoutGroup::startAxis, 1);
  auto [getConstraint, setConstraint] = EnumField<GridLayoutGroup>(&GridLayoutGroup::constraint, 2);
  Bind<GridLayoutGroup> grid("Engine.GridLayoutGroup");
  // constraintCount is raised to at least 1 rather than refused, so 0 and -3 are both stored as 1
  // and 5 stays 5. This keeps a zero or negative count of rows or columns out of the member.
  grid.Extends<LayoutGroup>()
      .Property(
          "cellSize", [](const GridLayoutGroup& x) { return x.cellSize; },
          [finite2](GridLayoutGroup& x, Vector2 v) {
            // A vector with one bad component is ignored as a whole: assigning (100, infinity)
            // keeps the old width as well as the old height, and the script gets no error.
            if (finite2(v)) x.cellSize = v;
          })
      .Property(
          "spacing", [](const GridLayoutGroup& x) { return x.spacing; },
          [finite2](GridLayoutGroup& x, Vector2 v) {
            // Spacing is a vector on a grid but a single number on the horizontal and vertical
            // groups, so a script cannot assign one's value to the other.
            if (finite2(v)) x.spacing = v;
          })
      .Property("startCorner", getCorner, setCorner)
      .Property("startAxis", getAxis, setAxis)
      .Property("constraint", getConstraint, setConstraint)
      .Property(
          "constraintCount", [](const GridLayoutGroup& x) { return x.constraintCount; },
          [](GridLayoutGroup& x, int n) { x.constraintCount = std::max(1, n); });
  Prepare(grid.Info());

  Enum<ContentSizeFitter::FitMode>("Engine.ContentSizeFitter.FitMode")
      .Value("Unconstrained", ContentSizeFitter::FitMode::Unconstrained)
      .Value("MinSize", ContentSizeFitter::FitMode::MinSize)
      .Value("PreferredSize", ContentSizeFitter::FitMode::PreferredSize);
  // Each direction has its own pair and accepts 0 to 2, so width and height can follow different
  // modes.
  auto [getH, setH] = EnumField<ContentSizeFitter>(&ContentSizeFitter::horizontalFit, 2);
  auto [getV, setV] = EnumField<ContentSizeFitter>(&ContentSizeFitter::verticalFit, 2);
  Bind<ContentSizeFitter> f("Engine.ContentSizeFitter");
  f.Extends<engine::Behaviour>().Property("horizontalFit", getH, setH).Property("verticalFit", getV, setV);
  Prepare(f.Info());

  // All six sizes use FiniteField, so a number that is not finite leaves the old size in place
  // instead of spreading through the layout. ignoreLayout and layoutPriority need no such check
  // and are bound directly.
  auto [getMinW, setMinW] = FiniteField<LayoutElement>(&LayoutElement::minWidth);
  auto [getMinH, setMinH] = FiniteField<LayoutElement>(&LayoutElement::minHeight);
  auto [getPrefW, setPrefW] = FiniteField<LayoutElement>(&LayoutElement::preferredWidth);
  auto [getPrefH, setPrefH] = FiniteField<LayoutElement>(&LayoutElement::preferredHeight);
  auto [getFlexW, setFlexW] = FiniteField<LayoutElement>(&LayoutElement::flexibleWidth);
  auto [getFlexH, setFlexH] = FiniteField<LayoutElement>(&LayoutElement::flexibleHeight);
  Bind<LayoutElement> e("Engine.LayoutElement");
  e.Extends<engine::Behaviour>()
      .Field("ignoreLayout", &LayoutElement::ignoreLayout)
      .Property("minWidth", getMinW, setMinW)
      .Property("minHeight", getMinH, setMinH)
      .Property("preferredWidth", getPrefW, setPrefW)
      .Property("preferredHeight", getPrefH, setPrefH)
      .Property("flexibleWidth", getFlexW, setFlexW)
      .Property("flexibleHeight", getFlexH, setFlexH)
      .Field("layoutPriority", &LayoutElement::layoutPriority);
  Prepare(e.Info());

  // Static entry points that take the rectangle as an argument, so no rebuilder object is created
  // in Lua.
  Bind<LayoutRebuilder>("Engine.LayoutRebuilder")
      .Static("ForceRebuildLayoutImmediate", [](RectTransform& rt) { LayoutRebuilder::ForceRebuildLayoutImmediate(rt); })
      .Static("MarkLayoutForRebuild", [](RectTransform& rt) { LayoutRebuilder::MarkLayoutForRebuild(rt); });
  // The same rule as in SetSizeWithCurrentAnchors: 1 stays 1 and every other number becomes 0, so
  // 2 and -1 both ask about axis 0. The three size queries below share it, which keeps an
  // unexpected axis from reaching LayoutUtility.
  auto axisOf = [](int axis) { return axis == 1 ? 1 : 0; };
  Bind<LayoutUtility>("Engine.LayoutUtility")
      .Static("GetMinSize", [axisOf](RectTransform& rt, int axis) { return LayoutUtility::GetMinSize(rt, axisOf(axis)); })
      .Static("GetPreferredSize",
              [axisOf](RectTransform& rt, int axis) { return LayoutUtility::GetPreferredSize(rt, axisOf(axis)); })
      .Static("GetFlexibleSize",
              [axisOf](RectTransform& rt, int axis) { return LayoutUtility::GetFlexibleSize(rt, axisOf(axis)); });
}

void BindWidgets() {
  Bind<SpriteRenderer> r("Engine.SpriteRenderer");
  // Extends Behaviour and not Graphic, so there is no SetVerticesDirty here, and all members are
  // plain fields whose writes are simply stored.
  r.Extends<engine::Behaviour>()
      .Field("sprite", &SpriteRenderer::sprite)
      .Field("color", &SpriteRenderer::color)
      .Field("flipX", &SpriteRenderer::flipX)
      .Field("flipY", &SpriteRenderer::flipY)
      .Field("sortingLayerName", &SpriteRenderer::sortingLayerName)
      .Field("sortingOrder", &SpriteRenderer::sortingOrder);
  Prepare(r.Info());
}

// BindGraphics must stay ahead of BindText, because Text extends Graphic. The other functions take
// no base from one another, and their bases from outside, such as Component and Behaviour, are
// bound elsewhere.
const Registrar kUiBindings([] {
  BindRectTransform();
  BindGraphics();
  BindCanvas();
  BindText();
  BindMasks();
  BindLayout();
  BindWidgets();
});

}  // namespace
}  // namespace script::engine_lua
