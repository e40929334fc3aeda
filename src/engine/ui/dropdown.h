#pragma once
// Dropdowns: a caption showing the chosen option and, when pressed, a list built from a template
// (an inactive object holding a toggle as its item): one copy of the item per option, named
// "Item {index}: {text}" with the index counting from 0, its text (and image) set from the
// option and its toggle on for the current value. A press on an item chooses it; a press outside
// the list (on the blocker laid over the screen behind it) or cancel closes it.
//
// The list fades in through a canvas group on it, over `alphaFadeSpeed` seconds of unscaled
// time, and fades out when closed: it is closed at once (not expanded, no items, nothing in it
// takes the pointer) and destroyed when faded. A dropdown disabled meanwhile destroys it at once.

#include <memory>
#include <string>
#include <vector>

#include "engine/events/callbacks.h"
#include "engine/events/handlers.h"
#include "engine/ui/selectable.h"

namespace engine {
class RectTransform;
class Sprite;
}  // namespace engine

namespace engine::ui {

class Text;
class Image;

class Dropdown : public Selectable,
                 public events::IPointerClickHandler,
                 public events::ISubmitHandler,
                 public events::ICancelHandler {
 public:
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
  };

  Handle<RectTransform> templateRect;  // inactive; holds the item toggle
  Handle<Text> captionText;
  Handle<Image> captionImage;
  Handle<Text> itemText;    // inside the template's item
  Handle<Image> itemImage;  // inside the template's item
  std::vector<OptionData> options;
  float alphaFadeSpeed = 0.15f;  // seconds; 0 (or not a finite number) shows and removes at once
  events::Callbacks<int> onValueChanged;

  [[nodiscard]] int GetValue() const noexcept { return value_; }
  // Clamped to the options (0 with none); onValueChanged when it changed.
  void SetValue(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  void AddOptions(const std::vector<std::string>& texts);
  void AddOptions(const std::vector<OptionData>& list);
  void ClearOptions();
  // Shows the current option in the caption.
  void RefreshShownValue();

  void Show();
  void Hide();
  [[nodiscard]] bool IsExpanded() const { return list_.Get() != nullptr; }
  // The open list (null while closed) and its items in option order.
  [[nodiscard]] SceneObject* List() const { return list_.Get(); }
  [[nodiscard]] std::vector<SceneObject*> Items() const;

  void OnPointerClick(events::PointerEventData& eventData) override;
  void OnSubmit(events::BaseEventData& eventData) override;
  void OnCancel(events::BaseEventData& eventData) override;
  void OnDisable() override;
  void OnDestroy() override;

  [[nodiscard]] static std::string ItemName(int index, const std::string& text);

 private:
  void Set(int v, bool notify);
  void Choose(int index);
  // Fades the list's group to `to`, destroying the list at the end when `to` is 0.
  void FadeList(SceneObject* list, float to);
  void DestroyClosing();

  int value_ = 0;
  Handle<SceneObject> list_;
  Handle<SceneObject> closing_;  // a closed list still fading out
  RoutineHandle fade_;
  Handle<SceneObject> blocker_;
  std::vector<Handle<SceneObject>> items_;
};

}  // namespace engine::ui
