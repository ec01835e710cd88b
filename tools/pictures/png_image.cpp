// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/png_image.h"

#if defined(TAVP6_HAVE_PNG)
#include <png.h>
#endif

#include <cstring>

namespace tavp6tool {

#if defined(TAVP6_HAVE_PNG)

// Encodes 8-bit pixels as a PNG in memory through libpng's simplified interface, or fails with a
// message in a build without libpng. pngAvailable tells which of the two was built, so that a
// caller can refuse PNG output before it has a picture.
bool pngAvailable() {
    return true;
}

bool encodePng(const uint8_t *pixels, int32_t width, int32_t height, int channels,
               std::vector<uint8_t> &png, std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const png_int_32 rowBytes = png_int_32(width) * channels;
    png_alloc_size_t size = 0;
    // With no buffer this call only puts the bytes needed into size; the second call fills a
    // buffer of that size and sets size to the bytes really written.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, rowBytes, nullptr) != 0) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels, rowBytes, nullptr) != 0) {
            png.resize(size);
            return true;
        }
    }
    error = std::string("PNG encoding failed: ") + image.message;
    png_image_free(&image);
    return false;
}

#else

bool pngAvailable() {
    return false;
}

bool encodePng(const uint8_t *, int32_t, int32_t, int, std::vector<uint8_t> &, std::string &error) {
    error = "this build of tavp6dec cannot write PNG (libpng was not found)";
    return false;
}

#endif

} // namespace tavp6tool
