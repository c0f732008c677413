// PNG encoding by libpng's simplified API, into memory, then out through the one writer.
#include "host/png_file.h"

#ifndef QUASTRELL_NO_PNG
#include <png.h>
#endif

#include <cstdint>
#include <vector>

#include "host/output_file.h"

namespace host {

bool writePng(const std::string& path, const pc::RgbImage& image, std::string& reason) {
#ifdef QUASTRELL_NO_PNG  // the web build's runner: there is no libpng for wasm
  (void)path;
  (void)image;
  reason = "this build writes no PNG";
  return false;
#else
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    reason = "the image has no pixels or the wrong number of them";
    return false;
  }
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (std::uint32_t p : image.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(p >> 16));
    rgb.push_back(static_cast<std::uint8_t>(p >> 8));
    rgb.push_back(static_cast<std::uint8_t>(p));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // The first call measures, the second encodes.
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> encoded;
  bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    encoded.resize(size);
    ok = png_image_write_to_memory(&png, encoded.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  }
  if (!ok) {
    reason = png.message[0] != '\0' ? png.message : "libpng failed";
    png_image_free(&png);
    return false;
  }
  png_image_free(&png);
  std::string_view bytes(reinterpret_cast<const char*>(encoded.data()), size);
  return writeWholeFile(path, bytes, reason);
#endif
}

}  // namespace host
