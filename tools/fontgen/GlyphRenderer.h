// Renders characters of one TrueType face into fixed-height coverage cells.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fontgen {

// One character's glyph: advance pixels wide, rows high, one coverage byte per pixel, row by row.
struct GlyphCell {
  unsigned code = 0;
  unsigned width = 0;
  unsigned rows = 0;
  std::string name;  // the face's own glyph name, empty when it has none
  std::vector<std::uint8_t> coverage;
  unsigned clippedPixels = 0;  // inked pixels that fell outside the cell
};

struct RenderOptions {
  unsigned points = 14;
  unsigned dpi = 96;
  unsigned rows = 22;
  unsigned baselineRow = 17;  // the first row below the baseline
};

class GlyphRenderer {
 public:
  GlyphRenderer(const std::filesystem::path& fontFile, const RenderOptions& options);
  ~GlyphRenderer();
  GlyphRenderer(const GlyphRenderer&) = delete;
  GlyphRenderer& operator=(const GlyphRenderer&) = delete;

  std::string familyName() const;
  std::string styleName() const;
  // Throws when the face has no glyph for the code or the glyph does not fit the rows.
  GlyphCell render(unsigned code) const;

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  RenderOptions options_;
};

}  // namespace fontgen
