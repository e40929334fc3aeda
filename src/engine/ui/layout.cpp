/*
 * Registers the layout components with their editable fields, computes what each object asks for,
 * and moves and resizes rectangles to match. A controller enters a global list when constructed;
 * the canvas update hashes the listed controllers under its root, compares each hash with the one
 * kept from the last layout, and marks the topmost layout affected. Each marked tree is then
 * walked twice, once per axis: totals are gathered from the leaves up, then sizes and positions
 * are set from the root down. Placement reads the totals stored by the gathering step, so the two
 * must run in that order for an axis, and the horizontal axis must be finished before the vertical
 * one starts.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/scratch.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {
namespace {

// The live layout groups and fitters, the roots marked for the next canvas update, and whether
// a layout pass is running (what it changes marks nothing).
// (The list outlives static destruction: components may be destroyed after it.)
std::vector<LayoutController*>& gControllers = *new std::vector<LayoutController*>;
// Roots are held by handle because they can go away between marking and the update; RebuildMarked
// drops an entry that no longer resolves.
std::vector<Handle<RectTransform>> gMarked;
bool gLayingOut = false;
uint64_t gPasses = 0;

// Feeds the raw bytes of `v` into the running hash, so a change means a change of bits: 0.0f and
// -0.0f count as different, which costs at most one extra layout. Callers pass scalars, enums and
// pointers one at a time, since padding bytes inside a struct would make the hash unstable.
template <class T>
void Mix(uint64_t& h, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;  // FNV-1a
  }
}

template <class T>
Describe<T>& PaddingAndAlignment(Describe<T>& d) {
  return d
      .Field(
          "padding", FieldKind::Vector4,
          [](const T& g) { return Value(Vector4(g.padding.left, g.padding.right, g.padding.top, g.padding.bottom)); },
          [](T& g, const Value& v) {
            Vector4 p = fields::FiniteVector(v);
            // The vector's order is left, right, top, bottom, the same as the getter above;
            // changing one without the other would swap the sides on a read and write back.
            g.padding = {p.x, p.y, p.z, p.w};
          })
      .Field(
          "childAlignment", FieldKind::Integer, [](const T& g) { return Value(int64_t(g.childAlignment)); },
          [](T& g, const Value& v) { g.childAlignment = fields::Enum<text::TextAnchor>(v, 8); });
}

template <class T>
ClassRegistration RowOrColumn(const char* name) {
  Describe<T> d(name);
  d.Base("Engine.LayoutGroup");
  // The bool members are declared in the shared row/column base, so `&T::childControlWidth` has
  // the base's member-pointer type. The casts turn it into a pointer to a member of T, the class
  // being described.
  PaddingAndAlignment(d)
      .Field(
          "spacing", FieldKind::Number, [](const T& g) { return Value(double(g.spacing)); },
          [](T& g, const Value& v) { g.spacing = fields::Number(v); })
      .Field("childControlWidth", static_cast<bool T::*>(&T::childControlWidth))
      .Field("childControlHeight", static_cast<bool T::*>(&T::childControlHeight))
      .Field("childForceExpandWidth", static_cast<bool T::*>(&T::childForceExpandWidth))
      .Field("childForceExpandHeight", static_cast<bool T::*>(&T::childForceExpandHeight));
  return d;
}

// Both lambdas capture the member pointer by value, so one helper serves each float field and
// nothing refers to the local `member` after it returns.
template <class T>
Describe<T>& NumberField(Describe<T>& d, const char* name, float T::*member) {
  return d.Field(
      name, FieldKind::Number, [member](const T& t) { return Value(double(t.*member)); },
      [member](T& t, const Value& v) { t.*member = fields::Number(v); });
}

const ClassRegistration kLayoutGroupClass = Describe<LayoutGroup>("Engine.LayoutGroup");
const ClassRegistration kHorizontalClass = RowOrColumn<HorizontalLayoutGroup>("Engine.HorizontalLayoutGroup");
const ClassRegistration kVerticalClass = RowOrColumn<VerticalLayoutGroup>("Engine.VerticalLayoutGroup");
const ClassRegistration kGridClass = [] {
  Describe<GridLayoutGroup> d("Engine.GridLayoutGroup");
  d.Base("Engine.LayoutGroup");
  auto finite2 = [](const Value& v) {
    Vector4 p = fields::FiniteVector(v);
    return Vector2(p.x, p.y);
  };
  // The number given to each Enum call equals the last enumerator's value (3 for Corner, 1 for
  // Axis, 2 for Constraint) and must follow when an enumerator is added. A constraintCount below 1
  // is raised to 1 here, but C++ code can set the field directly, so the layout code applies the
  // same floor again.
  PaddingAndAlignment(d)
      .Field(
          "cellSize", FieldKind::Vector2, [](const GridLayoutGroup& g) { return ValueTraits<Vector2>::To(g.cellSize); },
          [finite2](GridLayoutGroup& g, const Value& v) { g.cellSize = finite2(v); })
      .Field(
          "spacing", FieldKind::Vector2, [](const GridLayoutGroup& g) { return ValueTraits<Vector2>::To(g.spacing); },
          [finite2](GridLayoutGroup& g, const Value& v) { g.spacing = finite2(v); })
      .Field(
          "startCorner", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.startCorner)); },
          [](GridLayoutGroup& g, const Value& v) { g.startCorner = fields::Enum<GridLayoutGroup::Corner>(v, 3); })
      .Field(
          "startAxis", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.startAxis)); },
          [](GridLayoutGroup& g, const Value& v) { g.startAxis = fields::Enum<GridLayoutGroup::Axis>(v, 1); })
      .Field(
          "constraint", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.constraint)); },
          [](GridLayoutGroup& g, const Value& v) { g.constraint = fields::Enum<GridLayoutGroup::Constraint>(v, 2); })
      .Field(
          "constraintCount", FieldKind::Integer, [](const GridLayoutGroup& g) { return Value(int64_t(g.constraintCount)); },
          [](GridLayoutGroup& g, const Value& v) { g.constraintCount = std::max(1, fields::Integer(v)); });
  return ClassRegistration(d);
}();
const ClassRegistration kFitterClass =
    Describe<ContentSizeFitter>("Engine.ContentSizeFitter")
        .Field(
            "horizontalFit", FieldKind::Integer,
            [](const ContentSizeFitter& f) { return Value(int64_t(f.horizontalFit)); },
            [](ContentSizeFitter& f, const Value& v) {
              f.horizontalFit = fields::Enum<ContentSizeFitter::FitMode>(v, 2);
            })
        .Field(
            "verticalFit", FieldKind::Integer, [](const ContentSizeFitter& f) { return Value(int64_t(f.verticalFit)); },
            [](ContentSizeFitter& f, const Value& v) { f.verticalFit = fields::Enum<ContentSizeFitter::FitMode>(v, 2); });
const ClassRegistration kElementClass = [] {
  Describe<LayoutElement> d("Engine.LayoutElement");
  d.Field("ignoreLayout", &LayoutElement::ignoreLayout);
  NumberField(d, "minWidth", &LayoutElement::minWidth);
  NumberField(d, "minHeight", &LayoutElement::minHeight);
  NumberField(d, "preferredWidth", &LayoutElement::preferredWidth);
  NumberField(d, "preferredHeight", &LayoutElement::preferredHeight);
  NumberField(d, "flexibleWidth", &LayoutElement::flexibleWidth);
  NumberField(d, "flexibleHeight", &LayoutElement::flexibleHeight);
  d.Field(
      "layoutPriority", FieldKind::Integer, [](const LayoutElement& e) { return Value(int64_t(e.layoutPriority)); },
      [](LayoutElement& e, const Value& v) { e.layoutPriority = fields::Integer(v); });
  return ClassRegistration(d);
}();

// The first enabled component of a walk kind on `so`.
template <class T>
T* Enabled(const SceneObject& so, WalkKind kind) {
  // The static_cast rests on the walk tag alone, so `T` and `kind` must belong together and a
  // class must set the tag of the type it is looked up as. Destroyed components can still be in
  // the list and are passed over.
  for (const auto& c : so.Components()) {
    if (c->WalkTag() == static_cast<uint8_t>(kind) && !c->IsDestroyed()) {
      auto* t = static_cast<T*>(c.get());
      if (t->IsEnabled()) return t;
    }
  }
  return nullptr;
}

LayoutElement* ElementOf(const SceneObject& so) { return Enabled<LayoutElement>(so, WalkKind::LayoutElement); }
LayoutGroup* GroupOf(const SceneObject& so) { return Enabled<LayoutGroup>(so, WalkKind::LayoutGroup); }

bool Ignored(const SceneObject& so) {
  LayoutElement* e = ElementOf(so);
  return e && e->ignoreLayout;
}

// What an object offers its layout: which graphics offer a preferred size (a graphic's size
// itself marks the layout when its vertices are marked dirty) and its layout element's values.
void MixOffers(uint64_t& h, const SceneObject& so) {
  for (const auto& c : so.Components()) {
    if (c->WalkTag() != static_cast<uint8_t>(WalkKind::Graphic) || c->IsDestroyed()) continue;
    // The address and the enabled flag together make adding, removing, replacing or toggling a
    // graphic change the hash.
    Mix(h, c.get());
    Mix(h, static_cast<const Behaviour&>(*c).IsEnabled());
  }
  const LayoutElement* e = ElementOf(so);
  // Whether an element exists is mixed in before the early return, so gaining or losing one shows
  // up in the hash by itself.
  Mix(h, e != nullptr);
  if (!e) return;
  for (float v : {e->minWidth, e->minHeight, e->preferredWidth, e->preferredHeight, e->flexibleWidth,
                  e->flexibleHeight}) {
    Mix(h, v);
  }
  Mix(h, e->layoutPriority);
  Mix(h, e->ignoreLayout);
}

// Position is not among the values mixed, so moving a child by hand leaves this part of the hash
// alone, while resizing or re-anchoring it does not.
void MixRect(uint64_t& h, const RectTransform& rt) {
  for (Vector2 v : {rt.GetAnchorMin(), rt.GetAnchorMax(), rt.GetPivot(), rt.GetSizeDelta()}) {
    Mix(h, v.x);
    Mix(h, v.y);
  }
}

// The children a group places, in hierarchy order.
std::vector<RectTransform*> LayoutChildren(const SceneObject& so) {
  std::vector<RectTransform*> out;
  for (const auto& child : so.Children()) {
    if (!child->IsActiveInHierarchy() || Ignored(*child)) continue;
    if (auto* rt = RectTransform::Of(*child)) out.push_back(rt);
  }
  return out;
}

RectTransform* OwnRect(const Behaviour& b) {
  SceneObject* so = b.GetSceneObject();
  return so ? RectTransform::Of(*so) : nullptr;
}

// The alignment as fractions: x 0 left .. 1 right, y 0 top .. 1 bottom.
float AlignmentAlong(text::TextAnchor a, int axis) {
  int i = static_cast<int>(a);
  return axis == 0 ? static_cast<float>(i % 3) * 0.5f : static_cast<float>(i / 3) * 0.5f;
}

float Inner(const Padding& p, int axis) { return axis == 0 ? p.left + p.right : p.top + p.bottom; }
float Start(const Padding& p, int axis) { return axis == 0 ? p.left : p.top; }
float SizeOf(const RectTransform& rt, int axis) { return axis == 0 ? rt.GetRect().width : rt.GetRect().height; }

// Vertical insets are measured from the top edge, so on axis 1 a larger inset puts the child
// lower.
void Place(RectTransform& child, int axis, float inset, float size) {
  child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, inset, size);
}

// The layout components of `so` of a kind, enabled, in component order.
template <class T, class F>
void EachEnabled(const SceneObject& so, WalkKind kind, F&& f) {
  for (const auto& c : so.Components()) {
    if (c->WalkTag() != static_cast<uint8_t>(kind) || c->IsDestroyed()) continue;
    auto* t = static_cast<T*>(c.get());
    if (t->IsEnabled()) f(*t);
  }
}

void Calculate(SceneObject& so, int axis) {
  if (!so.IsActiveInHierarchy()) return;
  // Children come first because a group's totals are built from its children's sizes, which for a
  // nested group are the totals it has just stored. An inactive object ends the walk for its whole
  // subtree.
  for (const auto& child : so.Children()) Calculate(*child, axis);
  EachEnabled<LayoutGroup>(so, WalkKind::LayoutGroup, [axis](LayoutGroup& g) { g.CalculateLayout(axis); });
}

void Set(SceneObject& so, int axis) {
  if (!so.IsActiveInHierarchy()) return;
  // The fitter runs before the group on the same object, so the group divides the new size and not
  // the old one. Children are visited last, once their own rectangles have been set by this
  // object.
  EachEnabled<ContentSizeFitter>(so, WalkKind::SizeFitter, [axis](ContentSizeFitter& f) { f.SetLayout(axis); });
  EachEnabled<LayoutGroup>(so, WalkKind::LayoutGroup, [axis](LayoutGroup& g) { g.SetLayout(axis); });
  for (const auto& child : so.Children()) Set(*child, axis);
}

bool HasController(const SceneObject& so) {
  for (const auto& c : so.Components()) {
    const auto kind = static_cast<WalkKind>(c->WalkTag());
    if ((kind == WalkKind::LayoutGroup || kind == WalkKind::SizeFitter) && !c->IsDestroyed() &&
        static_cast<const Behaviour&>(*c).IsEnabled()) {
      return true;
    }
  }
  return false;
}

}  // namespace

uint64_t LayoutController::State() const {
  uint64_t h = 14695981039346656037ull;
  const SceneObject* so = GetSceneObject();
  const bool on = so && IsEnabled() && so->IsActiveInHierarchy();
  // A controller that is off hashes to this flag alone: switching it off or on changes the hash,
  // while edits made in between do not. They are picked up when it is switched on again.
  Mix(h, on);
  if (!on) return h;
  if (const RectTransform* rt = RectTransform::Of(*so)) {
    const Rect r = rt->GetRect();
    for (float v : {r.x, r.y, r.width, r.height}) Mix(h, v);
  }
  // The virtual call adds what the concrete class reads; the own rectangle is mixed in above, so a
  // group is also marked when something outside layout resizes it.
  HashSettings(h);
  return h;
}

LayoutController::LayoutController(WalkKind kind) {
  SetWalkTag(static_cast<uint8_t>(kind));
  // The index is taken before the push, so it is the slot this controller is about to fill. The
  // destructor relies on it to remove the entry without a search.
  index_ = gControllers.size();
  gControllers.push_back(this);
}

LayoutController::~LayoutController() {
  // Swap with the last entry and drop it.
  LayoutController* last = gControllers.back();
  // The moved entry must learn its new slot, or its own destructor would remove the wrong one.
  // When this controller is itself the last entry, both writes change nothing and the pop removes
  // it. The list therefore has no lasting order.
  gControllers[index_] = last;
  last->index_ = index_;
  gControllers.pop_back();
}

// Counts constructed controllers, including disabled ones and those on inactive objects.
int LayoutController::LiveCount() noexcept { return static_cast<int>(gControllers.size()); }

void LayoutGroup::HashSettings(uint64_t& h) const {
  for (float v : {padding.left, padding.right, padding.top, padding.bottom}) Mix(h, v);
  Mix(h, childAlignment);
  const SceneObject* so = GetSceneObject();
  if (!so) return;
  for (const auto& child : so->Children()) {
    // Mixing the addresses in sequence makes the hash depend on the children's order as well as on
    // which they are.
    Mix(h, child.get());
    Mix(h, child->IsActiveInHierarchy());
    // The flag above records that the child is inactive; its other values do not affect the
    // layout, so editing them marks nothing until it is active.
    if (!child->IsActiveInHierarchy()) continue;
    if (const RectTransform* rt = RectTransform::Of(*child)) MixRect(h, *rt);
    MixOffers(h, *child);
  }
}

void HorizontalOrVerticalLayoutGroup::HashSettings(uint64_t& h) const {
  LayoutGroup::HashSettings(h);
  Mix(h, vertical_);
  Mix(h, spacing);
  for (bool b : {childControlWidth, childControlHeight, childForceExpandWidth, childForceExpandHeight}) Mix(h, b);
}

void GridLayoutGroup::HashSettings(uint64_t& h) const {
  LayoutGroup::HashSettings(h);
  for (float v : {cellSize.x, cellSize.y, spacing.x, spacing.y}) Mix(h, v);
  Mix(h, startCorner);
  Mix(h, startAxis);
  Mix(h, constraint);
  Mix(h, constraintCount);
}

// A fitter's content sits on its own object, so its own rectangle and offers are hashed instead of
// the children's. Changes below a group on the same object are caught by that group's hash.
void ContentSizeFitter::HashSettings(uint64_t& h) const {
  Mix(h, horizontalFit);
  Mix(h, verticalFit);
  if (const SceneObject* so = GetSceneObject()) {
    if (const RectTransform* rt = RectTransform::Of(*so)) MixRect(h, *rt);
    MixOffers(h, *so);
  }
}

LayoutSizes LayoutUtility::GetSizes(RectTransform& rt, int axis) {
  SceneObject* so = rt.GetSceneObject();
  if (!so) return {};
  // Per value: the offer of the highest priority, the largest among equals; unset (< 0) offers
  // nothing.
  struct Offer {
    float value = 0;
    int priority = INT_MIN;
    void Take(float v, int p) {
      // Written as a negated test so that NaN is refused along with negative values.
      if (!(v >= 0)) return;
      // With a graphic offering 80 at priority 0 and an element offering 50 at priority 1, the
      // result is 50. Left at -1, the element offers nothing and 80 stands.
      if (p > priority || (p == priority && v > value)) {
        value = v;
        priority = p;
      }
    }
  } min, preferred, flexible;
  for (const auto& c : so->Components()) {
    if (c->IsDestroyed()) continue;
    switch (static_cast<WalkKind>(c->WalkTag())) {
      case WalkKind::Graphic: {
        auto* g = static_cast<Graphic*>(c.get());
        if (!g->IsEnabled()) break;
        // The zero still matters against negative priorities: an element asking for a minimum of
        // 40 at priority -1 loses to it, while at priority 0 the 40 wins as the larger.
        min.Take(0, 0);
        preferred.Take(g->PreferredSize(axis), 0);
        break;
      }
      case WalkKind::LayoutGroup: {
        auto* g = static_cast<LayoutGroup*>(c.get());
        if (!g->IsEnabled()) break;
        // These are the totals from the group's last CalculateLayout on this axis, so they are
        // current only after the group has been calculated in this pass.
        const LayoutSizes& t = g->Totals(axis);
        min.Take(t.min, 0);
        preferred.Take(t.preferred, 0);
        flexible.Take(t.flexible, 0);
        break;
      }
      case WalkKind::LayoutElement: {
        auto* e = static_cast<LayoutElement*>(c.get());
        if (!e->IsEnabled()) break;
        min.Take(axis == 0 ? e->minWidth : e->minHeight, e->layoutPriority);
        preferred.Take(axis == 0 ? e->preferredWidth : e->preferredHeight, e->layoutPriority);
        flexible.Take(axis == 0 ? e->flexibleWidth : e->flexibleHeight, e->layoutPriority);
        break;
      }
      default: break;
    }
  }
  // The preferred size is raised to the minimum, so 120 and 80 become 120 and 120. The clamp in
  // the row and column placement needs this order of the two.
  return {min.value, std::max(preferred.value, min.value), flexible.value};
}

void HorizontalOrVerticalLayoutGroup::CalculateLayout(int axis) {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  // True when `axis` is the one the children are lined up on: axis 0 for a row, axis 1 for a
  // column. Sizes add up along it, and across it the largest child decides.
  const bool along = (axis == 1) == vertical_;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  auto children = LayoutChildren(*so);
  LayoutSizes t;
  for (RectTransform* c : children) {
    LayoutSizes s = LayoutUtility::GetSizes(*c, axis);
    // A child whose size is not controlled counts with its current size as both minimum and
    // preferred, so it cannot shrink or grow towards a preferred size. SetLayout repeats this
    // adjustment and must stay in step, or the shares would not match the totals.
    if (!control) s.min = s.preferred = SizeOf(*c, axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    if (along) {
      t.min += s.min;
      t.preferred += s.preferred;
      t.flexible += s.flexible;
    } else {
      t.min = std::max(t.min, s.min);
      t.preferred = std::max(t.preferred, s.preferred);
      t.flexible = std::max(t.flexible, s.flexible);
    }
  }
  // The empty check keeps the unsigned `size() - 1` from wrapping. Three children with spacing 10
  // give 20.
  float gaps = along && !children.empty() ? spacing * static_cast<float>(children.size() - 1) : 0;
  // Two children with minimums 20 and 30, preferred sizes 50 and 70, spacing 10 and padding 5 on
  // each side give totals of 70 and 140.
  t.min += Inner(padding, axis) + gaps;
  t.preferred += Inner(padding, axis) + gaps;
  totals_[axis] = t;
}

void HorizontalOrVerticalLayoutGroup::SetLayout(int axis) {
  RectTransform* rt = OwnRect(*this);
  if (!rt) return;
  const bool along = (axis == 1) == vertical_;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  auto children = LayoutChildren(*GetSceneObject());
  const float size = SizeOf(*rt, axis);
  const float inner = size - Inner(padding, axis);
  const float align = AlignmentAlong(childAlignment, axis);
  std::vector<LayoutSizes> sizes;
  sizes.reserve(children.size());
  for (RectTransform* c : children) {
    LayoutSizes s = LayoutUtility::GetSizes(*c, axis);
    if (!control) s.min = s.preferred = SizeOf(*c, axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    sizes.push_back(s);
  }
  if (!along) {
    for (size_t i = 0; i < children.size(); ++i) {
      const LayoutSizes& s = sizes[i];
      // A flexible child fills the inner size, though never below its minimum. Otherwise the inner
      // size is held between minimum and preferred: with 100 inside, minimum 20 and preferred 60,
      // the child gets 60 and centring insets it by another 20.
      float childSize = control ? (s.flexible > 0 ? std::max(s.min, inner) : std::clamp(inner, s.min, s.preferred))
                                : SizeOf(*children[i], axis);
      Place(*children[i], axis, Start(padding, axis) + (inner - childSize) * align, childSize);
    }
    return;
  }
  const LayoutSizes& t = totals_[axis];
  // What the children share: first up to their preferred sizes, then by flexible weight.
  float lerp = 0, extraPerFlex = 0;
  // The totals include padding and gaps, so they are compared with the full size and not the inner
  // one. For totals of 70 and 140, a size of 105 gives 0.5, and children of 20 to 50 and 30 to 70
  // become 35 and 50. Below the minimum total the share stays 0 and the children overflow.
  if (t.preferred > t.min) lerp = std::clamp((size - t.min) / (t.preferred - t.min), 0.0f, 1.0f);
  float extra = size - t.preferred;
  // With size 200, a preferred total of 140 and two children of flexible weight 1, the extra 60
  // gives 30 per unit of weight, so preferred sizes 50 and 70 become 80 and 100.
  if (extra > 0 && t.flexible > 0) extraPerFlex = extra / t.flexible;
  float pos = Start(padding, axis);
  if (!(extraPerFlex > 0)) {
    // Room left over: the whole row moves by the alignment.
    float used = t.preferred > t.min ? t.min + (t.preferred - t.min) * lerp : t.preferred;
    // The max keeps an overflowing row at its starting edge instead of shifting it backwards.
    pos += std::max(0.0f, size - used) * align;
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const LayoutSizes& s = sizes[i];
    float childSize = s.min + (s.preferred - s.min) * lerp + s.flexible * extraPerFlex;
    if (control) {
      Place(*children[i], axis, pos, childSize);
    } else {
      // The child keeps its own size and is aligned within its slot: 50 in a slot of 80 moves by
      // 15 when centred. The next position still advances by the slot.
      float own = SizeOf(*children[i], axis);
      Place(*children[i], axis, pos + (childSize - own) * align, own);
    }
    pos += childSize + spacing;
  }
}

int GridLayoutGroup::Columns(int children) const {
  if (constraint == Constraint::FixedColumnCount) return std::max(1, constraintCount);
  if (constraint == Constraint::FixedRowCount) {
    int rows = std::max(1, constraintCount);
    // Division rounded up: 7 children in 3 rows need (7 + 2) / 3 = 3 columns.
    return std::max(1, (children + rows - 1) / rows);
  }
  RectTransform* rt = OwnRect(*this);
  float width = rt ? rt->GetRect().width : 0;
  float step = cellSize.x + spacing.x;
  // n columns need n cells and n - 1 gaps, so one gap is added to the room before dividing by cell
  // plus gap. Width 320 without padding, with cells of 100 and spacing 10, gives 330 / 110 = 3.
  // The small addition keeps an exact fit from rounding down to 2, and the test on `step` avoids
  // dividing by zero.
  int cols = step > 0 ? static_cast<int>(std::floor((width - padding.left - padding.right + spacing.x + 0.001f) / step))
                      : children;
  return std::clamp(cols, 1, std::max(1, children));
}

void GridLayoutGroup::CalculateLayout(int axis) {
  SceneObject* so = GetSceneObject();
  if (!so) return;
  int n = static_cast<int>(LayoutChildren(*so).size());
  LayoutSizes t;
  if (axis == 0) {
    int minCols = constraint == Constraint::FixedColumnCount ? std::max(1, constraintCount) : 1;
    // The width is still to be decided at this point, so a flexible grid asks for a roughly square
    // shape instead of fitting to it: 10 children prefer 4 columns.
    int prefCols = constraint == Constraint::Flexible
                       ? static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(n, 1)))))
                       : Columns(n);
    if (constraint == Constraint::FixedRowCount) minCols = prefCols;
    t.min = padding.left + padding.right + minCols * cellSize.x + (minCols - 1) * spacing.x;
    t.preferred = padding.left + padding.right + prefCols * cellSize.x + (prefCols - 1) * spacing.x;
  } else {
    // On this axis the width has already been set by the horizontal pass, so the column count, and
    // the height that follows from it, fit the new width. An empty grid still asks for one row.
    int cols = Columns(n);
    int rows = std::max(1, (n + cols - 1) / cols);
    if (constraint == Constraint::FixedRowCount) rows = std::max(1, constraintCount);
    t.min = t.preferred = padding.top + padding.bottom + rows * cellSize.y + (rows - 1) * spacing.y;
  }
  totals_[axis] = t;
}

void GridLayoutGroup::SetLayout(int axis) {
  RectTransform* rt = OwnRect(*this);
  if (!rt) return;
  auto children = LayoutChildren(*GetSceneObject());
  int n = static_cast<int>(children.size());
  // Besides having nothing to place, an empty grid would give the clamp below an upper bound of 0
  // under its lower bound of 1.
  if (n == 0) return;
  int cols = Columns(n);
  int rows = (n + cols - 1) / cols;
  if (constraint == Constraint::FixedRowCount) {
    rows = std::max(1, constraintCount);
    cols = (n + rows - 1) / rows;
  }
  if (startAxis == Axis::Vertical) {
    // Filled column by column: as many rows as fit (or the constraint), the columns follow.
    if (constraint == Constraint::Flexible) {
      float height = rt->GetRect().height;
      float step = cellSize.y + spacing.y;
      rows = step > 0 ? std::clamp(static_cast<int>(std::floor((height - padding.top - padding.bottom + spacing.y +
                                                                  0.001f) /
                                                                 step)),
                                   1, n)
                      : n;
      cols = (n + rows - 1) / rows;
    } else if (constraint == Constraint::FixedColumnCount) {
      rows = (n + cols - 1) / cols;
    }
  }
  // Lines beyond the number of children are not counted, so 2 children in a grid of 4 fixed
  // columns are aligned as a block of 2.
  const int count = axis == 0 ? std::min(cols, n) : std::min(rows, n);
  const float cell = axis == 0 ? cellSize.x : cellSize.y;
  const float gap = axis == 0 ? spacing.x : spacing.y;
  const float block = count * cell + (count - 1) * gap;
  const float start =
      Start(padding, axis) + (SizeOf(*rt, axis) - Inner(padding, axis) - block) * AlignmentAlong(childAlignment, axis);
  const bool flip = axis == 0 ? (startCorner == Corner::UpperRight || startCorner == Corner::LowerRight)
                              : (startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight);
  for (int i = 0; i < n; ++i) {
    // With 3 columns, child 4 lands in column 1 of row 1. Filled by columns with 2 rows, it lands
    // in column 2 of row 0.
    int col = startAxis == Axis::Horizontal ? i % cols : i / rows;
    int row = startAxis == Axis::Horizontal ? i / cols : i % rows;
    int k = axis == 0 ? col : row;
    // Mirrors the index so that counting starts at the far edge: among 3 columns, 0 becomes 2.
    // Only the order is reversed; the block stays where the alignment put it.
    if (flip) k = count - 1 - k;
    Place(*children[static_cast<size_t>(i)], axis, start + static_cast<float>(k) * (cell + gap), cell);
  }
}

void ContentSizeFitter::SetLayout(int axis) {
  FitMode mode = axis == 0 ? horizontalFit : verticalFit;
  if (mode == FitMode::Unconstrained) return;
  RectTransform* rt = OwnRect(*this);
  if (!rt) return;
  // Reads the object's own offers, including a group's totals on the same object, which the
  // calculation step has refreshed for this axis by now.
  LayoutSizes s = LayoutUtility::GetSizes(*rt, axis);
  rt->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical,
                                mode == FitMode::MinSize ? s.min : s.preferred);
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform& rt) {
  // Without the first test, the resizing done by a pass would mark the same layouts again and they
  // would be laid out on every update.
  if (gLayingOut || gControllers.empty()) return;
  SceneObject* so = rt.GetSceneObject();
  if (!so || rt.IsDestroyed()) return;
  // Up through the parents while each is a layout group; a lone element with no controller of
  // its own and no group above has no layout.
  SceneObject* root = HasController(*so) ? so : nullptr;
  // The climb stops at the first parent without an enabled group; a parent with only a fitter ends
  // it too. For a text in a row inside a column, the column becomes the root.
  for (SceneObject* p = so->GetParent(); p && GroupOf(*p); p = p->GetParent()) root = p;
  RectTransform* rootRect = root ? RectTransform::Of(*root) : nullptr;
  // An object that no shared_ptr owns has an expired weak pointer and is not marked.
  if (!rootRect || rootRect->weak_from_this().expired()) return;
  Handle<RectTransform> h(rootRect);
  for (const auto& m : gMarked) {
    if (m == h) return;
  }
  gMarked.push_back(std::move(h));
}

void LayoutRebuilder::RebuildMarked(SceneObject& root) {
  if (gControllers.empty()) {
    gMarked.clear();
    return;
  }
  // Runs for every canvas every frame: the lists are kept from frame to frame.
  static Scratch<LayoutController*> underScratch;
  static Scratch<uint64_t> stateScratch;
  static Scratch<SceneObject*> rootScratch;
  auto underLease = underScratch.Take();
  auto stateLease = stateScratch.Take();
  auto rootLease = rootScratch.Take();
  std::vector<LayoutController*>& under = *underLease;
  std::vector<uint64_t>& states = *stateLease;
  std::vector<SceneObject*>& roots = *rootLease;
  for (LayoutController* c : gControllers) {
    const SceneObject* so = c->GetSceneObject();
    if (!so || c->IsDestroyed() || !so->IsChildOf(&root)) continue;
    // These raw pointers are used again after the layout, so laying out must not destroy a
    // controller in this tree.
    under.push_back(c);
  }
  for (LayoutController* c : under) {
    // Each hash sits at the same index as its controller in `under`, and the closing loop depends
    // on that. A controller not seen before is marked whatever its hash.
    states.push_back(c->State());
    if (c->seen_ && states.back() == c->laidOut_) continue;
    // What changed may be a controller that is now off: the layout above it still sees it go.
    if (RectTransform* rt = RectTransform::Of(*c->GetSceneObject())) {
      if (HasController(*c->GetSceneObject())) {
        MarkLayoutForRebuild(*rt);
      } else if (SceneObject* parent = c->GetSceneObject()->GetParent()) {
        if (RectTransform* prt = RectTransform::Of(*parent)) MarkLayoutForRebuild(*prt);
      }
    }
  }
  // The marked roots in this tree, each laid out once with what is below it.
  for (size_t i = 0; i < gMarked.size();) {
    RectTransform* rt = gMarked[i].Get();
    SceneObject* so = rt ? rt->GetSceneObject() : nullptr;
    if (so && !so->IsChildOf(&root)) {
      ++i;  // another canvas's
      continue;
    }
    if (so) roots.push_back(so);
    // The last entry takes this slot, so `i` stays put and the moved entry is examined next.
    // Entries whose handle no longer resolves leave the list the same way.
    gMarked[i] = std::move(gMarked.back());
    gMarked.pop_back();
  }
  bool laidOut = false;
  for (SceneObject* r : roots) {
    // A root below another marked root is skipped, because laying out the upper one covers it;
    // doing both would repeat the work.
    const bool inner = std::any_of(roots.begin(), roots.end(),
                                   [r](const SceneObject* o) { return o != r && r->IsChildOf(o); });
    if (!inner && r->IsActiveInHierarchy()) {
      RebuildTree(*r);
      laidOut = true;
    }
  }
  // What each controller looks like now, so only later changes mark it (a layout moves and
  // sizes what it lays out).
  for (size_t i = 0; i < under.size(); ++i) {
    // A layout may have resized any controller here, so the hashes are taken again after one. When
    // nothing was laid out, those from the start of the call still hold and the second round is
    // saved.
    under[i]->laidOut_ = laidOut ? under[i]->State() : states[i];
    under[i]->seen_ = true;
  }
}

void LayoutRebuilder::RebuildTree(SceneObject& root) {
  if (gControllers.empty()) return;
  ++gPasses;
  // A nested call leaves the flag set, so the outer pass still marks nothing when it goes on; only
  // the outermost call clears it.
  const bool outer = !gLayingOut;
  gLayingOut = true;
  for (int axis = 0; axis < 2; ++axis) {
    Calculate(root, axis);
    // Placement on one axis finishes for the whole tree before the next axis is calculated, which
    // is what lets a flexible grid count its rows from its final width.
    Set(root, axis);
  }
  if (outer) gLayingOut = false;
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rt) {
  // Starts at this object and does not climb to a group above it. Marks and stored hashes are left
  // as they are, so the next canvas update may lay the same tree out again.
  if (SceneObject* so = rt.GetSceneObject()) RebuildTree(*so);
}

uint64_t LayoutRebuilder::PassCount() noexcept { return gPasses; }

}  // namespace engine::ui
