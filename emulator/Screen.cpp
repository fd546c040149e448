#include "Screen.h"

#include <algorithm>
#include <cstring>

#include "PngFile.h"

namespace emu {

std::optional<uint16_t> Screen::create(int x, int y, int w, int h) {
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || int64_t(x) + w > kWidth || int64_t(y) + h > kHeight)
    return std::nullopt;
  // Handles start above 0 so that a plug-in that mixes up "no region" and a region shows it.
  for (uint16_t handle = 1; handle < kMaxRegions; ++handle) {
    if (regions_.count(handle)) continue;
    regions_[handle] = Region{x, y, w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
    order_.push_back(handle);
    return handle;
  }
  return std::nullopt;
}

bool Screen::remove(uint16_t handle) {
  if (!regions_.erase(handle)) return false;
  order_.erase(std::find(order_.begin(), order_.end(), handle));
  return true;
}

const Screen::Region* Screen::region(uint16_t handle) const {
  auto it = regions_.find(handle);
  return it == regions_.end() ? nullptr : &it->second;
}

Screen::Region* Screen::find(uint16_t rgn) {
  auto it = regions_.find(rgn);
  return it == regions_.end() ? nullptr : &it->second;
}

namespace {

// The part of a box at (x, y), w by h, that lies inside a region: its rows and columns counted
// from the box's corner. Positions and sizes come from the plug-in as 32-bit values: their sums
// are made in 64 bits, and only what lies inside is visited, as a box of no width may still be
// 2^31 rows high. Empty when first >= end.
struct Inside {
  int64_t firstRow, endRow, firstCol, endCol;
  bool empty() const { return firstRow >= endRow || firstCol >= endCol; }
};

Inside inside(const Screen::Region& r, int x, int y, int64_t w, int64_t h) {
  return {std::max<int64_t>(0, -int64_t(y)), std::min<int64_t>(h, int64_t(r.h) - y),
          std::max<int64_t>(0, -int64_t(x)), std::min<int64_t>(w, int64_t(r.w) - x)};
}

}  // namespace

bool Screen::fillBox(uint16_t rgn, int x, int y, int w, int h, uint32_t colour) {
  Region* r = find(rgn);
  if (!r) return false;
  const Inside in = inside(*r, x, y, w, h);
  if (in.empty()) return true;
  // The first row is filled pixel by pixel, the others copied from it: the window is drawn at
  // every second of a countdown, and a copy is the host's fastest loop.
  const size_t columns = size_t(in.endCol - in.firstCol);
  uint32_t* first = &r->pixels[size_t(y + in.firstRow) * r->w + size_t(x + in.firstCol)];
  std::fill_n(first, columns, colour);
  for (int64_t row = in.firstRow + 1; row < in.endRow; ++row)
    std::memcpy(&r->pixels[size_t(y + row) * r->w + size_t(x + in.firstCol)], first, columns * sizeof *first);
  return true;
}

bool Screen::draw3dBoxFill(uint16_t rgn, int x, int y, int w, int h, uint32_t c1, uint32_t c2,
                           uint32_t fill) {
  if (!find(rgn) || w <= 0 || h <= 0) return false;
  fillBox(rgn, x, y, w, h, fill);
  // The light edge runs along the top and the left, the dark one along the bottom and the right.
  fillBox(rgn, x, y, w, 1, c1);
  fillBox(rgn, x, y, 1, h, c1);
  const int64_t bottom = int64_t(y) + h - 1, right = int64_t(x) + w - 1;
  if (bottom <= INT32_MAX) fillBox(rgn, x, int(bottom), w, 1, c2);
  if (right <= INT32_MAX) fillBox(rgn, int(right), y, 1, h, c2);
  return true;
}

bool Screen::putGd(uint16_t rgn, int x, int y, const TapGd& gd) {
  Region* r = find(rgn);
  if (!r || !gd.data) return false;
  const size_t total = size_t(gd.width) * gd.height;
  if (gd.unpackedSize != total * 2) return false;
  size_t at = 0;
  const uint8_t* run = gd.data;
  for (; at < total; run += 3) {
    const size_t count = run[0];
    const uint16_t p = static_cast<uint16_t>(run[1] | (run[2] << 8));
    if (count == 0 || at + count > total) return false;
    if (!(p & 0x8000)) {
      at += count;
      continue;
    }
    auto expand = [](uint32_t v) { return (v << 3) | (v >> 2); };
    const uint32_t colour = 0xFF000000u | expand((p >> 10) & 31) << 16 | expand((p >> 5) & 31) << 8 | expand(p & 31);
    // The run a row of the graphic at a time, each clipped to the region and filled at once.
    size_t gcol = at % gd.width, grow = at / gd.width;
    for (size_t left = count; left > 0;) {
      const size_t inRow = std::min<size_t>(left, gd.width - gcol);
      const int64_t row = int64_t(y) + int64_t(grow);
      const int64_t from = std::max<int64_t>(0, int64_t(x) + int64_t(gcol));
      const int64_t to = std::min<int64_t>(r->w, int64_t(x) + int64_t(gcol + inRow));
      if (row >= 0 && row < r->h && from < to)
        std::fill_n(&r->pixels[size_t(row) * r->w + size_t(from)], size_t(to - from), colour);
      left -= inRow;
      gcol = 0;
      ++grow;
    }
    at += count;
  }
  return true;
}

std::optional<std::vector<uint32_t>> Screen::saveBox(uint16_t rgn, int x, int y, int w, int h) const {
  const Region* r = region(rgn);
  if (!r || w <= 0 || h <= 0) return std::nullopt;
  // What lies outside the region is saved as 0.
  std::vector<uint32_t> out(size_t(w) * h, 0);
  const Inside in = inside(*r, x, y, w, h);
  if (in.empty()) return out;
  for (int64_t row = in.firstRow; row < in.endRow; ++row)
    std::copy_n(&r->pixels[size_t(y + row) * r->w + size_t(x + in.firstCol)],
                in.endCol - in.firstCol, &out[size_t(row) * w + size_t(in.firstCol)]);
  return out;
}

bool Screen::restoreBox(uint16_t rgn, int x, int y, int w, int h, const uint32_t* pixels) {
  Region* r = find(rgn);
  if (!r || !pixels) return false;
  const Inside in = inside(*r, x, y, w, h);
  if (in.empty()) return true;
  // The plug-in's block need not be aligned for its pixels: it is copied as bytes.
  const auto* from = reinterpret_cast<const unsigned char*>(pixels);
  for (int64_t row = in.firstRow; row < in.endRow; ++row)
    std::memcpy(&r->pixels[size_t(y + row) * r->w + size_t(x + in.firstCol)],
                from + (size_t(row) * size_t(w) + size_t(in.firstCol)) * 4,
                size_t(in.endCol - in.firstCol) * 4);
  return true;
}

uint32_t Screen::pixel(uint16_t rgn, int x, int y) const {
  const Region* r = region(rgn);
  if (!r || x < 0 || y < 0 || x >= r->w || y >= r->h) return 0;
  return r->pixels[size_t(y) * r->w + x];
}

uint32_t Screen::picture(int x, int y) {
  // A calm evening scene: a sky from deep blue to dusk orange, and a darker ground below it.
  const int horizon = kHeight * 2 / 3;
  if (y < horizon) {
    const int t = y * 255 / horizon;
    const int r = 20 + t * 180 / 255, g = 40 + t * 90 / 255, b = 110 - t * 60 / 255;
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
  }
  const int shade = ((x / 48 + y / 48) % 2) ? 34 : 26;
  return 0xFF000000u | uint32_t(shade) << 16 | uint32_t(shade + 12) << 8 | uint32_t(shade);
}

std::vector<uint8_t> Screen::composeRgb() const {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t below = picture(x, y);
      for (uint16_t handle : order_) {
        const Region& r = regions_.at(handle);
        if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) continue;
        const uint32_t p = r.pixels[size_t(y - r.y) * r.w + (x - r.x)];
        const uint32_t a = p >> 24;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
          const uint32_t s = (p >> shift) & 0xFF, d = (below >> shift) & 0xFF;
          out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
        }
        below = out;
      }
      uint8_t* o = &rgb[(size_t(y) * kWidth + x) * 3];
      o[0] = uint8_t(below >> 16);
      o[1] = uint8_t(below >> 8);
      o[2] = uint8_t(below);
    }
  return rgb;
}

bool Screen::savePng(const std::string& path) const {
  return writePng(path, kWidth, kHeight, composeRgb());
}

}  // namespace emu
