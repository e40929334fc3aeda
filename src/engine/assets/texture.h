#pragma once
// Textures: RGBA32 pixels in memory, bottom row first (y up). A texture that was marked not
// readable keeps its pixels for drawing only: every pixel access throws TextureNotReadable, so
// code that relies on reading a texture sees the mistake at once.
// Apply() counts uploads; a renderer compares the count to know when to re-upload.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/assets/image.h"
#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/math/color.h"

namespace engine {

static_assert(sizeof(Color32) == 4);

enum class TextureFormat { RGBA32 };
// How texture coordinates outside 0..1 sample: the pattern again, or the edge pixels.
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

class TextureNotReadable : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Texture : public Object {
 public:
  [[nodiscard]] virtual int Width() const = 0;
  [[nodiscard]] virtual int Height() const = 0;
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.Texture"; }

  TextureWrapMode wrapMode = TextureWrapMode::Repeat;

  // Sides above this are refused by every texture.
  static constexpr int kMaxSide = 16384;
};

class Texture2D : public Texture {
 public:
  // Throws std::invalid_argument for sides outside 1..kMaxSide.
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32);

  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.Texture2D"; }
  [[nodiscard]] int Width() const override { return width_; }
  [[nodiscard]] int Height() const override { return height_; }
  [[nodiscard]] TextureFormat Format() const { return format_; }
  [[nodiscard]] bool IsReadable() const { return readable_; }

  // Decodes PNG or JPEG data into the texture, taking the picture's size. On data that does not
  // decode, logs an error, leaves the 8x8 placeholder and returns false. With markNonReadable
  // the pixel copy is dropped afterwards.
  bool LoadImage(ByteSpan data, bool markNonReadable = false);
  // Takes a decoded picture (std::invalid_argument when its size is off); readable afterwards.
  void SetImage(Image image);

  // Pixel access; each throws TextureNotReadable on a texture that is not readable.
  [[nodiscard]] std::vector<Color32> GetPixels32() const;
  // Needs exactly Width() * Height() pixels (std::invalid_argument otherwise).
  void SetPixels32(std::span<const Color32> pixels);
  // Coordinates are clamped to the texture.
  [[nodiscard]] Color32 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color32 pixel);
  // u, v in 0..1 (clamped), v = 0 at the bottom row; samples between pixel centres.
  [[nodiscard]] Color GetPixelBilinear(float u, float v) const;
  // Raw RGBA bytes, bottom row first.
  [[nodiscard]] const Bytes& GetRawTextureData() const;
  // The same bytes for a renderer's upload, readable or not.
  [[nodiscard]] const Bytes& PixelsForDrawing() const noexcept { return pixels_; }

  // Resizes to the placeholder pattern of the new size.
  void Reinitialize(int width, int height);

  // Marks the pixels as uploaded; makeNoLongerReadable drops the pixel copy.
  void Apply(bool makeNoLongerReadable = false);
  [[nodiscard]] uint64_t UpdateCount() const { return updates_; }

  // PNG of the current pixels (throws TextureNotReadable when not readable).
  [[nodiscard]] Bytes EncodeToPNG() const;

 private:
  void RequireReadable(const char* what) const;
  void FillPlaceholder(int width, int height);

  int width_ = 0;
  int height_ = 0;
  TextureFormat format_;
  bool readable_ = true;
  uint64_t updates_ = 0;
  Bytes pixels_;
};

// A volume texture: size and RGBA32 voxels, depth slices one after another.
class Texture3D : public Texture {
 public:
  Texture3D(int width, int height, int depth);
  [[nodiscard]] std::string_view GetTypeName() const override { return "Engine.Texture3D"; }
  [[nodiscard]] int Width() const override { return width_; }
  [[nodiscard]] int Height() const override { return height_; }
  [[nodiscard]] int Depth() const { return depth_; }
  [[nodiscard]] std::vector<Color32>& Pixels() { return pixels_; }
  [[nodiscard]] const std::vector<Color32>& Pixels() const { return pixels_; }

  static constexpr int kMaxVolumeSide = 2048;

 private:
  int width_, height_, depth_;
  std::vector<Color32> pixels_;
};

}  // namespace engine
