// An image's pixels as a cairo surface, for the writers that let cairo place or encode it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qdw::host {

// rgba holds width * height pixels, 4 bytes each, not premultiplied. Null when cairo cannot
// make the surface.
inline cairo_surface_t* ImageSurface(int width, int height, const std::vector<std::uint8_t>& rgba) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const std::uint8_t* s = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
      const unsigned a = s[3];
      const std::uint32_t v = (a << 24) | ((s[0] * a / 255) << 16) | ((s[1] * a / 255) << 8) | (s[2] * a / 255);
      std::memcpy(data + row * stride + col * 4, &v, 4);
    }
  cairo_surface_mark_dirty(image);
  return image;
}

}  // namespace qdw::host
