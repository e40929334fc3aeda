/*
 * Turns anchors, pivot, size delta and anchored position into a local position and a rectangle,
 * and keeps them in step with code that moves the object directly. The setters share one pattern:
 * Adopt folds an outside move into the anchored position, a value changes, and Write stores the
 * new x and y on the scene object. Sizes are computed on request by climbing through the parents,
 * while the position is stored and can go stale when a parent changes; Apply refreshes it.
 */
#include "engine/ui/rect_transform.h"

#include <cmath>
#include <string>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"

namespace engine {
namespace {

Vector2 Finite(const Value& v) {
  Vector2 p = ValueTraits<Vector2>::From(v);
  // A NaN let in here would spread to the rectangles of children sized from this one.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw ValueError("expected finite numbers");
  return p;
}

// The accessors are template arguments, so the lambdas need no captures.
template <auto Get, auto Set>
Describe<RectTransform>& VectorField(Describe<RectTransform>& d, const char* name) {
  return d.Field(
      name, FieldKind::Vector2, [](const RectTransform& r) { return ValueTraits<Vector2>::To((r.*Get)()); },
      [](RectTransform& r, const Value& v) { (r.*Set)(Finite(v)); });
}

const ClassRegistration kRectTransformClass = [] {
  Describe<RectTransform> d("Engine.RectTransform");
  VectorField<&RectTransform::GetAnchorMin, &RectTransform::SetAnchorMin>(d, "anchorMin");
  VectorField<&RectTransform::GetAnchorMax, &RectTransform::SetAnchorMax>(d, "anchorMax");
  VectorField<&RectTransform::GetPivot, &RectTransform::SetPivot>(d, "pivot");
  VectorField<&RectTransform::GetSizeDelta, &RectTransform::SetSizeDelta>(d, "sizeDelta");
  VectorField<&RectTransform::GetAnchoredPosition, &RectTransform::SetAnchoredPosition>(d, "anchoredPosition");
  return ClassRegistration(d);
}();

}  // namespace

void RectTransform::SetAnchorMin(Vector2 v) {
  // Must come before Write, which overwrites the local position and would lose a direct move not
  // yet taken in.
  Adopt();
  anchorMin_ = v;
  Write();
}

void RectTransform::SetAnchorMax(Vector2 v) {
  Adopt();
  anchorMax_ = v;
  Write();
}

void RectTransform::SetPivot(Vector2 v) {
  Adopt();
  pivot_ = v;
  Write();
}

Vector2 RectTransform::GetAnchoredPosition() const {
  // Lets the caller see a move made on the transform since the last write.
  Adopt();
  return anchoredPosition_;
}

void RectTransform::SetAnchoredPosition(Vector2 v) {
  Adopt();
  anchoredPosition_ = v;
  Write();
}

void RectTransform::SetSizeDelta(Vector2 v) {
  Adopt();
  sizeDelta_ = v;
  Write();
}

Vector2 RectTransform::GetOffsetMin() const {
  Adopt();
  return anchoredPosition_ - Vector2::Scale(sizeDelta_, pivot_);
}

Vector2 RectTransform::GetOffsetMax() const {
  Adopt();
  return anchoredPosition_ + Vector2::Scale(sizeDelta_, Vector2::One() - pivot_);
}

// Moves one corner and keeps the other. With size 100, pivot 0.5 and position 0, going from -50 to
// -40 gives size 90 and position 5, so the upper offset stays 5 + 45 = 50. GetOffsetMin has
// already adopted any direct move.
void RectTransform::SetOffsetMin(Vector2 v) {
  Vector2 shift = v - GetOffsetMin();
  sizeDelta_ -= shift;
  anchoredPosition_ += Vector2::Scale(shift, Vector2::One() - pivot_);
  Write();
}

void RectTransform::SetOffsetMax(Vector2 v) {
  Vector2 shift = v - GetOffsetMax();
  sizeDelta_ += shift;
  // Weighted by the pivot itself, the mirror of SetOffsetMin, so the lower offset stays put.
  anchoredPosition_ += Vector2::Scale(shift, pivot_);
  Write();
}

// Doesn't depend on the object's position, so it is current even before Apply.
Rect RectTransform::GetRect() const {
  Vector2 size = SizeIn(GetParentRect());
  return Rect(-Vector2::Scale(pivot_, size), size);
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
  Rect r = GetRect();
  float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  return {Vector3(x0, y0, 0), Vector3(x0, y1, 0), Vector3(x1, y1, 0), Vector3(x1, y0, 0)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  // The matrix below is built from stored positions, so these must be brought up to date first.
  Apply();
  auto corners = GetLocalCorners();
  if (SceneObject* so = GetSceneObject()) {
    Matrix4x4 m = so->LocalToWorldMatrix();
    for (auto& c : corners) c = m.MultiplyPoint3x4(c);
  }
  return corners;
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Adopt();
  int i = static_cast<int>(axis);
  Vector2 parent = GetParentRect().Size();
  // The span is the part of the size that the anchors supply: in a parent 400 wide with anchors 0
  // and 1, a size of 300 needs a size delta of -100.
  float span = i == 0 ? parent.x * (anchorMax_.x - anchorMin_.x) : parent.y * (anchorMax_.y - anchorMin_.y);
  (i == 0 ? sizeDelta_.x : sizeDelta_.y) = size - span;
  Write();
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  Adopt();
  bool vertical = edge == Edge::Top || edge == Edge::Bottom;
  bool far = edge == Edge::Right || edge == Edge::Top;  // the edge at anchor 1
  float anchor = far ? 1.0f : 0.0f;
  float& amin = vertical ? anchorMin_.y : anchorMin_.x;
  float& amax = vertical ? anchorMax_.y : anchorMax_.x;
  // With both anchors on one edge the span is 0, so the size delta is the size itself.
  amin = amax = anchor;
  (vertical ? sizeDelta_.y : sizeDelta_.x) = size;
  float p = vertical ? pivot_.y : pivot_.x;
  // Inset 10, size 100 and pivot 0.5 give 60 from a near edge and -60 from a far one.
  float pos = far ? -inset - size * (1 - p) : inset + size * p;
  (vertical ? anchoredPosition_.y : anchoredPosition_.x) = pos;
  Write();
}

Rect RectTransform::GetParentRect() const {
  SceneObject* so = GetSceneObject();
  SceneObject* parent = so ? so->GetParent() : nullptr;
  if (parent) {
    if (auto* prt = Of(*parent)) return prt->GetRect();
  }
  Vector2 size =
      hasRootSize_ ? rootSize_ : Vector2(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
  // The root rectangle is centred on the origin: 800 by 600 starts at (-400, -300).
  return Rect(size * -0.5f, size);
}

void RectTransform::SetRootSize(Vector2 size) {
  Adopt();
  rootSize_ = size;
  hasRootSize_ = true;
  Write();
}

void RectTransform::Apply() const {
  if (SceneObject* so = GetSceneObject(); so && so->GetParent()) {
    // The climb ends at the first parent without a layout rectangle.
    if (auto* prt = Of(*so->GetParent())) prt->Apply();
  }
  Adopt();
  Write();
}

void RectTransform::Adopt() const {
  SceneObject* so = GetSceneObject();
  // Before the first write there is no own position to compare with, so the transform's current
  // one is not taken as a move.
  if (!so || !wrote_) return;
  Vector3 p = so->GetLocalPosition();
  Vector2 now(p.x, p.y);
  // If 10 was written and the object now stands at 15, the anchored position grows by 5; updating
  // written_ afterwards keeps the move from being counted twice.
  if (now != written_) anchoredPosition_ += now - written_;
  written_ = now;
}

void RectTransform::Write() const {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  Vector2 pos = AnchorReference(GetParentRect()) + anchoredPosition_;
  Vector3 p = so->GetLocalPosition();
  // The layout owns only x and y, so z is passed through unchanged.
  so->SetLocalPosition({pos.x, pos.y, p.z});
  written_ = pos;
  wrote_ = true;
}

}  // namespace engine
