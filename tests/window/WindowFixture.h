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

  // The text rows of a line whose top row is y, row after row.
  std::vector<dword> band(word region, int y) {
    std::vector<dword> out;
    for (int row = y; row < y + kTextRows; ++row)
      for (int col = 0; col < kWidth; ++col) out.push_back(rx.screen.pixel(region, col, row));
    return out;
  }

  // Where a text of the window lies: its field from x to right, its top row, and its ink.
  struct Field {
    dword x, right;
    int y;
    dword ink;
  };
  static Field messageLine(int y) { return {0, kWidth, y, kMessageInk}; }
  static constexpr Field kTitle = {0, kWidth, 5, kTitleInk};
  static constexpr Field kButton = {130, 230, 120, kButtonInk};

  // The same rows when only this text is drawn in its field, over the window's boxes and button.
  std::vector<dword> reference(const char* text, const Field& field) {
    const word region = static_cast<word>(TAP_Osd_Create(0, 0, kWidth, kHeight, 0, 2));
    TAP_Osd_Draw3dBoxFill(region, 0, 0, kWidth, 36, kEdge, kEdge, kTitleFill);
    TAP_Osd_Draw3dBoxFill(region, 0, 34, kWidth, 121, kEdge, kEdge, kBodyFill);
    TAP_Osd_PutGd(region, 130, 120, &VAR(_selectGd), 0);
    CALL(FM_PutString)(region, field.x, field.y, field.right, text, field.ink, 0,
                       &VAR(Arial_14_FontData), FM_TRUNC_END, FM_ALIGN_CENTER);
    std::vector<dword> out = band(region, field.y);
    TAP_Osd_Delete(region);
    return out;
  }

  // Whether the window's field shows exactly this text.
  ::testing::AssertionResult reads(const Field& field, const char* text) {
    const std::vector<dword> shown = band(window(), field.y), expected = reference(text, field);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != expected[i];
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the text at y " << field.y << " is not \"" << text << "\": " << differing
           << " pixels differ";
  }
  ::testing::AssertionResult lineReads(int y, const char* text) {
    return reads(messageLine(y), text);
  }
};

}  // namespace window
