// The on-screen display: 720 x 576 ARGB, with regions drawn over the picture behind them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/tap.h"

namespace emu {

class Screen {
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 576;
  static constexpr int kMaxRegions = 32;

  struct Region {
    int x, y, w, h;
    std::vector<uint32_t> pixels;  // w x h, ARGB, 0 (transparent) when created
  };

  // The handle of the new region, or nullopt when none is free or it lies off the screen.
  std::optional<uint16_t> create(int x, int y, int w, int h);
  bool remove(uint16_t handle);
  const Region* region(uint16_t handle) const;
  size_t regions() const { return regions_.size(); }

  bool fillBox(uint16_t rgn, int x, int y, int w, int h, uint32_t colour);
  bool draw3dBoxFill(uint16_t rgn, int x, int y, int w, int h, uint32_t c1, uint32_t c2,
                     uint32_t fill);
  bool putGd(uint16_t rgn, int x, int y, const TapGd& gd);
  // w x h pixels of the rectangle row by row; pixels outside the region read as 0.
  std::optional<std::vector<uint32_t>> saveBox(uint16_t rgn, int x, int y, int w, int h) const;
  bool restoreBox(uint16_t rgn, int x, int y, int w, int h, const uint32_t* pixels);

  uint32_t pixel(uint16_t rgn, int x, int y) const;

  // What a viewer sees: the regions blended over the picture behind them, as opaque RGB.
  std::vector<uint8_t> composeRgb() const;
  bool savePng(const std::string& path) const;

 private:
  std::map<uint16_t, Region> regions_;
  std::vector<uint16_t> order_;
  Region* find(uint16_t rgn);
  static uint32_t picture(int x, int y);
};

}  // namespace emu
