#pragma once
// The desktop clipboard. When a window system is there (WAYLAND_DISPLAY or DISPLAY set) and one
// of its clipboard tools is on PATH (wl-copy / wl-paste, xclip, xsel), the text goes through that
// tool: the program is started directly with a fixed argument list (never through a shell), the
// text is written to its standard input or read from its standard output, and a tool that does
// not answer within a few seconds is killed. Without a usable tool, or when the tool fails, a
// text kept in the process serves as the clipboard; every write also updates that text.

#include <string>
#include <string_view>

namespace Vesperin {

class Clipboard {
 public:
  static void Write(std::string_view text);
  [[nodiscard]] static std::string Read();

  // The program that Write or Read would run now ("" when the in-process text is used).
  [[nodiscard]] static std::string ToolForWrite();
  [[nodiscard]] static std::string ToolForRead();
};

}  // namespace Vesperin
