// Fonts over FreeType (loading, rasterising) and HarfBuzz (shaping): the
// only unit that calls them.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/read_file.hpp"
#include "sapling/core/log.hpp"
#include "sapling/text/font.hpp"
#include "text/font_check.hpp"
#include "text/glyph_atlas.hpp"

namespace sapling::text {

namespace {

constexpr std::uint64_t kMaxFontBytes = std::uint64_t{64} << 20U;
constexpr int kMaxRasterPx = 256;
// Atlas pages a font keeps at most (8 MiB each when full): two texts that
// each fill one never take turns clearing a shared one.
constexpr std::size_t kMaxPages = 4;
// A text too large for one page is rasterised smaller, an eighth at each
// try, down to a quarter of its size but not below this.
constexpr int kMinShrunkPx = 8;
// Texts that had to be rasterised smaller, remembered so that laying one
// out again goes straight to its size and says nothing more.
constexpr std::size_t kShrunkMemo = 8;

// 26.6 fixed point, as FreeType rounds it.
constexpr long Floor26(long v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
constexpr long Ceil26(long v) { return Floor26(v + 63); }

struct ShapedGlyph {
  std::uint32_t id;
  long x;  // 26.6, from the line's start
  long y;
};

// How a layout went on an atlas page.
enum class Fit : std::uint8_t { All, Partly, NoRoom };

struct Shrunk {
  std::uint64_t text = 0;  // the text's hash
  int wanted = 0;          // the size it was laid out at
  bool pixel = false;
  int px = 0;  // the size it was rasterised at; 0: no entry
};

struct Line {
  std::size_t first;  // in the glyph list
  std::size_t count;
  long penEnd;  // 26.6
  long shift;   // whole pixels: ink left of the start moves the line right
  long width;   // whole pixels
};

}  // namespace

struct Font::Impl {
  std::string bytes;  // FreeType reads the face from here for its whole life
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hbFont = nullptr;
  hb_buffer_t* buffer = nullptr;
  int sizePx = 0;
  bool mono = false;
  // Pages made as needed; one at the start. None is ever dropped before
  // the font, so a layout's atlas pointer stays valid.
  std::array<std::unique_ptr<detail::GlyphAtlas>, kMaxPages> pages;
  std::size_t pageCount = 0;
  mutable std::uint64_t uses = 0;  // the clock pages' LastUse is read against
  std::array<Shrunk, kShrunkMemo> shrunk{};
  std::size_t shrunkNext = 0;
  FontStats stats;
  // Scratch for one layout, capacity kept.
  std::vector<ShapedGlyph> glyphs;
  std::vector<Line> lines;
  std::vector<long> advances;  // a paragraph's advances summed by byte (26.6)
  std::size_t missed = 0;      // glyphs the last placing had no room for
  TextLayout measured;

  Impl() {
    pages[0] = std::make_unique<detail::GlyphAtlas>(false);
    pageCount = 1;
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (buffer != nullptr) {
      hb_buffer_destroy(buffer);
    }
    if (hbFont != nullptr) {
      hb_font_destroy(hbFont);
    }
    if (face != nullptr) {
      FT_Done_Face(face);
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }

  [[nodiscard]] FT_Int32 loadFlags() const noexcept {
    return FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  }

  bool setSize(int px, bool wantMono) {
    if (px == sizePx && wantMono == mono) {
      return true;
    }
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(px) * 64, 0, 0) != 0) {
      sizePx = 0;
      return false;
    }
    sizePx = px;
    mono = wantMono;
    hb_ft_font_set_load_flags(hbFont, loadFlags());
    hb_ft_font_changed(hbFont);
    return true;
  }

  // Ascent, line height and line skip at the current size, whole pixels.
  void metrics(long& ascent, long& height, long& lineskip) const {
    const FT_Fixed scale = face->size->metrics.y_scale;
    ascent = Ceil26(FT_MulFix(face->ascender, scale));
    height = Ceil26(FT_MulFix(face->ascender - face->descender, scale));
    lineskip = Ceil26(FT_MulFix(face->height, scale));
  }

  // Shapes text[from, to) and appends its glyphs; returns the pen's end (26.6).
  long shape(std::string_view text, std::size_t from, std::size_t to) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                       static_cast<unsigned>(from), static_cast<int>(to - from));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* const info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* const pos = hb_buffer_get_glyph_positions(buffer, &n);
    long x = 0;
    long y = 0;
    for (unsigned i = 0; i < n; ++i) {
      glyphs.push_back({info[i].codepoint, x + pos[i].x_offset, y + pos[i].y_offset});
      x += pos[i].x_advance;
      y += pos[i].y_advance;
    }
    return x;
  }

  // Shapes text[from, to) once and sums its advances by byte: advances[k]
  // is the advance of everything before byte from + k, so a range's width
  // is a difference, whatever the script's direction.
  void sumAdvances(std::string_view text, std::size_t from, std::size_t to) {
    advances.assign(to - from + 1, 0);
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                       static_cast<unsigned>(from), static_cast<int>(to - from));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* const info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* const pos = hb_buffer_get_glyph_positions(buffer, &n);
    for (unsigned i = 0; i < n; ++i) {
      const std::size_t at = std::min<std::size_t>(info[i].cluster - from, to - from - 1);
      advances[at + 1] += pos[i].x_advance;
    }
    for (std::size_t k = 1; k < advances.size(); ++k) {
      advances[k] += advances[k - 1];
    }
  }

  // The page a layout's quads point at, or null when they point at none.
  [[nodiscard]] detail::GlyphAtlas* pageOf(const rendering::PixelImage* image) const noexcept {
    for (std::size_t k = 0; k < pageCount; ++k) {
      if (&pages[k]->Image() == image) {
        return pages[k].get();
      }
    }
    return nullptr;
  }

  [[nodiscard]] static std::uint64_t glyphKey(std::uint32_t id, int px) noexcept {
    return (std::uint64_t{id} << 16U) | static_cast<std::uint64_t>(px);
  }

  // The glyph's place in `into`, rasterised on first use; null when it
  // cannot be had, and `noRoom` set when that is for want of room there.
  const detail::AtlasGlyph* glyph(detail::GlyphAtlas& into, std::uint32_t id, bool& noRoom) {
    noRoom = false;
    const std::uint64_t key = glyphKey(id, sizePx);
    if (const detail::AtlasGlyph* found = into.Find(key)) {
      return found;
    }
    if (FT_Load_Glyph(face, id, loadFlags()) != 0 ||
        FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
      return nullptr;
    }
    ++stats.GlyphsRasterised;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const auto w = static_cast<std::int32_t>(bitmap.width);
    const auto h = static_cast<std::int32_t>(bitmap.rows);
    detail::AtlasGlyph* const placed = into.Add(key, w, h);
    if (placed == nullptr) {
      noRoom = into.Takes(w, h);  // an image no page takes is drawn as nothing
      return nullptr;
    }
    placed->Left = face->glyph->bitmap_left;
    placed->Top = face->glyph->bitmap_top;
    if (w > 0 && h > 0) {
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        into.Write(*placed, bitmap.buffer, bitmap.pitch);
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // One bit a pixel, widened a row at a time.
        static thread_local std::vector<std::uint8_t> row;
        row.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (std::int32_t r = 0; r < h; ++r) {
          const unsigned char* const bits =
              bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
          for (std::int32_t c = 0; c < w; ++c) {
            row[static_cast<std::size_t>(r) * w + c] =
                (bits[c / 8] & (0x80U >> (static_cast<unsigned>(c) % 8))) != 0 ? 255 : 0;
          }
        }
        into.Write(*placed, row.data(), w);
      }
    }
    return placed;
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}
Font::~Font() = default;

namespace {

// The raster size and the scale from it to output pixels.
bool RasterSize(const TextOptions& options, double pixelScale, int& px, double& factor) {
  const double shown = options.Size * (options.PixelFont ? 1.0 : pixelScale);
  if (!std::isfinite(shown) || !(shown >= 0.5) || !std::isfinite(pixelScale) || !(pixelScale > 0)) {
    return false;
  }
  px = static_cast<int>(std::min(std::lround(shown), static_cast<long>(kMaxRasterPx)));
  factor = options.Size * pixelScale / px;
  return std::isfinite(factor) && factor > 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::size_t NextCodePoint(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) {
    ++at;
  }
  return at;
}

}  // namespace

namespace {

// What placing a layout's glyphs needs besides its glyphs and lines.
struct Placing {
  const TextOptions* options;
  double wrap;     // raster pixels; 0: none
  double factor;   // raster pixels to output pixels
  double spacing;  // times the line skip
  long ascent;
  long lineHeight;
  long lineskip;
};

// Shapes text into f.glyphs, broken into f.lines at `wrap` raster pixels.
void BreakLines(Font::Impl& f, std::string_view text, double wrap) {
  f.glyphs.clear();
  f.lines.clear();
  f.advances.reserve(256);
  // Shapes one line and records it.
  const auto addLine = [&](std::size_t from, std::size_t to) {
    const std::size_t first = f.glyphs.size();
    const long end = f.shape(text, from, to);
    f.lines.push_back({first, f.glyphs.size() - first, end, 0, 0});
  };
  // The line's width in whole pixels with nothing appended.
  const auto widthOf = [&](std::size_t from, std::size_t to) {
    const std::size_t mark = f.glyphs.size();
    const long end = f.shape(text, from, to);
    f.glyphs.resize(mark);
    return static_cast<double>(Ceil26(end));
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) {
      stop = text.size();
    }
    if (wrap <= 0) {
      addLine(start, stop);
    } else {
      // Breaks are chosen from one shaping of the paragraph (linear in its
      // length, however long its words), then checked against the line as
      // shaped alone.
      if (stop > start) {
        f.sumAdvances(text, start, stop);
      }
      const auto guess = [&](std::size_t from, std::size_t to) {
        return static_cast<double>(Ceil26(f.advances[to - start] - f.advances[from - start]));
      };
      std::size_t lineStart = start;
      while (true) {
        // The longest run of whole words from lineStart that fits.
        std::size_t best = lineStart;
        std::size_t scan = lineStart;
        while (scan < stop) {
          std::size_t wordEnd = scan;
          while (wordEnd < stop && IsSpace(text[wordEnd])) {
            ++wordEnd;
          }
          // A word is read only as far as the line reaches: advances add
          // up, so once past the width the rest of the word cannot fit,
          // and a word of any length costs a line's worth per line.
          bool over = false;
          while (wordEnd < stop && !IsSpace(text[wordEnd]) && !over) {
            ++wordEnd;
            over = guess(lineStart, wordEnd) > wrap;
          }
          if (over || guess(lineStart, wordEnd) > wrap) {
            break;
          }
          best = wordEnd;
          scan = wordEnd;
        }
        // Shaped alone a line may come out a little wider (kerning across
        // the break is gone): then a word fewer.
        while (best > lineStart && widthOf(lineStart, best) > wrap) {
          std::size_t back = best;
          while (back > lineStart && !IsSpace(text[back - 1])) {
            --back;
          }
          while (back > lineStart && IsSpace(text[back - 1])) {
            --back;
          }
          if (back == lineStart) {
            break;  // its one word: broken between its letters below
          }
          best = back;
        }
        if (best > lineStart && widthOf(lineStart, best) > wrap) {
          best = lineStart;
        }
        if (best == lineStart && lineStart < stop) {
          // Not even one word fits: as many characters as do, one at least.
          std::size_t cut = NextCodePoint(text, lineStart);
          while (cut < stop && !IsSpace(text[cut])) {
            const std::size_t next = NextCodePoint(text, cut);
            if (guess(lineStart, next) > wrap) {
              break;
            }
            cut = next;
          }
          const std::size_t first = NextCodePoint(text, lineStart);
          while (cut > first && widthOf(lineStart, cut) > wrap) {
            do {
              --cut;
            } while (cut > first && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U);
          }
          best = cut;
        }
        addLine(lineStart, best);
        lineStart = best;
        while (lineStart < stop && IsSpace(text[lineStart])) {
          ++lineStart;  // a break eats the spaces at it
        }
        if (lineStart >= stop) {
          break;
        }
      }
    }
    start = stop + 1;
  }
}

// Places the shaped lines' glyphs on `page` as quads in `out`, rasterising
// those it lacks. NoRoom as soon as one finds no room, unless `partly`: then
// such glyphs are left out (counted in f.missed) and the rest drawn.
Fit PlaceOn(Font::Impl& f, detail::GlyphAtlas& page, const Placing& p, TextLayout& out,
            bool partly) {
  out.Quads.clear();
  f.missed = 0;
  // Widths first: alignment needs the box.
  long box = 0;
  for (Line& line : f.lines) {
    long left = 0;
    long right = Floor26(line.penEnd);
    for (std::size_t i = line.first; i < line.first + line.count; ++i) {
      bool noRoom = false;
      const detail::AtlasGlyph* const g = f.glyph(page, f.glyphs[i].id, noRoom);
      if (noRoom) {
        if (!partly) {
          return Fit::NoRoom;
        }
        ++f.missed;
      }
      if (g != nullptr && g->W > 0) {
        const long x = Floor26(f.glyphs[i].x) + g->Left;
        left = std::min(left, x);
        right = std::max(right, x + g->W);
      }
    }
    line.shift = -left;
    line.width = right - left;
    box = std::max(box, line.width);
  }
  const double boxW = p.wrap > 0 ? p.wrap : static_cast<double>(box);
  const double step = static_cast<double>(p.lineskip) * p.spacing;
  // Ink above the first line's top or below the last line's bottom widens
  // the box, and ink above moves everything down, so the box holds it all.
  double top = 0;
  double bottom =
      static_cast<double>(p.lineHeight) + static_cast<double>(f.lines.size() - 1) * step;
  for (std::size_t k = 0; k < f.lines.size(); ++k) {
    const Line& line = f.lines[k];
    const double room = std::max(0.0, boxW - static_cast<double>(line.width));
    const double ox = p.options->Align == TextAlign::Center  ? std::floor(room / 2)
                      : p.options->Align == TextAlign::Right ? std::floor(room)
                                                             : 0.0;
    const double oy = std::floor(static_cast<double>(k) * step);
    for (std::size_t i = line.first; i < line.first + line.count; ++i) {
      const detail::AtlasGlyph* const g = page.Find(Font::Impl::glyphKey(f.glyphs[i].id, f.sizePx));
      if (g == nullptr || g->W == 0) {
        continue;
      }
      const double x = ox + static_cast<double>(line.shift + Floor26(f.glyphs[i].x) + g->Left);
      const double y = oy + static_cast<double>(Floor26(p.ascent * 64 - f.glyphs[i].y) - g->Top);
      top = std::min(top, y);
      bottom = std::max(bottom, y + g->H);
      out.Quads.push_back({{static_cast<double>(g->X), static_cast<double>(g->Y),
                            static_cast<double>(g->W), static_cast<double>(g->H)},
                           {x, y, static_cast<double>(g->W), static_cast<double>(g->H)}});
    }
  }
  // Quads hold raster pixels until here.
  for (rendering::TexturedQuad& q : out.Quads) {
    core::Rect2D& d = q.Dest;
    d = {d.X * p.factor, (d.Y - top) * p.factor, d.W * p.factor, d.H * p.factor};
  }
  out.Size = {boxW * p.factor, (bottom - top) * p.factor};
  return f.missed > 0 ? Fit::Partly : Fit::All;
}

// Whether `page` holds every glyph of the shaped lines at the current size.
bool HoldsAll(const Font::Impl& f, const detail::GlyphAtlas& page) {
  return std::all_of(f.glyphs.begin(), f.glyphs.end(), [&](const ShapedGlyph& g) {
    return page.Find(Font::Impl::glyphKey(g.id, f.sizePx)) != nullptr;
  });
}

// Places the layout on a page: one that holds its glyphs already, else the
// one it was on or the one its kind used last, else a fresh page (an empty
// one, a new one, or the one used longest ago, reset). `fresh` is that
// fresh page, kept for a try at a smaller size; `partly` is the last try.
Fit FitOnPages(Font::Impl& f, const Placing& p, TextLayout& out, detail::GlyphAtlas*& fresh,
               bool partly) {
  const auto done = [&](detail::GlyphAtlas& page, Fit fit) {
    page.LastUse = ++f.uses;
    out.Atlas = &page.Image();
    out.AtlasEpoch = page.Epoch();
    return fit;
  };
  // A page with glyphs of this layout's kind (smooth or pixel) on it.
  const auto ofItsKind = [&](const detail::GlyphAtlas* page) {
    return page != nullptr && page->Image().Nearest == f.mono && !page->IsEmpty();
  };
  if (fresh == nullptr) {
    detail::GlyphAtlas* hint = f.pageOf(out.Atlas);
    if (!ofItsKind(hint)) {
      hint = nullptr;
    }
    detail::GlyphAtlas* recent = nullptr;
    for (std::size_t k = 0; k < f.pageCount; ++k) {
      detail::GlyphAtlas* const page = f.pages[k].get();
      if (page != hint && ofItsKind(page) &&
          (recent == nullptr || page->LastUse > recent->LastUse)) {
        recent = page;
      }
    }
    if (hint != nullptr && HoldsAll(f, *hint)) {
      return done(*hint, PlaceOn(f, *hint, p, out, false));
    }
    for (std::size_t k = 0; k < f.pageCount; ++k) {
      detail::GlyphAtlas* const page = f.pages[k].get();
      if (page != hint && ofItsKind(page) && HoldsAll(f, *page)) {
        return done(*page, PlaceOn(f, *page, p, out, false));
      }
    }
    for (detail::GlyphAtlas* const page : {hint, recent}) {
      if (page != nullptr && PlaceOn(f, *page, p, out, false) == Fit::All) {
        return done(*page, Fit::All);
      }
    }
    for (std::size_t k = 0; k < f.pageCount && fresh == nullptr; ++k) {
      if (f.pages[k]->IsEmpty()) {
        fresh = f.pages[k].get();
      }
    }
    if (fresh == nullptr && f.pageCount < kMaxPages) {
      f.pages[f.pageCount] = std::make_unique<detail::GlyphAtlas>(f.mono);
      fresh = f.pages[f.pageCount++].get();
    }
    if (fresh == nullptr) {
      fresh = f.pages[0].get();
      for (std::size_t k = 1; k < f.pageCount; ++k) {
        if (f.pages[k]->LastUse < fresh->LastUse) {
          fresh = f.pages[k].get();
        }
      }
    }
  }
  if (!fresh->IsEmpty()) {
    ++f.stats.AtlasResets;
  }
  if (!fresh->IsEmpty() || fresh->Image().Nearest != f.mono) {
    fresh->Reset(f.mono);
  }
  const Fit fit = PlaceOn(f, *fresh, p, out, partly);
  return fit == Fit::NoRoom ? fit : done(*fresh, fit);
}

std::uint64_t TextKey(std::string_view text) {
  return std::hash<std::string_view>{}(text) ^ (static_cast<std::uint64_t>(text.size()) << 40U);
}

}  // namespace

void Font::Layout(std::string_view text, const TextOptions& options, double pixelScale,
                  TextLayout& out) {
  Impl& f = *impl;
  out.Quads.clear();
  out.Size = {0, 0};
  const auto nothing = [&] {
    if (f.pageOf(out.Atlas) == nullptr) {
      out.Atlas = &f.pages[0]->Image();
    }
    out.AtlasEpoch = f.pageOf(out.Atlas)->Epoch();
  };
  int px = 0;
  double factor = 1;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2) ||
      !RasterSize(options, pixelScale, px, factor)) {
    nothing();
    return;
  }
  const int wanted = px;
  const int smallest = std::min(wanted, std::max(kMinShrunkPx, wanted / 4));
  // A text that had to be made smaller before goes straight to its size,
  // and is told of once whatever the size (a zoom changes it every frame).
  std::uint64_t key = 0;
  bool recalled = false;
  bool told = false;
  if (f.shrunk[0].px != 0) {
    key = TextKey(text);
    for (const Shrunk& s : f.shrunk) {
      if (s.px != 0 && s.text == key) {
        told = true;
        if (s.wanted == wanted && s.pixel == options.PixelFont) {
          px = s.px;
          recalled = true;
        }
      }
    }
  }
  detail::GlyphAtlas* fresh = nullptr;
  Fit fit = Fit::NoRoom;
  while (true) {
    if (!f.setSize(px, options.PixelFont)) {
      nothing();
      return;
    }
    factor = options.Size * pixelScale / px;
    Placing p{&options, 0, factor, std::isfinite(options.LineSpacing) ? options.LineSpacing : 1.0,
              0,        0, 0};
    f.metrics(p.ascent, p.lineHeight, p.lineskip);
    p.wrap = std::isfinite(options.WrapWidth) && options.WrapWidth > 0
                 ? options.WrapWidth * pixelScale / factor
                 : 0;
    BreakLines(f, text, p.wrap);
    fit = FitOnPages(f, p, out, fresh, px <= smallest);
    if (fit != Fit::NoRoom) {
      break;
    }
    // More glyph images than one page holds: smaller ones, scaled up.
    px = std::max(smallest, px * 7 / 8);
  }
  if ((px == wanted && fit != Fit::Partly) || recalled) {
    return;
  }
  if (key == 0) {
    key = TextKey(text);
  }
  f.shrunk[f.shrunkNext] = {key, wanted, options.PixelFont, px};
  f.shrunkNext = (f.shrunkNext + 1) % kShrunkMemo;
  if (!told) {
    std::string line = "Text of " + std::to_string(f.glyphs.size()) + " glyphs at " +
                       std::to_string(wanted) +
                       " px is more than a glyph atlas holds: drawn from " + std::to_string(px) +
                       " px glyphs, scaled";
    if (fit == Fit::Partly) {
      line += ", " + std::to_string(f.missed) + " glyphs left out";
    }
    core::Log(line);
  }
}

core::Vector2 Font::Measure(std::string_view text, const TextOptions& options, double pixelScale) {
  Layout(text, options, pixelScale, impl->measured);
  if (!std::isfinite(pixelScale) || !(pixelScale > 0)) {
    return {0, 0};
  }
  return {impl->measured.Size.X / pixelScale, impl->measured.Size.Y / pixelScale};
}

bool Font::IsCurrent(const TextLayout& layout) const noexcept {
  const detail::GlyphAtlas* const page = impl->pageOf(layout.Atlas);
  if (page == nullptr || layout.AtlasEpoch != page->Epoch()) {
    return false;
  }
  // A layout still drawn keeps its page from being the one reset next.
  page->LastUse = ++impl->uses;
  return true;
}

FontStats Font::GetStats() const noexcept { return impl->stats; }

namespace {

// FreeType's own texts for its errors, from its error list (Debian's build
// leaves FT_Error_String without them).
struct FreeTypeErrorText {
  int code;
  const char* text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST \
  { 0, nullptr }          \
  }                       \
  ;
constexpr FreeTypeErrorText kFreeTypeErrors[] =
#include FT_ERRORS_H

    std::string FreeTypeError(FT_Error code) {
  for (const FreeTypeErrorText& e : kFreeTypeErrors) {
    if (e.text != nullptr && e.code == code) {
      std::string text = e.text;
      if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      }
      return text;
    }
  }
  return "FreeType error " + std::to_string(code);
}

std::string OpenFace(Font::Impl& f, const std::string& path) {
  using core::detail::Quoted;
  if (f.bytes.empty()) {
    return Quoted(path) + " is empty";
  }
  if (const std::string why = detail::CheckFontTables(f.bytes); !why.empty()) {
    return Quoted(path) + " is not a whole font: " + why;
  }
  if (FT_Error err = FT_Init_FreeType(&f.library); err != 0) {
    f.library = nullptr;
    return "FreeType could not start: " + FreeTypeError(err);
  }
  if (FT_Error err = FT_New_Memory_Face(f.library, reinterpret_cast<const FT_Byte*>(f.bytes.data()),
                                        static_cast<FT_Long>(f.bytes.size()), 0, &f.face);
      err != 0) {
    f.face = nullptr;
    return Quoted(path) + " is not a font: " + FreeTypeError(err);
  }
  if (!FT_IS_SCALABLE(f.face)) {
    return Quoted(path) + " is not a scalable (outline) font";
  }
  if (f.face->charmap == nullptr || f.face->charmap->encoding != FT_ENCODING_UNICODE) {
    return Quoted(path) + " has no Unicode character map";
  }
  if (f.face->units_per_EM == 0) {
    return Quoted(path) + " has no em size";
  }
  f.hbFont = hb_ft_font_create_referenced(f.face);
  f.buffer = hb_buffer_create();
  if (f.hbFont == nullptr || !hb_buffer_allocation_successful(f.buffer) ||
      !hb_buffer_pre_allocate(f.buffer, 256)) {
    return "HarfBuzz could not take " + Quoted(path);
  }
  f.glyphs.reserve(256);
  f.lines.reserve(16);
  // A size the font takes: sizes are only asked for once text is laid out.
  if (FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(16) * 64, 0, 0) != 0) {
    return Quoted(path) + " cannot be sized";
  }
  return {};
}

}  // namespace

std::shared_ptr<Font> NewFont(const std::string& path) {
  auto impl = std::make_unique<Font::Impl>();
  std::string why =
      core::detail::ReadSmallFile(path, kMaxFontBytes, "a font", impl->bytes).Message();
  if (why.empty()) {
    why = OpenFace(*impl, path);
  }
  if (!why.empty()) {
    core::Log("Failed to load font: " + why);
    return nullptr;
  }
  return std::make_shared<Font>(std::move(impl));
}

}  // namespace sapling::text
