// The notice window as the tests see it: shown through the plug-in's own routine, read back as the
// region's pixels.
#pragma once

#include <vector>

#include "harness/Harness.h"
#include "harness/TraceQueries.h"
#include "data/data.h"
#include "lib/fm/fm.h"
#include "plugin/vesperon.h"

namespace window {

constexpr int kWidth = 360, kHeight = 155;
constexpr dword kEdge = 0xFF464646, kTitleFill = 0xFF202020, kBodyFill = 0xFF282828;
constexpr dword kTitleInk = 0xFFE89211, kMessageInk = 0xFFC0C0C0, kButtonInk = 0xFF242424;
constexpr int kTextRows = 22;

class WindowTest : public harness::PluginTest {
 protected:
  void show(int kind, int language = 0, int seconds = 30) {
    rx.language = language;
    VAR(countdown) = seconds;
    CALL(DisplayDialogWindow)(kind);
  }
  void hide() { CALL(HideDialogWindow)(); }

  word window() { return VAR(dialogregion); }
  dword at(int x, int y) { return rx.screen.pixel(window(), x, y); }

  // Where a text of the window lies: its field from x to right, its top row, and its ink.
  struct Field {
    dword x, right;
    int y;
    dword ink;
  };
  static Field messageLine(int y) { return {0, kWidth, y, kMessageInk}; }
  static constexpr Field kTitle = {0, kWidth, 5, kTitleInk};
  static constexpr Field kButton = {130, 230, 120, kButtonInk};

  // The region's pixels, row after row.
  std::vector<dword> pixels(word region) {
    std::vector<dword> out;
    for (int row = 0; row < kHeight; ++row)
      for (int col = 0; col < kWidth; ++col) out.push_back(rx.screen.pixel(region, col, row));
    return out;
  }

  // The pixels of a region of the window's size with its boxes and button, and the text when one
  // is given; empty when the firmware has no region to spare.
  std::vector<dword> reference(const char* text, const Field& field) {
    const int handle = SERVICE(TAP_Osd_Create)(0, 0, kWidth, kHeight, 0, 2);
    if (handle == 0xFFFF) return {};
    const word region = static_cast<word>(handle);
    SERVICE(TAP_Osd_Draw3dBoxFill)(region, 0, 0, kWidth, 36, kEdge, kEdge, kTitleFill);
    SERVICE(TAP_Osd_Draw3dBoxFill)(region, 0, 34, kWidth, 121, kEdge, kEdge, kBodyFill);
    SERVICE(TAP_Osd_PutGd)(region, 130, 120, &VAR(_selectGd), 0);
    if (text)
      CALL(FM_PutString)(region, field.x, field.y, field.right, text, field.ink, 0,
                         &VAR(Arial_14_FontData), FM_TRUNC_END, FM_ALIGN_CENTER);
    std::vector<dword> out = pixels(region);
    SERVICE(TAP_Osd_Delete)(region);
    return out;
  }

  // Whether `region` shows exactly this text in the field, whatever the lines around it draw:
  // the pixels the text inks when drawn alone must match; every other pixel of its rows must be
  // the bare window, or belong to a stroke that comes in from outside its rows (a descender of
  // the line above, the top of the line below). Ink that starts and ends in its rows is not the
  // neighbours'.
  ::testing::AssertionResult reads(word region, const Field& field, const char* text) {
    const std::vector<dword> shown = pixels(region), bare = reference(nullptr, field),
                             alone = reference(text, field);
    if (bare.empty() || alone.empty())
      return ::testing::AssertionFailure() << "no region to spare for the reference drawing";

    const auto inRows = [&](size_t p) {
      const int row = static_cast<int>(p / kWidth);
      return row >= field.y && row < field.y + kTextRows;
    };
    const auto owned = [&](size_t p) { return alone[p] != bare[p]; };
    const auto foreign = [&](size_t p) { return shown[p] != bare[p] && !owned(p); };
    // The foreign ink that reaches outside the rows, found from outside inwards.
    std::vector<bool> fromOutside(shown.size(), false);
    std::vector<size_t> queue;
    for (size_t p = 0; p < shown.size(); ++p)
      if (!inRows(p) && foreign(p)) {
        fromOutside[p] = true;
        queue.push_back(p);
      }
    while (!queue.empty()) {
      const size_t p = queue.back();
      queue.pop_back();
      const int row = static_cast<int>(p / kWidth), col = static_cast<int>(p % kWidth);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int r = row + dy, c = col + dx;
          if (r < 0 || r >= kHeight || c < 0 || c >= kWidth) continue;
          const size_t q = static_cast<size_t>(r) * kWidth + c;
          if (!fromOutside[q] && foreign(q)) {
            fromOutside[q] = true;
            queue.push_back(q);
          }
        }
    }

    size_t differing = 0;
    for (size_t p = 0; p < shown.size(); ++p)
      if (inRows(p) && shown[p] != alone[p] && (owned(p) || !fromOutside[p])) ++differing;
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the text at y " << field.y << " is not \"" << text << "\": " << differing
           << " pixels differ";
  }
  ::testing::AssertionResult reads(const Field& field, const char* text) {
    return reads(window(), field, text);
  }
  ::testing::AssertionResult lineReads(int y, const char* text) {
    return reads(messageLine(y), text);
  }
};

}  // namespace window
