#pragma once
// General helpers used across the host and offered to the scripts: sprites and textures, scene
// search and destruction, the clipboard, digests, frame-stepped helpers on a shared routine host,
// text truncation and logging, and file copies.
//
// Frame-stepped helpers run on the shared routine host: the DummyComponent of the scene object
// "SharedUtility", made on first need and kept across scene loads (SharedUtilityObject refers to
// it). Everything here is main-thread only, except the digests, which any thread may call.
//
// Destroy and DestroyImmediate first kill the tweens whose target is the object, completing them,
// then run every "before destroy" hook with the object.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/async_operation.h"
#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/data/format.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/routine.h"
#include "engine/scene/scene_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "util/dummy_component.h"

namespace Vesperin {

class Utility {
 public:
  Utility() = delete;

  // One pending directory pair of CopyDirectory.
  struct Folders {
    std::string Source;
    std::string Target;
  };

  // The scene object "SharedUtility" once it was made.
  static inline engine::Handle<engine::SceneObject> SharedUtilityObject;

  // ---- sprites and textures (failures are logged and give null)
  // A sprite over the whole texture with its pivot at the centre.
  static std::shared_ptr<engine::Sprite> TextureToSprite(const std::shared_ptr<engine::Texture2D>& texture);
  // Only a 2D texture gives a sprite.
  static std::shared_ptr<engine::Sprite> TextureToSprite(const std::shared_ptr<engine::Texture>& texture);
  // Null for a missing texture, else TextureToSprite.
  static std::shared_ptr<engine::Sprite> ToSprite(const std::shared_ptr<engine::Texture2D>& texture);
  static std::shared_ptr<engine::Sprite> ToSprite(const std::shared_ptr<engine::Texture>& texture);
  // A new texture of the target size: pixel (x, y) is the source sampled bilinearly at
  // (x / targetWidth, y / targetHeight); uploaded once.
  static std::shared_ptr<engine::Texture2D> ScaleTexture2D(const std::shared_ptr<engine::Texture2D>& source,
                                                           int targetWidth, int targetHeight);
  // The sprite's pixels (its texture rectangle, whole-number coordinates) scaled to the target
  // size, as a new sprite.
  static std::shared_ptr<engine::Sprite> ScaleSprite(const std::shared_ptr<engine::Sprite>& sprite, int targetWidth,
                                                     int targetHeight);

  // ---- scene objects
  // By a "/"-separated path of names from the root objects of the active scene, inactive objects
  // included: the first root named like the first segment, then level by level the first child
  // named like the next segment, without backtracking.
  static engine::SceneObject* FindSceneObject(std::string_view search);
  // Runs the before-destroy hooks, then destroys at the end of the frame (or `t` seconds later).
  static void Destroy(engine::Object* obj);
  static void Destroy(engine::Object* obj, double t);
  // Runs the before-destroy hooks, then destroys at once.
  static void DestroyImmediate(engine::Object* obj);
  static void DestroyImmediate(engine::Object* obj, bool allowDestroyingAssets);
  // Destroy on every child; returns `go`.
  static engine::SceneObject* Clear(engine::SceneObject* go);

  using BeforeDestroyHook = std::function<void(engine::Object* obj)>;
  // Hooks run in the order they were added, before every Destroy / DestroyImmediate here. The id
  // removes the hook.
  static uint64_t AddBeforeDestroyHook(BeforeDestroyHook hook);
  static void RemoveBeforeDestroyHook(uint64_t id);

  // ---- UI and tweens (ui_helpers.cpp)
  // The width in pixels of `message` in the element's font at its size and style: the advances
  // of its characters summed, without markup or wrapping. 0 for a missing element.
  [[nodiscard]] static float CalculateLengthOfText(std::string_view message, engine::ui::Text* tex);
  // True when `point` lies in the rectangle of rt's size centred on its anchored position, edges
  // included. False for a missing rectangle.
  [[nodiscard]] static bool ContainsPoint(const engine::RectTransform* rt, engine::Vector2 point);
  // A float tween from `start` to `to` over `duration` seconds (the default ease), calling
  // `setter` with the value at every update.
  static std::shared_ptr<engine::Tween> ToValue(float start, float to, double duration,
                                                std::function<void(float)> setter);
  // Walks from `trans` up through every parent; each with a content-size fitter has its layout
  // rebuilt at once.
  static void ContentSizeFitterRefresh(engine::SceneObject* trans);
  // Scrolls the raw image's UV rectangle by `speed` UV units per second towards `direction`
  // (RawImageClamp::Direction: 0 left, 1 right, 2 up, 3 down) every frame while it is active,
  // through the RawImageClamp on its object (added once). Nothing for a missing or inactive image.
  static void ClampAnimation(engine::ui::RawImage* rawImage, float speed, int direction);
  // The button at `path` under `root` (or, without a root, at FindSceneObject(path)) with a click
  // listener calling `cb`; null, and nothing added, when there is no button there.
  static engine::ui::Button* UIButtonOnClicked(engine::SceneObject* root, std::string_view path,
                                               std::function<void()> cb);

  // ---- screenshots (capture.cpp)
  // At the end of the current frame, calls `cb` with a readable texture of the screen (null,
  // logged, when it cannot be read).
  static engine::RoutineHandle CaptureScreenshotAsTexture(std::function<void(std::shared_ptr<engine::Texture2D>)> cb);

  // ---- clipboard
  static void PasteBoardWrite(std::string_view str);
  [[nodiscard]] static std::string PasteBoardRead();

  // ---- frame-stepped helpers
  // The shared routine host, made with its scene object when there is none.
  static DummyComponent* getSharedInstance();
  // On the shared host: waits for `y`, then calls `cb` when it is set.
  static engine::RoutineHandle Yield(engine::Wait y, std::function<void()> cb);
  static engine::RoutineHandle Yield(std::shared_ptr<engine::AsyncOperation> y, std::function<void()> cb);
  // On `component`: waits `sec` seconds of game time, then calls `cb` when it is set.
  static engine::RoutineHandle DelayAction(engine::Behaviour* component, double sec, std::function<void()> cb);
  static engine::RoutineHandle StartRoutine(engine::Routine routine);
  // Editor only: does nothing here.
  static void StartEditorRoutine(std::function<void()> update, std::function<void()> end);
  // Every action is handed to the main-thread dispatcher from a worker task; returns once all of
  // them are queued, then queues `allDone` after them. They all run in the dispatcher's next
  // drain, in the order the tasks queued them. Missing actions are skipped.
  static void AsyncAction(std::function<void()> allDone, std::vector<std::function<void()>> actions);

  // ---- digests: 32 lowercase hexadecimal digits; errors reach the caller
  [[nodiscard]] static std::string StringMD5(std::string_view str);
  [[nodiscard]] static std::string ByteMD5(engine::ByteSpan data);
  // Throws std::runtime_error naming the path when the file cannot be read.
  [[nodiscard]] static std::string FileMD5(const std::string& filepath);

  // ---- files
  // Copies a directory tree (files overwritten), leaving out files whose names end with one of
  // `ignoreFileExt`. Symbolic links to directories are not followed, and a target inside the
  // source is refused. False (logged) when something could not be copied.
  static bool CopyDirectory(const std::string& source, const std::string& target,
                            const std::vector<std::string>& ignoreFileExt = {});
  // On the shared host: reads the streaming assets directory followed by `fileName` through the
  // HTTP client and writes it to `des` (replacing it), then calls cb(true); cb(false) on failure.
  static engine::RoutineHandle CopyFromStreaming(const std::string& fileName, const std::string& des,
                                                 std::function<void(bool)> cb);
  // Deletes the file when it exists; failures are logged.
  static void FileDelete(const std::string& path);

  // ---- strings and logging
  // The first `maxChars` characters followed by "..." when `value` is longer, else `value`.
  [[nodiscard]] static std::string Truncate(std::string_view value, int maxChars);
  // "nil" for a missing value or object, else its text.
  [[nodiscard]] static std::string ToString(const engine::FormatArg& obj);
  [[nodiscard]] static std::string ToString(const engine::Object* obj);
  [[nodiscard]] static std::string ToStringTruncate(const engine::FormatArg& obj, int maxChars);
  // Each object's truncated text followed by a tab.
  [[nodiscard]] static std::string ToStringsTruncate(int maxChars, const std::vector<engine::FormatArg>& objs);
  // The same text logged: as an error for type 0, a warning for type 2, info otherwise.
  static void LogObjectsTruncate(int type, int maxChars, const std::vector<engine::FormatArg>& objs);
  [[nodiscard]] static std::vector<std::string> StartsWith(const std::vector<std::string>& strings,
                                                           std::string_view prefix);
  [[nodiscard]] static std::vector<std::string> EndsWith(const std::vector<std::string>& strings,
                                                         std::string_view suffix);
  // An empty `a` leaves the strings as they are.
  [[nodiscard]] static std::vector<std::string> Replace(const std::vector<std::string>& strings, std::string_view a,
                                                        std::string_view b);
  // Ascending byte order, stable.
  [[nodiscard]] static std::vector<std::string> Sort(std::vector<std::string> strings);
};

}  // namespace Vesperin
