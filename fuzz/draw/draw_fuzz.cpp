// Text drawing with arbitrary texts, positions, bounds, modes, alignments, colours and factors
// into a region of arbitrary size. Every block that the firmware saves is handed out between
// guard bytes, and every block written back must have its guards intact and the size it was
// saved with; outside the field the region keeps every pixel, which is the region's guard.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "emulator/FirmwareImage.h"
#include "FuzzReceiver.h"
#include "lib/fm/fm.h"

namespace {

constexpr size_t kGuard = 64;
constexpr byte kGuardByte = 0xE7;
// No glyph of the font is taller than this, so a text never reaches further below y.
constexpr dword kTextRows = 23;

struct SavedBlock {
  byte* base;
  dword w, h;
};
std::map<const void*, SavedBlock>& saved() {
  static std::map<const void*, SavedBlock> blocks;
  return blocks;
}

bool guardsIntact(const SavedBlock& b) {
  const size_t bytes = size_t(b.w) * b.h * 4;
  for (size_t i = 0; i < kGuard; ++i)
    if (b.base[i] != kGuardByte || b.base[kGuard + bytes + i] != kGuardByte) return false;
  return true;
}

byte* (*firmwareSaveBox)(word, dword, dword, dword, dword);
void (*firmwareRestoreBox)(word, dword, dword, dword, dword, const void*);
int (*firmwareMemFree)(const void*);

byte* guardedSaveBox(word rgn, dword x, dword y, dword w, dword h) {
  byte* pixels = firmwareSaveBox(rgn, x, y, w, h);
  if (!pixels) return nullptr;
  const size_t bytes = size_t(w) * h * 4;
  byte* base = static_cast<byte*>(std::malloc(bytes + 2 * kGuard));
  std::memset(base, kGuardByte, bytes + 2 * kGuard);
  std::memcpy(base + kGuard, pixels, bytes);
  firmwareMemFree(pixels);
  saved()[base + kGuard] = {base, w, h};
  return base + kGuard;
}

void guardedRestoreBox(word rgn, dword x, dword y, dword w, dword h, const void* block) {
  auto it = saved().find(block);
  fuzz::check(it != saved().end(), "a block written back was never saved");
  fuzz::check(guardsIntact(it->second), "the guard bytes around a saved block were overwritten");
  fuzz::check(it->second.w == w && it->second.h == h, "a block was written back with another size");
  firmwareRestoreBox(rgn, x, y, w, h, block);
}

int guardedMemFree(const void* block) {
  auto it = saved().find(block);
  if (it == saved().end()) return firmwareMemFree(block);
  fuzz::check(guardsIntact(it->second), "the guard bytes around a saved block were overwritten");
  std::free(it->second.base);
  saved().erase(it);
  return 1;
}

void installGuards() {
  firmwareSaveBox = TAP_Osd_SaveBox;
  firmwareRestoreBox = TAP_Osd_RestoreBox;
  firmwareMemFree = TAP_MemFree;
  TAP_Osd_SaveBox = guardedSaveBox;
  TAP_Osd_RestoreBox = guardedRestoreBox;
  TAP_MemFree = guardedMemFree;
}

// Positions near 0, near the region's edges and anywhere in 32 bits.
dword position(FuzzedDataProvider& in, dword edge) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<dword>(0, 64);
    case 1: return edge + in.ConsumeIntegralInRange<dword>(0, 8) - 4;
    case 2: return in.ConsumeIntegralInRange<dword>(0, edge + 16);
    default: return in.ConsumeIntegral<dword>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emu::Receiver& rx = fuzz::receiver("draw");
  static const bool guards = (installGuards(), true);
  (void)guards;
  fuzz::resetLibrary(rx);

  FuzzedDataProvider in(data, size);
  const int w = in.ConsumeIntegralInRange(1, emu::Screen::kWidth);
  // Taller than any text by a few rows: the checks run over the whole region, so more would only
  // slow the search down.
  const int h = in.ConsumeIntegralInRange(1, 32);
  const dword x = position(in, w), right = position(in, w), y = position(in, h);
  const dword fg = in.ConsumeIntegral<dword>(), bg = in.ConsumeIntegral<dword>();
  const byte truncation = in.ConsumeIntegralInRange<byte>(0, 3);
  const byte align = in.ConsumeIntegralInRange<byte>(0, 3);
  const float factor = in.ConsumeBool() ? 1.0f : in.ConsumeFloatingPoint<float>();
  const bool unknownWidth = in.ConsumeIntegralInRange(0, 15) == 0;
  const bool saveFails = in.ConsumeIntegralInRange(0, 15) == 0;
  const int fontChoice = in.ConsumeIntegralInRange(0, 31);
  const fuzz::ExactText text(in.ConsumeRemainingBytesAsString());

  const int rgn = TAP_Osd_Create(0, 0, dword(w), dword(h), 0, 0);
  fuzz::check(rgn != 0xFFFF, "no region");
  if (unknownWidth) emu::regionInfo(word(rgn)).width = 0;
  // A pattern that no drawing produces by chance, so that any change outside the field shows.
  std::vector<uint32_t> before(size_t(w) * h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) before[size_t(row) * w + col] = 0x01000000u | uint32_t(row * 7919 + col * 104729);
  rx.screen.restoreBox(word(rgn), 0, 0, w, h, before.data());
  rx.saveBoxFailures = saveFails ? 1 : 0;

  FontData noBitmap = Arial_14_FontData;
  noBitmap.bitmap = nullptr;
  const FontData* font = fontChoice == 0 ? nullptr : fontChoice == 1 ? &noBitmap : &Arial_14_FontData;
  FM_PutStringAA(word(rgn), x, y, right, text.get(), fg, bg, font, truncation, align, factor);

  // The field runs from x to the right bound, clipped to the region's last column when its width
  // is known; nothing is drawn left of x, right of the bound or below the text's rows.
  dword bound = right;
  if (!unknownWidth && bound >= dword(w)) bound = dword(w) - 1;
  const std::vector<uint32_t>& after = rx.screen.region(word(rgn))->pixels;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      // Differences, as positions near the top of 32 bits reach the firmware as negative ones.
      const bool inField = dword(col) - x < bound - x && dword(row) - y < kTextRows;
      if (!inField && after[size_t(row) * w + col] != before[size_t(row) * w + col])
        fuzz::fail("a pixel outside the field changed");
    }
  fuzz::check(saved().empty(), "a saved block was not released");

  TAP_Osd_Delete(word(rgn));
  fuzz::checkCleanAndReset(rx);
  return 0;
}
