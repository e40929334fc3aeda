#pragma once
// Small builders for the asset tests: pictures and ZIP archives made with libzip. Temporary
// folders and the log recorder are the shared ones of tests/support.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/assets/image.h"
#include "engine/core/bytes.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

namespace assets_test {

using engine::Bytes;

// A w x h picture whose pixel (x, y) (y up) is {x*40, y*40, 200, 255 - x - y}.
inline engine::Image Gradient(int w, int h) {
  engine::Image image{w, h, Bytes(static_cast<size_t>(w * h * 4))};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image.pixels[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<uint8_t>(x * 40);
      p[1] = static_cast<uint8_t>(y * 40);
      p[2] = 200;
      p[3] = static_cast<uint8_t>(255 - x - y);
    }
  }
  return image;
}

inline Bytes Png(int w, int h) { return engine::EncodePng(Gradient(w, h)); }

struct Entry {
  std::string name;
  Bytes data;
  bool store = false;  // no compression
};

inline Entry Text(std::string name, std::string_view text, bool store = false) {
  return {std::move(name), engine::ToBytes(text), store};
}

// Builds an archive in memory with libzip, entries in the order given.
inline Bytes Zip(const std::vector<Entry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_keep(buffer);
  for (const auto& e : entries) {
    zip_source_t* data = zip_source_buffer_create(e.data.empty() ? "" : reinterpret_cast<const char*>(e.data.data()),
                                                  e.data.size(), 0, &error);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) zip_source_free(data);
    if (e.store && index >= 0) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  zip_close(zip);
  Bytes out;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  out.resize(static_cast<size_t>(size));
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

using test_support::LogRecorder;
using test_support::TempDir;

}  // namespace assets_test
