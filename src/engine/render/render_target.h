#pragma once
// Where frames are drawn: SDL's software renderer over a memory surface (offscreen, needs no
// display) or over a window. Both use the same rasteriser, so a window shows exactly the
// pixels an offscreen run of the same frame produces.

#include <memory>
#include <string>

#include "engine/assets/image.h"
#include "engine/math/rect.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Window;

namespace engine::render {

class RenderTarget {
 public:
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Throws std::runtime_error when SDL cannot make it (for a window: no display).
  [[nodiscard]] static std::unique_ptr<RenderTarget> Offscreen(int width, int height);
  [[nodiscard]] static std::unique_ptr<RenderTarget> Window(const std::string& title, int width, int height);

  [[nodiscard]] SDL_Renderer* Sdl() const noexcept { return renderer_; }
  [[nodiscard]] bool IsWindow() const noexcept { return window_ != nullptr; }
  [[nodiscard]] SDL_Window* SdlWindow() const noexcept { return window_; }
  [[nodiscard]] int Width() const noexcept { return width_; }
  [[nodiscard]] int Height() const noexcept { return height_; }
  // A new size (the window was resized, or the screen size changed). Textures made for the old
  // renderer are gone afterwards when it had to be remade: Generation() changes then.
  void Resize(int width, int height);
  [[nodiscard]] uint64_t Generation() const noexcept { return generation_; }

  // Pixels of an area in screen pixels from the bottom-left (y up), clipped to the target;
  // bottom row first like every engine picture. An empty image when nothing is left.
  [[nodiscard]] Image ReadPixels(const Rect& area) const;
  // Shows the frame (windows only).
  void Present();

 private:
  RenderTarget() = default;
  void MakeSurfaceRenderer();

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // offscreen only
  SDL_Renderer* renderer_ = nullptr;
  int width_ = 0, height_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace engine::render
