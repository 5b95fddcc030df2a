#pragma once

// A text shaped and broken into lines, private to the library. Breaks are
// chosen from one shaping of each paragraph (linear in its length, however
// long its words) and checked against each line shaped alone. The shaping
// is the font's (LineShaper), so this unit knows no shaping library.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sapling::text::detail {

// 26.6 fixed point, as FreeType rounds it.
constexpr long Floor26(long v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
constexpr long Ceil26(long v) { return Floor26(v + 63); }

struct ShapedGlyph {
  std::uint32_t id;
  long x;  // 26.6, from the line's start
  long y;
};

struct Line {
  std::size_t first;  // in the glyph list
  std::size_t count;
  long penEnd;  // 26.6
  long shift;   // whole pixels: ink left of the start moves the line right
  long width;   // whole pixels
};

// What the breaking asks of a font.
class LineShaper {
 public:
  LineShaper() = default;
  LineShaper(const LineShaper&) = delete;
  LineShaper& operator=(const LineShaper&) = delete;
  virtual ~LineShaper() = default;

  // Shapes text[from, to) and appends its glyphs; returns the pen's end (26.6).
  virtual long ShapeRange(std::string_view text, std::size_t from, std::size_t to,
                          std::vector<ShapedGlyph>& glyphs) = 0;
  // Shapes text[from, to) once and sums its advances by byte into
  // `advances` (to - from + 1 of them): advances[k] is the advance of
  // everything before byte from + k (26.6), so a range's width is a
  // difference, whatever the script's direction.
  virtual void SumAdvances(std::string_view text, std::size_t from, std::size_t to,
                           std::vector<long>& advances) = 0;
};

// A layout's glyphs and lines, kept with their capacity from one text to
// the next.
struct ShapedLines {
  std::vector<ShapedGlyph> Glyphs;
  std::vector<Line> Lines;
  std::vector<long> Advances;  // a paragraph's, while it is broken
};

// Shapes `text` into out.Glyphs, one line per '\n'-separated paragraph,
// each broken further at spaces where wider than `wrap` whole pixels (a
// word wider than that breaks between its characters, one at least a
// line; a break eats the spaces at it). `wrap` 0 or less: no wrapping.
void BreakLines(LineShaper& shaper, std::string_view text, double wrap, ShapedLines& out);

}  // namespace sapling::text::detail
