#pragma once
// An on-screen console: the log's messages, newest first and coloured by type, in a draggable
// window of the immediate-mode GUI pass, with Clear and Close buttons and Collapse and One toggles.
// It opens and closes with a key, a "Show Log" button or `show`.
//
// The GUI is laid out in reference coordinates (screenWidth x screenHeight, the screen when the
// component was made) and scaled to the real screen. Rows() is the list the window draws, so what
// the console shows can be read without a renderer; WidgetRect tells where a control was drawn,
// in screen pixels with y up, so input can be aimed at it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/input.h"

namespace engine {
class Texture2D;
}

class ScreenLog : public engine::Behaviour {
 public:
  enum class ButtonPosition : int32_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
  struct Log {
    std::string message;
    std::string stackTrace;
    engine::LogType type = engine::LogType::Log;
  };
  // A text with its tooltip.
  struct Label {
    std::string text;
    std::string tooltip;
  };
  struct Row {
    std::string text;
    engine::Color color;
  };

  int32_t FontSize = 20;
  int32_t MaxLog = 300;
  bool EnableKeyToggle = false;
  std::vector<engine::Rect> ButtonRect;
  ButtonPosition buttonPosition = ButtonPosition::TopLeft;
  engine::KeyCode toggleKey = engine::KeyCode::BackQuote;
  std::vector<Log> logs;  // newest first
  engine::Vector2 scrollPosition;
  bool show = false;
  bool collapse = false;
  bool oneLineLog = true;
  bool ShowOnGUIButton = false;
  static std::map<engine::LogType, engine::Color> logTypeColors;
  static constexpr int32_t margin = 20;
  engine::Rect windowRect;
  engine::Rect titleBarRect{0, 0, 10000, 20};
  Label clearLabel{"Clear", "Clear the contents of the console."};
  Label collapseLabel{"Collapse", "Hide repeated messages."};
  Label oneLineLabel{"One", "Show One Line Log."};
  Label closeLabel{"Close", "Close console."};
  int32_t screenWidth;
  int32_t screenHeight;
  // Solid-colour textures, one per colour (packed RGBA).
  std::map<uint32_t, std::shared_ptr<engine::Texture2D>> texs;

  ScreenLog();

  // Scales the GUI by the current screen's size over (screenWidth, screenHeight), without offset.
  void AutoResize(int32_t screenWidth, int32_t screenHeight);
  void HandleLog(const std::string& message, const std::string& stackTrace, engine::LogType type);

  // The rows the list shows, top to bottom, after collapse and the one-line rule.
  [[nodiscard]] std::vector<Row> Rows() const;
  // Where the control with this label was last drawn ("Clear", "Close", "Collapse", "One",
  // "Show Log", "Console" for the window), in screen pixels, y up; an empty rectangle if it was not.
  [[nodiscard]] engine::Rect WidgetRect(const std::string& label) const;
  // The GUI's current scale and offset (the frame's, or AutoResize's).
  [[nodiscard]] engine::Vector4 GuiMatrix() const { return gui_; }

  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnGui() override;

 private:
  void Remember(const std::string& label);
  void Remember(const std::string& label, float x0, float y0, float x1, float y1);
  [[nodiscard]] std::shared_ptr<engine::Texture2D> SolidTexture(engine::Color c);

  uint64_t subscription_ = 0;
  uint64_t drawLayer_ = 0;  // the renderer's GUI layer drawing this console
  engine::Vector4 gui_{1, 1, 0, 0};  // scale x, scale y, offset x, offset y
  engine::Rect placed_;              // the window rectangle last given to the GUI
  float scrollPlaced_ = -1;
  std::map<std::string, engine::Rect> widgets_;
};
