#pragma once
// Comparing pictures within a tolerance, and the diff picture written when they differ.
//
// Two pictures match when they have the same size and at most `maxBadShare` of their pixels
// differ by more than `channelTolerance` in any channel (0..255). The diff picture shows the
// expected picture dimmed to a quarter with every differing pixel in red, brighter the larger
// the difference, so where and how much it moved is visible at a glance.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/assets/image.h"

namespace test_support {

struct ImageDiff {
  bool sameSize = false;
  int badPixels = 0;
  int maxChannelDiff = 0;
  engine::Image picture;  // the diff picture
};

inline ImageDiff CompareImages(const engine::Image& expected, const engine::Image& actual, int channelTolerance) {
  ImageDiff d;
  d.sameSize = expected.width == actual.width && expected.height == actual.height &&
               expected.pixels.size() == actual.pixels.size();
  if (!d.sameSize) return d;
  d.picture = expected;
  for (size_t i = 0; i + 3 < expected.pixels.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(expected.pixels[i + c]) - int(actual.pixels[i + c])));
    d.maxChannelDiff = std::max(d.maxChannelDiff, worst);
    uint8_t* p = &d.picture.pixels[i];
    if (worst > channelTolerance) {
      ++d.badPixels;
      p[0] = static_cast<uint8_t>(std::min(255, 128 + worst));
      p[1] = p[2] = 0;
    } else {
      p[0] = static_cast<uint8_t>(p[0] / 4), p[1] = static_cast<uint8_t>(p[1] / 4), p[2] = static_cast<uint8_t>(p[2] / 4);
    }
    p[3] = 255;
  }
  return d;
}

inline bool Matches(const ImageDiff& d, const engine::Image& expected, double maxBadShare) {
  if (!d.sameSize) return false;
  const double pixels = static_cast<double>(expected.width) * expected.height;
  return d.badPixels <= maxBadShare * pixels;
}

inline bool WriteBytes(const std::filesystem::path& path, const engine::Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline engine::Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return engine::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace test_support
