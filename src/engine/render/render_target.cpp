/*
 * Creates, resizes and reads back the surface or window that SDL's software renderer draws on.
 * Both factories clamp the size, and the generation count goes up with each renderer made, so a
 * texture cache can tell that its textures died with the old one. A window keeps its renderer
 * through a resize, while an offscreen target gets a new surface and renderer. Reading back turns
 * y-up areas into SDL's top-down rows and flips the result.
 */
#include "engine/render/render_target.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine::render {
namespace {

std::runtime_error SdlError(const std::string& what) { return std::runtime_error(what + ": " + SDL_GetError()); }

// A zero or negative size becomes 1, so a target has at least one pixel per side.
int Side(int v) { return std::clamp(v, 1, 16384); }

}  // namespace

// The renderer goes first because it draws onto the surface or window freed after it.
RenderTarget::~RenderTarget() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  if (window_) SDL_DestroyWindow(window_);
}

void RenderTarget::MakeSurfaceRenderer() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  // Cleared before anything below can throw, so the destructor does not destroy the old renderer
  // twice.
  renderer_ = nullptr;
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface_) throw SdlError("offscreen surface");
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) throw SdlError("software renderer");
  ++generation_;
}

std::unique_ptr<RenderTarget> RenderTarget::Offscreen(int width, int height) {
  std::unique_ptr<RenderTarget> t(new RenderTarget());
  t->width_ = Side(width);
  t->height_ = Side(height);
  t->MakeSurfaceRenderer();
  return t;
}

std::unique_ptr<RenderTarget> RenderTarget::Window(const std::string& title, int width, int height) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw SdlError("video");
  std::unique_ptr<RenderTarget> t(new RenderTarget());
  t->width_ = Side(width);
  t->height_ = Side(height);
  t->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, t->width_, t->height_,
                                SDL_WINDOW_RESIZABLE);
  if (!t->window_) throw SdlError("window");
  t->renderer_ = SDL_CreateRenderer(t->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!t->renderer_) throw SdlError("window renderer");
  ++t->generation_;
  return t;
}

void RenderTarget::Resize(int width, int height) {
  width = Side(width);
  height = Side(height);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  if (window_) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // When the user dragged the window it already has this size, and only a size set by the
    // program is passed on.
    if (w != width || h != height) SDL_SetWindowSize(window_, width, height);
    // The software renderer draws onto the window surface, which SDL remakes on a resize.
    SDL_RenderSetViewport(renderer_, nullptr);
    return;
  }
  MakeSurfaceRenderer();
}

Image RenderTarget::ReadPixels(const Rect& area) const {
  Image image;
  // Rounding outwards keeps partly covered pixels: x from 2.3 to 4.1 reads columns 2 to 4, a width
  // of 3.
  int x0 = std::max(0, static_cast<int>(std::floor(area.XMin())));
  int y0 = std::max(0, static_cast<int>(std::floor(area.YMin())));
  int x1 = std::min(width_, static_cast<int>(std::ceil(area.XMax())));
  int y1 = std::min(height_, static_cast<int>(std::ceil(area.YMax())));
  if (x1 <= x0 || y1 <= y0) return image;
  image.width = x1 - x0;
  image.height = y1 - y0;
  const size_t row = static_cast<size_t>(image.width) * 4;
  Bytes top(row * static_cast<size_t>(image.height));
  // At height 100, an area with y from 10 to 30 starts at row 70 and ends at row 89.
  SDL_Rect r{x0, height_ - y1, image.width, image.height};  // SDL counts rows from the top
  if (SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_RGBA32, top.data(), static_cast<int>(row)) != 0) {
    return Image{};
  }
  image.pixels.resize(top.size());
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.pixels.data() + static_cast<size_t>(y) * row,
                top.data() + static_cast<size_t>(image.height - 1 - y) * row, row);
  }
  return image;
}

void RenderTarget::Present() {
  if (window_) SDL_RenderPresent(renderer_);
}

}  // namespace engine::render
