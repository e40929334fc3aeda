/*
 * Moves a content rectangle inside a viewport in answer to drags, the wheel, scrollbars and
 * leftover velocity, and describes the fields for the class registry. UpdateBounds measures view
 * and content in the view's space; CalculateOffset and ScrollingNeeded read those cached
 * rectangles, so a caller must refresh them first. Input handlers move the content at once, while
 * OnLateUpdate lays out the bars, applies spring or inertia, then compares with the previous step
 * to update the bars and notify listeners. Axis 0 is horizontal and axis 1 vertical throughout,
 * and velocity_ carries a drag's speed into the inertia after it.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/raycast.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scrollbar.h"

namespace engine::ui {
namespace {

using events::PointerEventData;

template <class E>
Value EnumValue(E e) {
  return Value(static_cast<int64_t>(e));
}

// Finite numbers only; an enumeration number within its range.
template <class M>
auto NumberField(M ScrollRect::*member) {
  return std::make_pair([member](const ScrollRect& r) { return Value(double(r.*member)); },
                        [member](ScrollRect& r, const Value& v) { r.*member = fields::Number(v); });
}

// `last` is the highest number the setter accepts: enumerators 0 to 2 pass 2, so a new enumerator
// needs a higher number where its field is described.
template <class E>
auto EnumField(E ScrollRect::*member, int last) {
  return std::make_pair([member](const ScrollRect& r) { return EnumValue(r.*member); },
                        [member, last](ScrollRect& r, const Value& v) { r.*member = fields::Enum<E>(v, last); });
}

// Goes through the getter and setter rather than the stored handle, so that assigning the field
// also moves the value listener from the old bar to the new one.
template <class Get, class Set>
auto ScrollbarField(Get get, Set set) {
  return std::make_pair(
      [get](const ScrollRect& r) { return ValueTraits<Handle<ui::Scrollbar>>::To(Handle<ui::Scrollbar>((r.*get)())); },
      [set](ScrollRect& r, const Value& v) { (r.*set)(ValueTraits<Handle<ui::Scrollbar>>::From(v).Get()); });
}

ClassRegistration DescribeScrollRect() {
  auto d = Describe<ScrollRect>("Engine.ScrollRect");
  auto field = [&d](const char* name, FieldKind kind, auto accessors) {
    d.Field(name, kind, accessors.first, accessors.second);
  };
  d.Field("content", &ScrollRect::content)
      .Field("viewport", &ScrollRect::viewport)
      .Field("horizontal", &ScrollRect::horizontal)
      .Field("vertical", &ScrollRect::vertical);
  field("movementType", FieldKind::Integer, EnumField(&ScrollRect::movementType, 2));
  field("elasticity", FieldKind::Number, NumberField(&ScrollRect::elasticity));
  d.Field("inertia", &ScrollRect::inertia);
  field("decelerationRate", FieldKind::Number, NumberField(&ScrollRect::decelerationRate));
  field("scrollSensitivity", FieldKind::Number, NumberField(&ScrollRect::scrollSensitivity));
  field("horizontalScrollbar", FieldKind::Object,
        ScrollbarField(&ScrollRect::GetHorizontalScrollbar, &ScrollRect::SetHorizontalScrollbar));
  field("verticalScrollbar", FieldKind::Object,
        ScrollbarField(&ScrollRect::GetVerticalScrollbar, &ScrollRect::SetVerticalScrollbar));
  field("horizontalScrollbarVisibility", FieldKind::Integer, EnumField(&ScrollRect::horizontalScrollbarVisibility, 2));
  field("verticalScrollbarVisibility", FieldKind::Integer, EnumField(&ScrollRect::verticalScrollbarVisibility, 2));
  field("horizontalScrollbarSpacing", FieldKind::Number, NumberField(&ScrollRect::horizontalScrollbarSpacing));
  field("verticalScrollbarSpacing", FieldKind::Number, NumberField(&ScrollRect::verticalScrollbarSpacing));
  return d;
}

// Initialised along with the other namespace-scope objects, so the description is built without an
// explicit call.
const ClassRegistration kScrollRectClass = DescribeScrollRect();

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

bool LeftButton(const PointerEventData& d) { return d.button == PointerEventData::InputButton::Left; }

}  // namespace

// The result keeps the sign of the pull and approaches viewSize without reaching it. In a view 100
// long, a pull of 100 gives (1 - 1 / 1.55) * 100, about 35.5. A view of zero, negative or NaN
// length gives 0, which also avoids the division.
float ScrollRect::RubberDelta(float overStretching, float viewSize) {
  if (!(viewSize > 0)) return 0;
  return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * (overStretching < 0 ? -1.0f : 1.0f);
}

float ScrollRect::SmoothDamp(float current, float target, float& speed, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (speed + omega * change) * dt;
  speed = (speed - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  // No overshoot past the target.
  if ((target - current > 0) == (output > target)) {
    output = target;
    speed = dt > 0 ? (output - target) / dt : 0;
  }
  return output;
}

RectTransform* ScrollRect::View() const {
  if (RectTransform* v = viewport.Get()) return v;
  SceneObject* so = GetSceneObject();
  return so ? so->GetComponent<RectTransform>() : nullptr;
}

Vector2 ScrollRect::ContentPosition() const {
  RectTransform* c = content.Get();
  return c ? c->GetAnchoredPosition() : Vector2();
}

// Refreshes both cached rectangles from the current transforms. It is const and the caches are
// mutable, so getters can call it too. Without a view or content, the content bounds are left
// empty.
void ScrollRect::UpdateBounds() const {
  RectTransform* view = View();
  RectTransform* c = content.Get();
  viewBounds_ = view ? view->GetRect() : Rect();
  if (!view || !c || !c->GetSceneObject() || !view->GetSceneObject()) {
    contentBounds_ = Rect();
    return;
  }
  auto corners = c->GetWorldCorners();
  view->Apply();
  // Starts inverted so that the first corner replaces every limit. Taking the extremes of all four
  // corners gives an upright box even when the content is rotated against the view.
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Vector3& w : corners) {
    Vector3 p = view->GetSceneObject()->InverseTransformPoint(w);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // NaN corners lose every min and max comparison and leave the infinities in place, so this test
  // catches them as well. Using the view's own bounds then means no offset and nothing to scroll.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    contentBounds_ = viewBounds_;
    return;
  }
  // Content smaller than the view is treated as view-sized, placed by its pivot, so that it
  // rests where its pivot puts it instead of being pushed to an edge.
  Vector2 size(x1 - x0, y1 - y0), pos(x0, y0);
  const Vector2 pivot = c->GetPivot();
  // With a view from 0 to 100 and content 60 wide starting at 20 with pivot 0.5, the excess is 40:
  // the start moves to 0 and the width becomes 100. The bounds then match the view, and
  // CalculateOffset leaves the centred content alone.
  const Vector2 excess = viewBounds_.Size() - size;
  if (excess.x > 0) {
    pos.x -= excess.x * pivot.x;
    size.x = viewBounds_.width;
  }
  if (excess.y > 0) {
    pos.y -= excess.y * pivot.y;
    size.y = viewBounds_.height;
  }
  contentBounds_ = Rect(pos, size);
}

Rect ScrollRect::ViewBounds() const {
  UpdateBounds();
  return viewBounds_;
}

Rect ScrollRect::ContentBounds() const {
  UpdateBounds();
  return contentBounds_;
}

// Gives the correction that brings the content back to the view's edges once it has moved by
// `delta` from its cached bounds. With a view from 0 to 100 and content from 0 to 300, a delta of
// 20 opens a gap at the left, so the x offset is -20. An axis that does not scroll, or
// unrestricted movement, gives 0.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  const Vector2 min = contentBounds_.Min() + delta, max = contentBounds_.Max() + delta;
  const Vector2 vmin = viewBounds_.Min(), vmax = viewBounds_.Max();
  if (horizontal) {
    if (min.x > vmin.x) {
      offset.x = vmin.x - min.x;
    } else if (max.x < vmax.x) {
      offset.x = vmax.x - max.x;
    }
  }
  if (vertical) {
    if (max.y < vmax.y) {
      offset.y = vmax.y - max.y;
    } else if (min.y > vmin.y) {
      offset.y = vmin.y - min.y;
    }
  }
  return offset;
}

// The shared write for drags, the wheel and the frame step. Axes that are switched off take their
// present value before the finite check, so a bad number there does not block the other axis.
// Bounds are refreshed after a move, so callers can go on using them.
void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
  RectTransform* c = content.Get();
  if (!c) return;
  const Vector2 now = c->GetAnchoredPosition();
  if (!horizontal) position.x = now.x;
  if (!vertical) position.y = now.y;
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
  if (position != now) {
    c->SetAnchoredPosition(position);
    UpdateBounds();
  }
}

void ScrollRect::SetVelocity(Vector2 v) noexcept {
  velocity_ = std::isfinite(v.x) && std::isfinite(v.y) ? v : Vector2();
}

// A press catches moving content before any drag has begun.
void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
  if (LeftButton(eventData)) velocity_ = {};
}

// Records the pointer in view space and the content position as the drag's origin. dragging_ is
// set last, so a press that cannot be mapped into the view leaves no half-started drag for OnDrag
// to continue.
void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
  if (!LeftButton(eventData) || !IsActiveAndEnabled() || !content.Get()) return;
  RectTransform* view = View();
  if (!view) return;
  UpdateBounds();
  auto local = ScreenPointToLocalPoint(*view, eventData.position);
  if (!local) return;
  pointerStartLocalCursor_ = *local;
  contentStartPosition_ = ContentPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
  if (!dragging_ || !LeftButton(eventData) || !IsActiveAndEnabled()) return;
  RectTransform* view = View();
  if (!view) return;
  auto local = ScreenPointToLocalPoint(*view, eventData.position);
  if (!local) return;
  UpdateBounds();
  // Worked out from the drag's origin rather than from the last event, so resistance and rounding
  // do not pile up and the content returns to the pointer when the pull is undone.
  Vector2 position = contentStartPosition_ + (*local - pointerStartLocalCursor_);
  // How far past an edge the pointer has pulled the content.
  const Vector2 offset = CalculateOffset(position - ContentPosition());
  // Puts the content exactly at the edge. The elastic step below then subtracts the damped offset,
  // whose sign is opposite to the pull, and so lets the content part of the way out again.
  position += offset;
  if (movementType == MovementType::Elastic) {
    for (int axis = 0; axis < 2; ++axis) {
      if (At(offset, axis) != 0)
        At(position, axis) -= RubberDelta(At(offset, axis), At(viewBounds_.Size(), axis));
    }
  }
  SetContentAnchoredPosition(position);
}

// Leaves velocity_ as the drag built it up, and the next frame step continues from there.
void ScrollRect::OnEndDrag(PointerEventData& eventData) {
  if (LeftButton(eventData)) dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& eventData) {
  if (!IsActiveAndEnabled() || !content.Get()) return;
  UpdateBounds();
  Vector2 delta = eventData.scrollDelta;
  // The wheel turned up shows what is above: the content moves down.
  delta.y *= -1;
  // With one axis scrolling, the stronger wheel direction drives it, so a sideways wheel still
  // moves a vertical list: a delta of (3, -1) becomes (0, 3).
  if (vertical && !horizontal) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  // Softens the spring in the next frame step, which clears the flag at its end.
  if (eventData.IsScrolling()) scrolling_ = true;
  Vector2 position = ContentPosition() + delta * scrollSensitivity;
  // Clamped content is corrected here at once; elastic content may pass the edge and is brought
  // back by the frame step.
  if (movementType == MovementType::Clamped) position += CalculateOffset(position - ContentPosition());
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

// Forgetting the previous step makes the first one after enabling record a baseline without
// calling onValueChanged.
void ScrollRect::OnEnable() {
  hasPrev_ = false;
  dragging_ = false;
  Listen(0, true);
  Listen(1, true);
  barsStale_ = true;
}

void ScrollRect::OnDisable() {
  Listen(0, false);
  Listen(1, false);
  dragging_ = false;
  scrolling_ = false;
  velocity_ = {};
}

// The order matters: the bars may resize the viewport, so they are laid out before the bounds are
// measured, and the content moves before the bars are set and changes are reported.
void ScrollRect::OnLateUpdate() {
  RectTransform* c = content.Get();
  if (!c) return;
  LayOutScrollbars();
  UpdateBounds();
  const float dt = static_cast<float>(Time::UnscaledDeltaTime());
  const Vector2 offset = CalculateOffset({});
  // A drag owns the position while it lasts. Otherwise there is work when the content lies past an
  // edge, even at rest, or still has velocity.
  if (dt > 0 && !dragging_ && (offset != Vector2() || velocity_ != Vector2())) {
    Vector2 position = ContentPosition();
    for (int axis = 0; axis < 2; ++axis) {
      float& v = At(velocity_, axis);
      if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
        // Spring back toward the edge (slower while the wheel drives it).
        const float smooth = scrolling_ ? elasticity * 3 : elasticity;
        float speed = v;
        At(position, axis) = SmoothDamp(At(position, axis), At(position, axis) + At(offset, axis), speed, smooth, dt);
        // Written as a negated comparison so that NaN stops the movement too. The cut-off of 1
        // unit per second keeps the spring from creeping on for ever.
        if (!(std::fabs(speed) >= 1)) speed = 0;
        v = speed;
      } else if (inertia) {
        // Raising the rate to dt makes the decay independent of the frame rate: at 0.135, a
        // velocity of 1000 falls to about 367 after half a second, in however many steps.
        v *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
        if (!(std::fabs(v) >= 1)) v = 0;  // slow enough, or not a number (a NaN setting)
        At(position, axis) += v * dt;
      } else {
        v = 0;
      }
    }
    // Checked after the move, so neither inertia nor a resized viewport can leave clamped content
    // past an edge.
    if (movementType == MovementType::Clamped) {
      const Vector2 over = CalculateOffset(position - ContentPosition());
      position += over;
      // At the edge the movement stops.
      if (over.x != 0) velocity_.x = 0;
      if (over.y != 0) velocity_.y = 0;
    }
    SetContentAnchoredPosition(position);
  }
  // Tracks the content's speed during a drag, for use as inertia once it ends. Blending smooths
  // out uneven pointer events: a frame of 0.02 s takes in 20% of the new speed, and the cap at 1
  // stops long frames from extrapolating.
  if (dragging_ && inertia && dt > 0) {
    const Vector2 newVelocity = (ContentPosition() - prevPosition_) / dt;
    velocity_ = Vector2::Lerp(velocity_, newVelocity, std::min(1.0f, dt * 10));
  }
  UpdateBounds();
  // Compares results instead of tracking causes, so moves made by other code or by layout are
  // reported as well.
  const bool changed = !hasPrev_ || viewBounds_ != prevViewBounds_ || contentBounds_ != prevContentBounds_ ||
                       ContentPosition() != prevPosition_;
  if (changed || barsStale_) UpdateScrollbars(CalculateOffset({}));
  if (changed) {
    // The new state is stored before the listeners run, so content moved by a listener counts as a
    // change in the next step.
    const bool first = !hasPrev_;
    UpdatePrevData();
    if (!first) onValueChanged.Invoke(GetNormalizedPosition());
  }
  UpdateScrollbarVisibility();
  scrolling_ = false;
}

Scrollbar* ScrollRect::GetHorizontalScrollbar() const { return bars_[0].bar.Get(); }

Scrollbar* ScrollRect::GetVerticalScrollbar() const { return bars_[1].bar.Get(); }

// The old bar must lose its listener before the handle is replaced, because Listen looks up the
// bar through that handle. While disabled nothing is attached; OnEnable does it later.
void ScrollRect::SetScrollbar(int axis, Scrollbar* bar) {
  if (bar == bars_[axis].bar.Get()) return;
  Listen(axis, false);
  bars_[axis].bar = Handle<Scrollbar>(bar);
  if (IsActiveAndEnabled()) Listen(axis, true);
  barsStale_ = true;
}

// Can be repeated in either direction: a second attach returns early because the id is set, and a
// detach clears the id even when the bar is gone.
void ScrollRect::Listen(int axis, bool on) {
  Bar& b = bars_[axis];
  Scrollbar* bar = b.bar.Get();
  if (!on) {
    if (bar && b.listener) bar->onValueChanged.RemoveListener(b.listener);
    b.listener = 0;
    return;
  }
  if (!bar || b.listener) return;
  b.listener = bar->onValueChanged.AddListener([self = Handle<ScrollRect>(this), axis](float v) {
    ScrollRect* r = self.Get();
    // The bar moved by its user (not by the frame step following the content): the content follows.
    if (r && !r->updatingBars_ && (axis == 0 ? r->horizontal : r->vertical)) r->SetNormalizedOn(v, axis);
  });
}

// The slack of 0.01 keeps rounding from showing a bar: content 100.005 long in a view of 100
// counts as fitting.
bool ScrollRect::ScrollingNeeded(int axis) const {
  return At(contentBounds_.Size(), axis) > At(viewBounds_.Size(), axis) + 0.01f;
}

// Works just for an assigned viewport that is a direct child of this object, and rewrites its
// anchors, size and position in each step. With no bar in expand mode the viewport is left
// untouched.
void ScrollRect::LayOutScrollbars() {
  RectTransform* view = viewport.Get();
  if (!view || !view->GetSceneObject() || view->GetSceneObject()->GetParent() != GetSceneObject()) return;
  RectTransform* barRect[2] = {};
  bool expand[2] = {};
  for (int axis = 0; axis < 2; ++axis) {
    Scrollbar* bar = bars_[axis].bar.Get();
    barRect[axis] = bar && bar->GetSceneObject() ? RectTransform::Of(*bar->GetSceneObject()) : nullptr;
    expand[axis] = barRect[axis] && Visibility(axis) == ScrollbarVisibility::AutoHideAndExpandViewport;
  }
  if (!expand[0] && !expand[1]) return;
  // Negative because it serves as a size delta on stretched anchors: a bar 20 high with spacing 5
  // gives -25, making the view 25 shorter than its parent.
  const float hRoom = -((barRect[0] ? barRect[0]->GetRect().height : 0) + horizontalScrollbarSpacing);
  const float vRoom = -((barRect[1] ? barRect[1]->GetRect().width : 0) + verticalScrollbarSpacing);
  // The view at full size first, to see whether the content fits it.
  view->SetAnchorMin({0, 0});
  view->SetAnchorMax({1, 1});
  view->SetSizeDelta({0, 0});
  view->SetAnchoredPosition({0, 0});
  UpdateBounds();
  // Content too tall: the vertical bar shows and the view gives up its width.
  if (expand[1] && ScrollingNeeded(1)) {
    view->SetSizeDelta({vRoom, 0});
    UpdateBounds();
  }
  if (expand[0] && ScrollingNeeded(0)) {
    view->SetSizeDelta({view->GetSizeDelta().x, hRoom});
    UpdateBounds();
  }
  // The horizontal bar's room may have made the content too tall after all.
  if (expand[1] && view->GetSizeDelta().x == 0 && ScrollingNeeded(1)) {
    view->SetSizeDelta({vRoom, view->GetSizeDelta().y});
    UpdateBounds();
  }
  // A shown bar shortens the other one, so the two do not cross.
  if (expand[1] && barRect[0]) {
    RectTransform& h = *barRect[0];
    // Stretches the bar along its own axis and keeps its y settings, so its thickness and
    // placement across stay as they were set up.
    h.SetAnchorMin({0, h.GetAnchorMin().y});
    h.SetAnchorMax({1, h.GetAnchorMax().y});
    h.SetAnchoredPosition({0, h.GetAnchoredPosition().y});
    h.SetSizeDelta({ScrollingNeeded(1) ? vRoom : 0, h.GetSizeDelta().y});
  }
  if (expand[0] && barRect[1]) {
    RectTransform& v = *barRect[1];
    v.SetAnchorMin({v.GetAnchorMin().x, 0});
    v.SetAnchorMax({v.GetAnchorMax().x, 1});
    v.SetAnchoredPosition({v.GetAnchoredPosition().x, 0});
    v.SetSizeDelta({v.GetSizeDelta().x, ScrollingNeeded(0) ? hRoom : 0});
  }
}

// SetValue may call the bar's listeners, ours included; updatingBars_ makes ours ignore it, or the
// content would be moved by its own echo and lose its velocity.
void ScrollRect::UpdateScrollbars(Vector2 offset) {
  updatingBars_ = true;
  for (int axis = 0; axis < 2; ++axis) {
    Scrollbar* bar = bars_[axis].bar.Get();
    if (!bar) continue;
    const float contentSize = At(contentBounds_.Size(), axis), viewSize = At(viewBounds_.Size(), axis);
    // An elastic pull past an edge shortens the handle by what is pulled in.
    bar->SetSize(contentSize > 0 ? std::clamp((viewSize - std::fabs(At(offset, axis))) / contentSize, 0.0f, 1.0f) : 1);
    const float position = NormalizedOn(axis);
    if (std::fabs(bar->GetValue() - position) > 1e-5f) bar->SetValue(position);
  }
  updatingBars_ = false;
  barsStale_ = false;
}

void ScrollRect::UpdateScrollbarVisibility() {
  for (int axis = 0; axis < 2; ++axis) {
    Scrollbar* bar = bars_[axis].bar.Get();
    SceneObject* so = bar ? bar->GetSceneObject() : nullptr;
    // A bar on this object or above it would switch this one off with it.
    if (!so || GetSceneObject()->IsChildOf(so)) continue;
    // A permanent bar follows its axis's switch, whether or not the content fits.
    const bool show = Visibility(axis) == ScrollbarVisibility::Permanent ? (axis == 0 ? horizontal : vertical)
                                                                          : ScrollingNeeded(axis);
    if (so->IsActiveSelf() != show) so->SetActive(show);
  }
}

// Expects fresh bounds. The stored position is also what the drag velocity is measured from.
void ScrollRect::UpdatePrevData() {
  prevPosition_ = ContentPosition();
  prevViewBounds_ = viewBounds_;
  prevContentBounds_ = contentBounds_;
  hasPrev_ = true;
}

// With a view from 0 to 100 and content from -50 to 250, 200 is hidden and the result is 50 / 200
// = 0.25. During an overscroll the result can fall below 0 or rise above 1.
float ScrollRect::NormalizedOn(int axis) const {
  UpdateBounds();
  const float contentSize = At(contentBounds_.Size(), axis), viewSize = At(viewBounds_.Size(), axis);
  const float hidden = contentSize - viewSize;
  // Nothing hidden (content that fits): there is nowhere to scroll, so the position is 0.
  if (!(hidden > 0.001f)) return 0;
  const float v = (At(viewBounds_.Min(), axis) - At(contentBounds_.Min(), axis)) / hidden;
  return std::isfinite(v) ? v : 0;
}

void ScrollRect::SetNormalizedOn(float value, int axis) {
  RectTransform* c = content.Get();
  if (!c || !std::isfinite(value)) return;
  UpdateBounds();
  const float hidden = std::max(0.0f, At(contentBounds_.Size(), axis) - At(viewBounds_.Size(), axis));
  const float contentMin = At(viewBounds_.Min(), axis) - value * hidden;
  Vector2 position = c->GetAnchoredPosition();
  const float shift = contentMin - At(contentBounds_.Min(), axis);
  if (std::fabs(shift) > 0.01f) {
    At(position, axis) += shift;
    c->SetAnchoredPosition(position);
    velocity_ = {};
    UpdateBounds();
  }
}

Vector2 ScrollRect::GetNormalizedPosition() const { return {NormalizedOn(0), NormalizedOn(1)}; }

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  SetNormalizedOn(p.x, 0);
  SetNormalizedOn(p.y, 1);
}

}  // namespace engine::ui
