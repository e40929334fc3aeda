#pragma once
// Application facts and notifications. The app (command line, platform glue) sets the facts;
// everything else reads them. Directory paths are reported with a trailing "/" (or empty when
// unset), so callers can append file names directly.
//
// Notifications are raised on the main thread: a Raise* call made there delivers at once (focus
// and pause also reach every behaviour); one made on another thread is queued and delivered at
// the start of the next frame. Quit() only requests: the loop ends after the current frame.
// Facts are guarded by a mutex and may be read from any thread.

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class Application {
 public:
  using ListenerId = uint64_t;

  [[nodiscard]] static std::string PersistentDataPath();
  static void SetPersistentDataPath(std::string path);
  [[nodiscard]] static std::string TemporaryCachePath();
  static void SetTemporaryCachePath(std::string path);
  [[nodiscard]] static std::string StreamingAssetsPath();
  static void SetStreamingAssetsPath(std::string path);
  [[nodiscard]] static std::string DataPath();
  static void SetDataPath(std::string path);

  [[nodiscard]] static std::string Version();
  static void SetVersion(std::string version);
  [[nodiscard]] static std::string Identifier();
  static void SetIdentifier(std::string identifier);
  // The engine's spelling of the platform ("Android" unless set).
  [[nodiscard]] static std::string PlatformName();
  static void SetPlatformName(std::string name);
  [[nodiscard]] static std::string DeviceUniqueIdentifier();
  static void SetDeviceUniqueIdentifier(std::string id);
  // Play mode: true unless set otherwise.
  [[nodiscard]] static bool IsPlaying();
  static void SetIsPlaying(bool playing);
  // A development run (`vesperin run --dev`): scripts come from the game's loose sources and the
  // built-in packs are not installed. False unless set.
  [[nodiscard]] static bool IsDevelopmentRun();
  static void SetDevelopmentRun(bool development);
  // Frames per second the loop aims at; -1 (the default) does not wait.
  [[nodiscard]] static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);
  // The last deep link the application was opened with.
  [[nodiscard]] static std::string AbsoluteURL();

  static void Quit();
  // Requests the end of the loop with the process exit code the command line should return.
  static void Quit(int exitCode);
  [[nodiscard]] static int ExitCode();
  [[nodiscard]] static bool IsQuitRequested();
  static void ClearQuitRequest();

  static ListenerId SubscribeLowMemory(std::function<void()> listener);
  static ListenerId SubscribeFocus(std::function<void(bool hasFocus)> listener);
  static ListenerId SubscribePause(std::function<void(bool paused)> listener);
  static ListenerId SubscribeQuit(std::function<void()> listener);
  static ListenerId SubscribeDeepLink(std::function<void(const std::string& url)> listener);
  static void Unsubscribe(ListenerId id);

  static void RaiseLowMemory();
  static void RaiseFocus(bool hasFocus);
  static void RaisePause(bool paused);
  static void RaiseDeepLink(std::string url);
  // Main thread, called by the loop: the quit notification's listeners.
  static void RaiseQuit();
  // Main thread, called by the loop: delivers notifications raised on other threads.
  static void DeliverPending();

  // Restores every fact to its default and drops all listeners and queued notifications.
  static void ResetToDefaults();
};

}  // namespace engine
