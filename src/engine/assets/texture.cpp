/*
 * Holds texture pixels in memory and controls who may read or change them. Pictures come in
 * through LoadImage or SetImage, and single or bulk pixel edits go straight into the same buffer.
 * The readable flag guards the pixel accessors, while the update count tells a renderer that there
 * is something new to upload. Pixel edits leave that count alone, so a series of edits has to end
 * with Apply. Sizes are checked before the buffer is allocated or replaced, which keeps width,
 * height and buffer length in step.
 */
#include "engine/assets/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/assets/image.h"
#include "engine/core/log.h"

namespace engine {
namespace {

// Both ends are allowed; the limit is a parameter because volumes have a smaller one than flat
// textures.
void CheckSide(int side, int max, const char* what) {
  if (side < 1 || side > max) {
    throw std::invalid_argument(std::string("texture ") + what + " " + std::to_string(side) + " is outside 1.." +
                                std::to_string(max));
  }
}

}  // namespace

Texture2D::Texture2D(int width, int height, TextureFormat format) : format_(format) {
  CheckSide(width, kMaxSide, "width");
  CheckSide(height, kMaxSide, "height");
  FillPlaceholder(width, height);
}

// Magenta and black squares of 4 pixels: impossible to mistake for real content.
void Texture2D::FillPlaceholder(int width, int height) {
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      // Pixel (5, 0) gives 1 + 0, odd, so black; pixel (5, 4) gives 1 + 1, even, so magenta.
      const bool on = ((x / 4) + (y / 4)) % 2 == 0;
      p[0] = on ? 255 : 0;
      p[1] = 0;
      p[2] = on ? 255 : 0;
      p[3] = 255;
    }
  }
}

bool Texture2D::LoadImage(ByteSpan data, bool markNonReadable) {
  std::string error;
  // The decoder gets this class's side limit together with its own default pixel limit, so an
  // oversized picture should fail here as a decode error rather than throw in SetImage.
  auto image = DecodeImage(data, &error, ImageLimits{kMaxSide, ImageLimits{}.maxPixels});
  if (!image) {
    Log::Error("Texture2D.LoadImage: " + error + " (" + std::to_string(data.size()) + " bytes)");
    // The previous picture is lost on failure. The count goes up so that a renderer picks up the
    // placeholder, and a texture released earlier becomes readable again.
    FillPlaceholder(8, 8);
    readable_ = true;
    ++updates_;
    return false;
  }
  SetImage(std::move(*image));
  // Has to follow SetImage, which turns reading back on. The update count rises twice on this
  // path, which is harmless as a renderer only compares it for change.
  if (markNonReadable) Apply(true);
  return true;
}

void Texture2D::SetImage(Image image) {
  // All checks come before the first assignment, so a refused picture leaves the texture as it
  // was.
  CheckSide(image.width, kMaxSide, "width");
  CheckSide(image.height, kMaxSide, "height");
  if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    throw std::invalid_argument("Texture2D.SetImage: pixel data does not match the size");
  }
  width_ = image.width;
  height_ = image.height;
  pixels_ = std::move(image.pixels);
  readable_ = true;
  ++updates_;
}

void Texture2D::RequireReadable(const char* what) const {
  if (!readable_) {
    throw TextureNotReadable("Texture2D." + std::string(what) + ": texture '" + GetName() +
                             "' is not readable (its pixels were released)");
  }
}

std::vector<Color32> Texture2D::GetPixels32() const {
  RequireReadable("GetPixels32");
  std::vector<Color32> out(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  // A plain byte copy works because Color32 is exactly 4 bytes and the buffer holds 4 bytes per
  // pixel.
  std::memcpy(out.data(), pixels_.data(), pixels_.size());
  return out;
}

void Texture2D::SetPixels32(std::span<const Color32> pixels) {
  RequireReadable("SetPixels32");
  const size_t expected = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (pixels.size() != expected) {
    throw std::invalid_argument("Texture2D.SetPixels32: " + std::to_string(pixels.size()) + " pixels given, " +
                                std::to_string(expected) + " needed");
  }
  // The length check above makes both sides the same number of bytes. No update is counted until
  // Apply.
  std::memcpy(pixels_.data(), pixels.data(), pixels_.size());
}

Color32 Texture2D::GetPixel(int x, int y) const {
  RequireReadable("GetPixel");
  // Valid as both sides are at least 1. GetPixel(-3, 0) reads pixel (0, 0); GetPixelBilinear
  // relies on this at the edges.
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel(int x, int y, Color32 pixel) {
  RequireReadable("SetPixel");
  // Unlike reads, writes outside the texture are dropped, so edge pixels are not overwritten by
  // mistake.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
  p[0] = pixel.r;
  p[1] = pixel.g;
  p[2] = pixel.b;
  p[3] = pixel.a;
}

Color Texture2D::GetPixelBilinear(float u, float v) const {
  RequireReadable("GetPixelBilinear");
  // NaN would pass through the clamp and make the conversion to int undefined. Infinities also
  // become 0, not the nearest edge.
  if (!std::isfinite(u)) u = 0;
  if (!std::isfinite(v)) v = 0;
  // Pixel centres sit at (i + 0.5) / size.
  const float fx = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(width_) - 0.5f;
  const float fy = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(height_) - 0.5f;
  // floor, not truncation, because the position can be -0.5. With width 4, u = 0.5 gives 1.5:
  // columns 1 and 2 in equal parts. With u = 0 it gives column -1 and weight 0.5, and GetPixel
  // clamps both columns to 0, so the result is the edge pixel.
  const int x0 = static_cast<int>(std::floor(fx));
  const int y0 = static_cast<int>(std::floor(fy));
  const float tx = fx - static_cast<float>(x0);
  const float ty = fy - static_cast<float>(y0);
  const Color32 c00 = GetPixel(x0, y0), c10 = GetPixel(x0 + 1, y0);
  const Color32 c01 = GetPixel(x0, y0 + 1), c11 = GetPixel(x0 + 1, y0 + 1);
  // Blends along x in the lower and the upper row, then between the rows along y; the division
  // brings bytes into 0..1.
  auto mix = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const float bottom = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * tx;
    const float top = static_cast<float>(c) + (static_cast<float>(d) - static_cast<float>(c)) * tx;
    return (bottom + (top - bottom) * ty) / 255.0f;
  };
  return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
          mix(c00.a, c10.a, c01.a, c11.a)};
}

// Readability is checked at the call only; the returned reference shows later changes to the
// pixels.
const Bytes& Texture2D::GetRawTextureData() const {
  RequireReadable("GetRawTextureData");
  return pixels_;
}

void Texture2D::Reinitialize(int width, int height) {
  CheckSide(width, kMaxSide, "width");
  CheckSide(height, kMaxSide, "height");
  FillPlaceholder(width, height);
  readable_ = true;
}

void Texture2D::Apply(bool makeNoLongerReadable) {
  ++updates_;
  // The pixels stay for the renderer (where a device would keep its own copy); only scripts
  // and code lose access to them.
  if (makeNoLongerReadable) readable_ = false;
}

Bytes Texture2D::EncodeToPNG() const {
  RequireReadable("EncodeToPNG");
  Image image{width_, height_, pixels_};
  return EncodePng(image);
}

Texture3D::Texture3D(int width, int height, int depth) : width_(width), height_(height), depth_(depth) {
  CheckSide(width, kMaxVolumeSide, "width");
  CheckSide(height, kMaxVolumeSide, "height");
  CheckSide(depth, kMaxVolumeSide, "depth");
  // Counted in 64 bits: three sides of 2048 make 8589934592 voxels, more than an int holds.
  const int64_t count = int64_t{width} * height * depth;
  if (count > ImageLimits{}.maxPixels) throw std::invalid_argument("Texture3D: volume too large");
  pixels_.resize(static_cast<size_t>(count));
}

}  // namespace engine
