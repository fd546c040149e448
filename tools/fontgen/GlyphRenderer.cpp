/*
 * Opens one font face with FreeType and turns character codes into fixed-height coverage cells.
 * The constructor sets the character map and size that render() relies on. render() loads into the
 * face's one glyph slot and copies the pixels out, so calls on one object must not overlap,
 * although it is const.
 */
#include "GlyphRenderer.h"

#include <stdexcept>

namespace fontgen {

namespace {

void check(FT_Error error, const std::string& what) {
  if (error) throw std::runtime_error(what + " failed (FreeType error " + std::to_string(error) + ")");
}

}  // namespace

GlyphRenderer::GlyphRenderer(const std::filesystem::path& fontFile, const RenderOptions& options)
    : options_(options) {
  check(FT_Init_FreeType(&library_), "initialising FreeType");
  FT_Error error = FT_New_Face(library_, fontFile.c_str(), 0, &face_);
  // A constructor that throws gets no destructor call, so the library is released by hand before
  // check() throws.
  if (error) {
    FT_Done_FreeType(library_);
    check(error, "opening " + fontFile.string());
  }
  try {
    check(FT_Select_Charmap(face_, FT_ENCODING_UNICODE), "selecting the Unicode character map");
    // Sizes are in 1/64 point, and a width of 0 means the same as the height. 14 points at 96 dpi
    // give about 18.7 pixels per em.
    check(FT_Set_Char_Size(face_, 0, options.points * 64, options.dpi, options.dpi),
          "setting the size");
  } catch (...) {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
    throw;
  }
}

GlyphRenderer::~GlyphRenderer() {
  // The face goes first, because FT_Done_FreeType would free it too and leave face_ dangling.
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

std::string GlyphRenderer::familyName() const { return face_->family_name ? face_->family_name : ""; }
std::string GlyphRenderer::styleName() const { return face_->style_name ? face_->style_name : ""; }

GlyphCell GlyphRenderer::render(unsigned code) const {
  // ISO 8859-1 codes are the first 256 Unicode code points.
  FT_UInt index = FT_Get_Char_Index(face_, code);
  if (index == 0) throw std::runtime_error("the face has no glyph for code " + std::to_string(code));
  check(FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO), "loading a glyph");
  check(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL), "rendering a glyph");
  const FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  // A bitmap embedded in the font can arrive as 1-bit pixels, which FT_Render_Glyph leaves alone.
  // A blank glyph has no rows and passes.
  if (bitmap.rows && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    throw std::runtime_error("glyph of code " + std::to_string(code) + " is not 8-bit coverage");

  GlyphCell cell;
  cell.code = code;
  // Rounds 1/64 pixels to the nearest pixel: 620 becomes 652 >> 6 = 10.
  cell.width = static_cast<unsigned>((slot->advance.x + 32) >> 6);
  cell.rows = options_.rows;
  cell.coverage.assign(std::size_t{cell.width} * cell.rows, 0);
  char name[64] = {};
  if (FT_HAS_GLYPH_NAMES(face_) && FT_Get_Glyph_Name(face_, index, name, sizeof name) == 0)
    cell.name = name;

  // With baselineRow 17 and bitmap_top 13 the glyph starts at row 4.
  const int top = static_cast<int>(options_.baselineRow) - slot->bitmap_top;
  for (unsigned r = 0; r < bitmap.rows; r++) {
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    const int y = top + static_cast<int>(r);
    for (unsigned c = 0; c < bitmap.width; c++) {
      // Blank pixels are skipped before the bounds tests, so an empty margin outside the cell
      // neither throws nor counts as clipped.
      if (source[c] == 0) continue;
      const int x = slot->bitmap_left + static_cast<int>(c);
      if (y < 0 || y >= static_cast<int>(cell.rows))
        throw std::runtime_error("glyph of code " + std::to_string(code) + " does not fit " +
                                 std::to_string(cell.rows) + " rows");
      if (x < 0 || x >= static_cast<int>(cell.width)) {
        cell.clippedPixels++;
        continue;
      }
      cell.coverage[static_cast<std::size_t>(y) * cell.width + static_cast<std::size_t>(x)] = source[c];
    }
  }
  return cell;
}

}  // namespace fontgen
