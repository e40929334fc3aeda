#pragma once
// Decoded pictures: RGBA8 pixels, rows stored bottom row first (y up, as textures and the UI use
// them). Decoding reads the declared size first and refuses pictures above the limits, so a tiny
// file that claims to be huge never reaches an allocation.

#include <optional>
#include <string>

#include "engine/core/bytes.h"

namespace engine {

struct Image {
  int width = 0;
  int height = 0;
  Bytes pixels;  // width * height * 4 bytes, bottom row first
};

struct ImageLimits {
  int maxDimension = 16384;
  int64_t maxPixels = int64_t{64} * 1024 * 1024;
};

// PNG or JPEG into RGBA8. Empty with `error` set when the data is not a picture we read or is
// larger than the limits.
[[nodiscard]] std::optional<Image> DecodeImage(ByteSpan data, std::string* error = nullptr,
                                               const ImageLimits& limits = {});
// True when the data starts like a PNG or JPEG file.
[[nodiscard]] bool LooksLikeImage(ByteSpan data) noexcept;

// Empty on an inconsistent image (size and pixel count disagree).
[[nodiscard]] Bytes EncodePng(const Image& image);
// Quality 1..100.
[[nodiscard]] Bytes EncodeJpeg(const Image& image, int quality = 90);

}  // namespace engine
