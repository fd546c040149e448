// Writes rendered glyph cells as the plug-in's constant font table and coverage bitmap.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "GlyphRenderer.h"

namespace fontgen {

struct FontSourceInfo {
  std::string fontFile;    // as named in the file head
  std::string faceName;    // family and style
  RenderOptions options;
  // Arial_14 gives Arial_14_Bitmap, Arial_14_BitmapSize, Arial_14_FontData and Arial_14_Ink
  std::string symbolStem;
};

class FontSourceWriter {
 public:
  explicit FontSourceWriter(FontSourceInfo info) : info_(std::move(info)) {}
  void write(std::ostream& out, const std::vector<GlyphCell>& cells) const;

 private:
  void writeHead(std::ostream& out) const;
  void writeTable(std::ostream& out, const std::vector<GlyphCell>& cells) const;
  void writeInk(std::ostream& out, const std::vector<GlyphCell>& cells) const;
  static void writeGlyph(std::ostream& out, const GlyphCell& cell, std::size_t index);

  FontSourceInfo info_;
};

}  // namespace fontgen
