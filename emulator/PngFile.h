// PNG files of RGB pictures: written for screenshots, read back for comparisons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
std::optional<RgbImage> readPng(const std::string& path);

}  // namespace emu
