#include "PngFile.h"

#include <fstream>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
// The files go through the standard library's streams, never through the system library that the
// emulator plays for the plug-in: a screenshot is taken inside the plug-in's display sync.
#define STBI_WRITE_NO_STDIO
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace emu {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const auto write = [](void* context, void* data, int size) {
    static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size);
  };
  // Rows stored unfiltered: the encoder's choice of a filter for each row took more than twice as
  // long as the rest of the encoding, for files at most a tenth smaller.
  stbi_write_force_png_filter = 0;
  const bool encoded =
      stbi_write_png_to_func(write, &out, width, height, 3, rgb.data(), width * 3) != 0;
  out.close();
  return encoded && out;
}

std::optional<RgbImage> readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int w, h, n;
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &w, &h, &n, 3);
  if (!data) return std::nullopt;
  RgbImage image{w, h, std::vector<uint8_t>(data, data + size_t(w) * h * 3)};
  stbi_image_free(data);
  return image;
}

}  // namespace emu
