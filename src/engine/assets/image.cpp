/*
 * Converts between PNG or JPEG bytes and Image, using stb_image and stb_image_write compiled
 * privately into this source. Decoding checks the signature, then the declared size, and only then
 * unpacks the pixels. FlipRows bridges the row order in both directions: on the decoded pixels in
 * place, and on a copy before encoding.
 */
#include "engine/assets/image.h"

#include <cstring>
#include <limits>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Applies inside stb_image as well, so passing a larger ImageLimits::maxDimension does not admit
// larger pictures.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace engine {
namespace {

// Swaps rows in from both ends through one spare row. With 3 rows the loop runs once, swapping 0
// and 2, and the middle row stays. The buffer must hold width * height * 4 bytes.
void FlipRows(uint8_t* pixels, int width, int height) {
  const size_t stride = static_cast<size_t>(width) * 4;
  Bytes row(stride);
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = pixels + stride * static_cast<size_t>(y);
    uint8_t* b = pixels + stride * static_cast<size_t>(height - 1 - y);
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
}

// The encoders depend on this, since they read as many bytes as the size implies: a 2x2 image
// needs exactly 16. Widening before multiplying keeps the product from overflowing int.
bool Consistent(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

// Encoders write top row first.
Bytes TopDown(const Image& image) {
  // Works on a copy because the caller's image must keep its order.
  Bytes rows = image.pixels;
  FlipRows(rows.data(), image.width, image.height);
  return rows;
}

// The writer may deliver its output in several pieces, so each is added at the end. The context is
// the Bytes that the encoder passed in.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

// Checks the leading bytes alone, so true does not mean that the picture decodes. Sizes are
// compared first, which keeps short or empty data from being read past its end.
bool LooksLikeImage(ByteSpan data) noexcept {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= sizeof kPng && std::memcmp(data.data(), kPng, sizeof kPng) == 0) return true;
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::optional<Image> DecodeImage(ByteSpan data, std::string* error, const ImageLimits& limits) {
  auto fail = [&](std::string why) -> std::optional<Image> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (data.empty()) return fail("no image data");
  // stb_image takes the length as an int, so a larger size could not be passed on intact.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("image data too large");
  if (!LooksLikeImage(data)) return fail("not a PNG or JPEG image");
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  const int length = static_cast<int>(data.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) {
    return fail(std::string("unreadable image header: ") + stbi_failure_reason());
  }
  // Both limits count. With the defaults, 8192x8192 is 67,108,864 pixels, exactly the limit, and
  // passes; 16384x16384 fits the dimension limit but has four times too many pixels. The product
  // is taken in 64 bits so that it cannot overflow.
  if (w <= 0 || h <= 0 || w > limits.maxDimension || h > limits.maxDimension ||
      int64_t{w} * int64_t{h} > limits.maxPixels) {
    return fail("image size " + std::to_string(w) + "x" + std::to_string(h) + " is over the limit");
  }
  // The final 4 asks for RGBA whatever the file stores. channels reports the file's own count, so
  // the buffer size below uses 4 instead.
  stbi_uc* decoded = stbi_load_from_memory(bytes, length, &w, &h, &channels, 4);
  if (!decoded) return fail(std::string("undecodable image: ") + stbi_failure_reason());
  Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(decoded);
  FlipRows(image.pixels.data(), w, h);
  return image;
}

Bytes EncodePng(const Image& image) {
  Bytes out;
  if (!Consistent(image)) return out;
  const Bytes rows = TopDown(image);
  // A failed write may already have appended some output, so it is cleared and the caller sees an
  // empty result.
  if (!stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, 4, rows.data(), image.width * 4)) {
    out.clear();
  }
  return out;
}

Bytes EncodeJpeg(const Image& image, int quality) {
  Bytes out;
  if (!Consistent(image)) return out;
  const Bytes rows = TopDown(image);
  // JPEG has no alpha, so transparency is lost and the picture decodes as fully opaque.
  if (!stbi_write_jpg_to_func(AppendBytes, &out, image.width, image.height, 4, rows.data(), quality)) out.clear();
  return out;
}

}  // namespace engine
