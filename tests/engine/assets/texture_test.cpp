/*
 * Covers picture encoding and decoding, the textures that hold the pixels, and sprites cut from
 * textures. Generated pictures go through an encoder and back through DecodeImage or a texture's
 * LoadImage, and the result is compared with the source. Failures come in two styles: bad picture
 * data or sprite arguments give a false or empty result, while bad texture sides, a pixel list of
 * the wrong length and pixel access on an unreadable texture throw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "asset_test_util.h"
#include "engine/assets/image.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"

namespace {

using namespace assets_test;
using engine::Color32;
using engine::Texture2D;

TEST(Image, PngRoundTripKeepsEveryPixelAndOrientation) {
  // Unequal sides, with red growing along x and green along y, make a swapped axis or a flipped
  // row order show up.
  const auto image = Gradient(5, 3);
  const Bytes png = engine::EncodePng(image);
  ASSERT_FALSE(png.empty());
  auto decoded = engine::DecodeImage(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 5);
  EXPECT_EQ(decoded->height, 3);
  EXPECT_EQ(decoded->pixels, image.pixels);

  // Texture rows are bottom first: pixel (0, 0) is the bottom-left one of the picture.
  Texture2D texture(1, 1);
  // Loading replaces the 1 x 1 size with the picture's own.
  ASSERT_TRUE(texture.LoadImage(png));
  EXPECT_EQ(texture.Width(), 5);
  EXPECT_EQ(texture.Height(), 3);
  // Top-right pixel: 4*40 = 160, 2*40 = 80, and alpha 255 - 4 - 2 = 249.
  EXPECT_EQ(texture.GetPixel(4, 2), (Color32{160, 80, 200, 249}));
  EXPECT_EQ(texture.EncodeToPNG(), png);
}

TEST(Image, JpegDecodesToNearColours) {
  engine::Image flat{16, 16, Bytes(16 * 16 * 4)};
  for (size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 200, flat.pixels[i + 1] = 40, flat.pixels[i + 2] = 90, flat.pixels[i + 3] = 255;
  }
  const Bytes jpeg = engine::EncodeJpeg(flat, 95);
  Texture2D texture(2, 2);
  ASSERT_TRUE(texture.LoadImage(jpeg));
  ASSERT_EQ(texture.Width(), 16);
  const Color32 p = texture.GetPixel(8, 8);
  // JPEG is lossy, so colours get a tolerance of 6. It carries no alpha, so that must come back as
  // exactly 255.
  EXPECT_NEAR(p.r, 200, 6);
  EXPECT_NEAR(p.g, 40, 6);
  EXPECT_NEAR(p.b, 90, 6);
  EXPECT_EQ(p.a, 255);
}

// Each side is 0x000186A0 = 65536 + 34304 + 160 = 100000. At four bytes per pixel that would be 40
// billion bytes, so the size has to be refused from the header, before pixels are allocated.
Bytes HugePngHeader() {
  // Signature and an IHDR chunk declaring 100000 x 100000 pixels; no image data follows.
  Bytes b = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0x00,
             0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8,    6, 0, 0, 0,  0,   0,   0,   0};
  return b;
}

TEST(Image, BadDataLeavesThePlaceholder) {
  Bytes truncated = Png(8, 8);
  truncated.resize(truncated.size() / 2);
  Bytes corrupt = Png(8, 8);
  // Starting at byte 40 leaves the 8-byte signature and the 25-byte IHDR chunk intact, so the
  // header still reads well and the damage lies behind it.
  for (size_t i = 40; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"text", engine::ToBytes("hello, not a picture")},
      {"truncated png", truncated},
      {"corrupt png", corrupt},
      {"huge declared size", HugePngHeader()},
      {"jpeg marker only", {0xFF, 0xD8, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogRecorder log;
    // Starts at 32 x 16 so that the 8 x 8 placeholder cannot be mistaken for the old size left in
    // place.
    Texture2D texture(32, 16);
    EXPECT_FALSE(texture.LoadImage(c.data));
    EXPECT_EQ(texture.Width(), 8);
    EXPECT_EQ(texture.Height(), 8);
    EXPECT_TRUE(texture.IsReadable());
    EXPECT_EQ(texture.GetPixels32().size(), 64u);
    EXPECT_TRUE(log.Has("Texture2D.LoadImage", engine::LogType::Error));
  }
  std::string error;
  EXPECT_FALSE(engine::DecodeImage(HugePngHeader(), &error));
  // The limits are the longest side, then the pixel count. Here 100 exceeds a side of 64; below,
  // 40 x 40 = 1600 exceeds 1000 pixels, while 40 x 20 = 800 fits.
  EXPECT_FALSE(engine::DecodeImage(Png(100, 2), &error, engine::ImageLimits{64, 1 << 20}));
  EXPECT_NE(error.find("over the limit"), std::string::npos) << error;
  EXPECT_FALSE(engine::DecodeImage(Png(40, 40), &error, engine::ImageLimits{64, 1000}));
  EXPECT_TRUE(engine::DecodeImage(Png(40, 20), &error, engine::ImageLimits{64, 1000}));
}

TEST(Texture, NotReadableKeepsSizeAndRefusesPixelAccess) {
  Texture2D texture(1, 1);
  // The second argument gives up pixel access after loading; the size must stay known.
  ASSERT_TRUE(texture.LoadImage(Png(4, 2), true));
  EXPECT_FALSE(texture.IsReadable());
  EXPECT_EQ(texture.Width(), 4);
  EXPECT_EQ(texture.Height(), 2);
  EXPECT_THROW((void)texture.GetPixels32(), engine::TextureNotReadable);
  EXPECT_THROW((void)texture.GetPixelBilinear(0.5f, 0.5f), engine::TextureNotReadable);
  EXPECT_THROW((void)texture.EncodeToPNG(), engine::TextureNotReadable);
  EXPECT_THROW(texture.SetPixel(0, 0, {}), engine::TextureNotReadable);

  Texture2D other(2, 2);
  // Apply with true gives up pixel access in the same way, for a texture that never loaded a
  // picture.
  other.Apply(true);
  EXPECT_FALSE(other.IsReadable());
  EXPECT_GE(other.UpdateCount(), 1u);
}

TEST(Texture, PixelsAndBilinearSampling) {
  Texture2D texture(2, 2);
  // Bottom row first, left to right: black, red, then green, yellow.
  const std::vector<Color32> pixels = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}};
  texture.SetPixels32(pixels);
  EXPECT_EQ(texture.GetPixels32(), pixels);
  // Three colours for four pixels: the count must match the texture exactly.
  EXPECT_THROW(texture.SetPixels32(std::vector<Color32>(3)), std::invalid_argument);

  // In a 2 x 2 texture the pixel centres lie at 0.25 and 0.75. At (0.5, 0.5) all four weigh a
  // quarter, so red is (0 + 1 + 0 + 1) / 4 = 0.5. Coordinates beyond the outer centres take the
  // edge pixel.
  const struct {
    float u, v, r, g;
  } samples[] = {
      {0.25f, 0.25f, 0, 0},      // bottom-left pixel centre
      {0.75f, 0.25f, 1, 0},      // bottom-right
      {0.25f, 0.75f, 0, 1},      // top-left
      {0.5f, 0.5f, 0.5f, 0.5f},  // between all four
      {0.5f, 0.25f, 0.5f, 0},    // between the bottom two
      {-3.0f, 9.0f, 0, 1},       // clamped to the top-left corner
      {0.0f, 0.0f, 0, 0},
  };
  for (const auto& s : samples) {
    const auto c = texture.GetPixelBilinear(s.u, s.v);
    EXPECT_NEAR(c.r, s.r, 1e-4) << s.u << "," << s.v;
    EXPECT_NEAR(c.g, s.g, 1e-4) << s.u << "," << s.v;
    EXPECT_NEAR(c.a, 1.0f, 1e-4);
  }
  // Coordinates that are not finite must not leak into the colour.
  EXPECT_FALSE(std::isnan(texture.GetPixelBilinear(NAN, INFINITY).r));
}

TEST(Texture, ConstructorRefusesBadSides) {
  EXPECT_THROW(Texture2D(0, 4), std::invalid_argument);
  EXPECT_THROW(Texture2D(4, -1), std::invalid_argument);
  EXPECT_THROW(Texture2D(engine::Texture::kMaxSide + 1, 1), std::invalid_argument);
  Texture2D t(3, 5);
  EXPECT_EQ(t.GetPixels32().size(), 15u);
  EXPECT_THROW(engine::Texture3D(0, 1, 1), std::invalid_argument);
  engine::Texture3D volume(2, 3, 4);
  EXPECT_EQ(volume.Pixels().size(), 24u);
}

TEST(Sprite, CreateChecksTheRectangle) {
  auto texture = std::make_shared<Texture2D>(64, 32);
  auto sprite = engine::Sprite::Create(texture, {16, 0, 32, 32}, {0.25f, 1.0f}, 50);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetTexture(), texture);
  // The pivot is a fraction of the rectangle: 0.25 * 32 = 8 and 1 * 32 = 32 pixels. The bounds are
  // 32 / 50 = 0.64 units a side.
  EXPECT_EQ(sprite->PivotPixels(), (engine::Vector2{8, 32}));
  EXPECT_EQ(sprite->Bounds(), (engine::Vector2{0.64f, 0.64f}));
  EXPECT_EQ(engine::Sprite::Create(texture, {0, 0, 64, 32}, {0.5f, 0.5f})->PixelsPerUnit(), 100.0f);

  LogRecorder log;
  // In turn: 40 + 32 = 72 runs past the width of 64, no width, a start left of the texture, and a
  // NaN width, which plain comparisons can let through.
  const engine::Rect bad[] = {{40, 0, 32, 32}, {0, 0, 0, 10}, {-1, 0, 4, 4}, {0, 0, NAN, 4}};
  for (const auto& r : bad) EXPECT_FALSE(engine::Sprite::Create(texture, r, {0.5f, 0.5f})) << r.x << " " << r.width;
  EXPECT_FALSE(engine::Sprite::Create(texture, {0, 0, 4, 4}, {0.5f, 0.5f}, 0));
  EXPECT_FALSE(engine::Sprite::Create(nullptr, {0, 0, 4, 4}, {0.5f, 0.5f}));
  EXPECT_TRUE(log.Has("Sprite.Create", engine::LogType::Error));

  // The shared pointer still keeps the object alive, yet the sprite must report no texture once it
  // is marked destroyed.
  texture->MarkDestroyed();
  EXPECT_EQ(sprite->GetTexture(), nullptr);
}

}  // namespace
