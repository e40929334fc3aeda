#pragma once
// The clipboard the engine's widgets copy to and paste from. Headless it is a text kept in the
// process; a window installs the system's clipboard for as long as it is open. Main thread only.

#include <functional>
#include <string>
#include <string_view>

namespace engine {

class Clipboard {
 public:
  using Reader = std::function<std::string()>;
  using Writer = std::function<void(std::string_view)>;

  [[nodiscard]] static std::string GetText();
  static void SetText(std::string_view text);

  // Puts a system clipboard in place of the in-process text; empty functions take it back out
  // (the in-process text then holds the last text written).
  static void Install(Reader reader, Writer writer);
  [[nodiscard]] static bool IsSystem();
};

}  // namespace engine
