/*
 * Builds, shows and closes the option list of a dropdown and keeps its caption in step with the
 * chosen value. Show() copies the template under the topmost enabled canvas, clones the item
 * inside that copy once per option and lays a transparent button behind the list. Item toggles
 * lead to Choose(), which sets the value and then calls Hide(). The list moves from list_ to
 * closing_ when it closes, so it counts as closed while it fades. One routine handle, fade_,
 * serves both fade directions, and each new fade stops the one before.
 */
#include "engine/ui/dropdown.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/events/event_system.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/fade.h"
#include "engine/ui/field_checks.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine::ui {
namespace {

const ClassRegistration kDropdownClass =
    Describe<Dropdown>("Engine.Dropdown")
        .Base("Engine.Selectable")
        .Field("template", &Dropdown::templateRect)
        .Field("captionText", &Dropdown::captionText)
        .Field("captionImage", &Dropdown::captionImage)
        .Field("itemText", &Dropdown::itemText)
        .Field("itemImage", &Dropdown::itemImage)
        .Field(
            "value", FieldKind::Integer, [](const Dropdown& d) { return Value(static_cast<double>(d.GetValue())); },
            [](Dropdown& d, const Value& v) { d.SetValueWithoutNotify(fields::Integer(v)); })
        .Field(
            "alphaFadeSpeed", FieldKind::Number, [](const Dropdown& d) { return Value(double(d.alphaFadeSpeed)); },
            [](Dropdown& d, const Value& v) {
              // Number() has already rejected NaN and infinities, so just the sign is left to
              // check; the throw comes before the assignment, so a bad value leaves the field as
              // it was.
              const float f = fields::Number(v);
              if (f < 0) throw ValueError("expected 0 or more");
              d.alphaFadeSpeed = f;
            });

// Sibling indices from `root` down to `target` (empty when target is root or not below it).
std::vector<int> IndexPath(const SceneObject* root, const SceneObject* target) {
  // Climbs from the target and reverses at the end: a target that is child 0 of the root's child 2
  // collects 0, 2 and returns {2, 0}. Running out of parents before meeting `root` means it is not
  // below it.
  std::vector<int> path;
  for (const SceneObject* o = target; o && o != root; o = o->GetParent()) {
    if (!o->GetParent()) return {};
    path.push_back(o->GetSiblingIndex());
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// Walks child indices down from `root`. An empty path gives `root` itself, and an index the
// hierarchy does not have gives null.
SceneObject* Follow(SceneObject* root, const std::vector<int>& path) {
  SceneObject* o = root;
  for (int i : path) {
    if (!o || i < 0 || static_cast<size_t>(i) >= o->GetChildCount()) return nullptr;
    o = o->GetChild(static_cast<size_t>(i));
  }
  return o;
}

// The counterpart in a copy of `original`'s hierarchy of a component below `original`.
template <class T>
T* InCopy(const SceneObject* original, SceneObject* copy, const Handle<T>& h) {
  // The ancestry check must come before IndexPath(): an unrelated object also yields an empty
  // path, which Follow() would take for the copy itself.
  T* t = h.Get();
  if (!t || !t->GetSceneObject() || !t->GetSceneObject()->IsChildOf(original)) return nullptr;
  SceneObject* o = Follow(copy, IndexPath(original, t->GetSceneObject()));
  return o ? o->GetComponent<T>() : nullptr;
}

// Keeps overwriting the result while climbing, so nested canvases resolve to the topmost enabled
// one; null when there is none.
SceneObject* RootCanvasObject(SceneObject* from) {
  SceneObject* root = nullptr;
  for (SceneObject* o = from; o; o = o->GetParent()) {
    if (auto* c = o->GetComponent<Canvas>(); c && c->IsEnabled()) root = o;
  }
  return root;
}

}  // namespace

std::string Dropdown::ItemName(int index, const std::string& text) {
  return "Item " + std::to_string(index) + ": " + text;
}

void Dropdown::Set(int v, bool notify) {
  const int count = static_cast<int>(options.size());
  // With three options 7 becomes 2 and -1 becomes 0. The empty case is split off because
  // std::clamp needs its low bound not above its high one, and count - 1 would be -1.
  v = count == 0 ? 0 : std::clamp(v, 0, count - 1);
  // An unchanged value still refreshes the caption, since the option's text or image may have
  // changed, but raises no event.
  if (v == value_) {
    RefreshShownValue();
    return;
  }
  value_ = v;
  RefreshShownValue();
  // Invoked last, so listeners find the new value and caption in place.
  if (notify) onValueChanged.Invoke(value_);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options.push_back({t, nullptr});
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& list) {
  options.insert(options.end(), list.begin(), list.end());
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  // Reset directly, so clearing the options does not raise onValueChanged.
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  // `options` is public and can shrink without value_ being clamped again, so the index is checked
  // here; out of range shows an empty caption.
  const OptionData* o = value_ >= 0 && static_cast<size_t>(value_) < options.size() ? &options[static_cast<size_t>(value_)] : nullptr;
  if (Text* t = captionText.Get()) t->SetText(o ? o->text : "");
  if (Image* i = captionImage.Get()) {
    i->sprite = o ? o->image : nullptr;
    i->SetEnabled(i->sprite != nullptr);
    // `sprite` is a plain field that marks nothing when assigned, so the rebuild has to be asked
    // for.
    i->SetVerticesDirty();
  }
}

void Dropdown::Show() {
  if (!IsActiveAndEnabled() || !IsInteractable() || IsExpanded()) return;
  RectTransform* tmpl = templateRect.Get();
  SceneObject* tmplObject = tmpl ? tmpl->GetSceneObject() : nullptr;
  if (!tmplObject) {
    Log::Error("Dropdown \"" + GetSceneObject()->GetName() + "\": no template to show the list from");
    return;
  }
  // Template and item are checked before anything is created, so these error returns leave no
  // blocker or list behind.
  auto* protoToggle = tmplObject->GetComponentInChildren<Toggle>(true);
  if (!protoToggle) {
    Log::Error("Dropdown \"" + GetSceneObject()->GetName() + "\": the template has no item with a toggle");
    return;
  }
  SceneObject* root = RootCanvasObject(GetSceneObject());
  if (!root) root = GetSceneObject();
  // A list still fading from the last close goes now, so the old and new lists are not shown
  // together.
  DestroyClosing();

  // Behind the list, over everything else: a press there closes the list.
  SceneObject* blocker = SceneObject::Create("Blocker", root);
  auto* brt = blocker->AddComponent<RectTransform>();
  // Anchors at opposite corners with no size delta stretch the blocker over the whole root
  // rectangle. Its graphic has zero alpha but stays a raycast target, which is what lets it catch
  // the press.
  brt->SetAnchorMin({0, 0});
  brt->SetAnchorMax({1, 1});
  brt->SetSizeDelta({0, 0});
  blocker->AddComponent<Graphic>()->color = Color(0, 0, 0, 0);
  blocker->AddComponent<Button>()->onClick.AddListener([this] { Hide(); });
  blocker_ = Handle<SceneObject>(blocker);

  SceneObject* list = Instantiate(tmplObject, tmplObject->GetParent());
  list->SetName("Dropdown List");
  auto* lrt = list->GetComponent<RectTransform>();
  // Measured under the template's own parent, because anchors that stretch would give another size
  // under the root.
  const Vector2 size = lrt ? lrt->GetRect().Size() : Vector2();
  // Moved under the root canvas, drawn (and hit) above everything, where the template was.
  list->SetParent(root, true);
  if (lrt) {
    // Both anchors at the centre make the size delta the size itself and the anchored position an
    // offset from the parent's centre. With that centre at (400, 300), a local position of (430,
    // 260) becomes (30, -40). The local position is read before the anchors change.
    const Vector3 lp = list->GetLocalPosition();
    lrt->SetAnchorMin({0.5f, 0.5f});
    lrt->SetAnchorMax({0.5f, 0.5f});
    lrt->SetSizeDelta(size);
    lrt->SetAnchoredPosition(Vector2(lp.x, lp.y) - lrt->GetParentRect().Center());
  }
  list->SetActive(true);
  list_ = Handle<SceneObject>(list);

  SceneObject* proto = Follow(list, IndexPath(tmplObject, protoToggle->GetSceneObject()));
  if (!proto) return;
  SceneObject* itemParent = proto->GetParent();
  auto* prt = proto->GetComponent<RectTransform>();
  const float step = prt ? prt->GetRect().height : 0;
  const SceneObject* protoOriginal = protoToggle->GetSceneObject();
  items_.clear();
  for (size_t i = 0; i < options.size(); ++i) {
    const int index = static_cast<int>(i);
    SceneObject* item = Instantiate(proto, itemParent);
    item->SetName(ItemName(index, options[i].text));
    if (auto* rt = item->GetComponent<RectTransform>(); rt && prt) {
      // Items run downwards by one item height: with a step of 20 and the prototype at y -10 they
      // sit at -10, -30, -50.
      rt->SetAnchoredPosition(prt->GetAnchoredPosition() - Vector2(0, step * static_cast<float>(i)));
    }
    if (Text* t = InCopy(protoOriginal, item, itemText)) t->SetText(options[i].text);
    if (Image* im = InCopy(protoOriginal, item, itemImage)) {
      im->sprite = options[i].image;
      im->SetEnabled(im->sprite != nullptr);
    }
    item->SetActive(true);
    if (auto* toggle = item->GetComponent<Toggle>()) {
      // The initial state is set silently and before the listener is added, so building the list
      // chooses nothing. The listener ignores the toggle's new state, so pressing the current
      // item, which turns it off, still chooses it and closes the list.
      toggle->SetIsOnWithoutNotify(index == value_);
      toggle->onValueChanged.AddListener([this, index](bool) { Choose(index); });
    }
    items_.emplace_back(item);
  }
  // The prototype was just the source of the clones and stays in the list hidden.
  proto->SetActive(false);
  if (auto* content = itemParent ? itemParent->GetComponent<RectTransform>() : nullptr; content && step > 0) {
    Vector2 sd = content->GetSizeDelta();
    content->SetSizeDelta({sd.x, step * static_cast<float>(options.size())});
  }
  auto* group = list->GetComponent<CanvasGroup>();
  if (!group) group = list->AddComponent<CanvasGroup>();
  // FadeList() starts from the group's present alpha, so it must be 0 here for the list to fade
  // in.
  group->alpha = 0;
  FadeList(list, 1);
}

void Dropdown::Hide() {
  if (SceneObject* b = blocker_.Get()) Destroy(b);
  blocker_ = nullptr;
  items_.clear();
  SceneObject* list = list_.Get();
  // Cleared before the fade starts, so IsExpanded() is already false; calling Hide() on a closed
  // dropdown ends just below.
  list_ = nullptr;
  if (!list) return;
  // Closed now: what fades out takes no pointer and no choice.
  auto* group = list->GetComponent<CanvasGroup>();
  if (!group) group = list->AddComponent<CanvasGroup>();
  group->interactable = false;
  group->blocksRaycasts = false;
  // Must precede the assignment to closing_, or it would destroy the list that is about to fade.
  DestroyClosing();
  closing_ = Handle<SceneObject>(list);
  FadeList(list, 0);
}

void Dropdown::FadeList(SceneObject* list, float to) {
  if (fade_.IsRunning()) StopRoutine(fade_);
  fade_ = {};
  auto* group = list->GetComponent<CanvasGroup>();
  const float from = group ? group->ClampedAlpha() : 1;
  // Holds a handle rather than the pointer, as the list can be destroyed between frames; returning
  // false then ends the fade. A list closed at alpha 0.5 is at 0.25 halfway through.
  auto step = [list = Handle<SceneObject>(list), from, to](float t) {
    SceneObject* l = list.Get();
    if (!l) return false;
    if (auto* g = l->GetComponent<CanvasGroup>()) g->alpha = from + (to - from) * t;
    if (t >= 1 && to == 0) Destroy(l);
    return true;
  };
  if (IsActiveAndEnabled()) {
    fade_ = StartRoutine(Fade(alphaFadeSpeed, step));
  } else {
    step(1);  // no frames to fade in
  }
}

void Dropdown::DestroyClosing() {
  if (SceneObject* c = closing_.Get()) Destroy(c);
  closing_ = nullptr;
}

std::vector<SceneObject*> Dropdown::Items() const {
  std::vector<SceneObject*> out;
  for (const auto& h : items_) {
    // Destroyed items are skipped, so a position in the result matches the option index just while
    // none is missing.
    if (SceneObject* o = h.Get()) out.push_back(o);
  }
  return out;
}

void Dropdown::Choose(int index) {
  // Toggles of a list that is fading out keep their listeners; this stops a late change from
  // altering the value.
  if (!IsExpanded()) return;
  SetValue(index);
  Hide();
  Select();
}

void Dropdown::OnPointerClick(events::PointerEventData& eventData) {
  if (eventData.button == events::PointerEventData::InputButton::Left) Show();
}

void Dropdown::OnSubmit(events::BaseEventData&) { Show(); }

void Dropdown::OnCancel(events::BaseEventData&) { Hide(); }

void Dropdown::OnDisable() {
  Hide();
  DestroyClosing();  // its fade stopped with this
  Selectable::OnDisable();
}

// A fading list hangs under the root canvas, not necessarily below this object, so it could
// outlive the dropdown if it were not destroyed here.
void Dropdown::OnDestroy() { DestroyClosing(); }

}  // namespace engine::ui
