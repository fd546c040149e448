// fontgen FONTFILE OUTPUT: renders the drawable ISO 8859-1 characters of a TrueType face into the
// plug-in's built-in font source (OUTPUT "-" is standard output).
#include <fstream>
#include <iostream>
#include <sstream>

#include "FontSourceWriter.h"
#include "GlyphRenderer.h"

namespace {

// 0x20-0x7E and 0xA0-0xFF, in glyph-index order.
std::vector<unsigned> drawableCodes() {
  // 95 codes and then 96 make 191. The cells are rendered and handed to the writer in this order.
  std::vector<unsigned> codes;
  for (unsigned c = 0x20; c <= 0x7E; c++) codes.push_back(c);
  for (unsigned c = 0xA0; c <= 0xFF; c++) codes.push_back(c);
  return codes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fontgen FONTFILE OUTPUT\n";
    return 2;
  }
  try {
    const std::filesystem::path fontFile = argv[1];
    const fontgen::RenderOptions options;
    const fontgen::GlyphRenderer renderer(fontFile, options);

    std::vector<fontgen::GlyphCell> cells;
    std::ostringstream clipped;
    // A code that cannot be rendered throws and ends the run, while pixels clipped at the sides
    // are just collected for one warning.
    for (unsigned code : drawableCodes()) {
      cells.push_back(renderer.render(code));
      if (cells.back().clippedPixels)
        clipped << " 0x" << std::hex << std::uppercase << code << std::dec << " ("
                << cells.back().clippedPixels << ")";
    }
    if (!clipped.str().empty())
      std::cerr << "fontgen: inked pixels clipped at the cell's sides:" << clipped.str() << "\n";

    const fontgen::FontSourceWriter writer({fontFile.filename().string(),
                                            renderer.familyName() + " " + renderer.styleName(),
                                            options, "Arial_14"});

    // The whole source is built in memory before the output is opened, so a failure up to here
    // leaves an existing output file untouched.
    std::ostringstream source;
    writer.write(source, cells);
    if (std::string(argv[2]) == "-") {
      std::cout << source.str();
      return std::cout ? 0 : 1;
    }
    // Binary mode keeps line ends as written on every platform.
    std::ofstream out(argv[2], std::ios::binary);
    out << source.str();
    // Closing flushes the buffer, so a write that fails this late still shows in the test below.
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "fontgen: " << e.what() << "\n";
    return 1;
  }
}
