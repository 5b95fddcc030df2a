// Fonts over FreeType (loading, rasterising) and HarfBuzz (shaping): the
// only unit that calls them. Line breaking, placing and the atlas pages are
// units of their own, which this one serves glyphs and shaping to.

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
#include "text/atlas_pages.hpp"
#include "text/font_check.hpp"
#include "text/glyph_atlas.hpp"
#include "text/glyph_placing.hpp"
#include "text/line_breaking.hpp"

namespace sapling::text {

namespace {

constexpr std::uint64_t kMaxFontBytes = std::uint64_t{64} << 20U;
constexpr int kMaxRasterPx = 256;
// A text too large for one page is rasterised smaller, an eighth at each
// try, down to a quarter of its size but not below this.
constexpr int kMinShrunkPx = 8;
// Texts that had to be rasterised smaller, remembered so that laying one
// out again goes straight to its size and says nothing more.
constexpr std::size_t kShrunkMemo = 8;

std::uint64_t TextKey(std::string_view text) {
  return std::hash<std::string_view>{}(text) ^ (static_cast<std::uint64_t>(text.size()) << 40U);
}

// The texts that had to be rasterised smaller than they were laid out at.
class ShrunkMemo {
 public:
  struct Recall {
    std::uint64_t key = 0;  // the text's hash; 0: not worked out
    int px = 0;             // the size to rasterise at; 0: none remembered for this size
    bool told = false;      // its line was logged already, at some size
  };

  [[nodiscard]] Recall Find(std::string_view text, int wanted, bool pixel) const {
    Recall recall;
    if (entries[0].px == 0) {
      return recall;  // nothing remembered yet: no hash to work out
    }
    recall.key = TextKey(text);
    for (const Entry& e : entries) {
      if (e.px != 0 && e.text == recall.key) {
        recall.told = true;
        if (e.wanted == wanted && e.pixel == pixel) {
          recall.px = e.px;
        }
      }
    }
    return recall;
  }

  void Remember(std::uint64_t key, int wanted, bool pixel, int px) {
    entries[next] = {key, wanted, pixel, px};
    next = (next + 1) % kShrunkMemo;
  }

 private:
  struct Entry {
    std::uint64_t text = 0;  // the text's hash
    int wanted = 0;          // the size it was laid out at
    bool pixel = false;
    int px = 0;  // the size it was rasterised at; 0: no entry
  };
  std::array<Entry, kShrunkMemo> entries{};
  std::size_t next = 0;
};

// A one-bit-a-pixel bitmap widened to coverage, a row at a time.
void WriteMono(detail::GlyphAtlas& into, const detail::AtlasGlyph& placed,
               const FT_Bitmap& bitmap) {
  const std::int32_t w = placed.W;
  const std::int32_t h = placed.H;
  static thread_local std::vector<std::uint8_t> row;
  row.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::int32_t r = 0; r < h; ++r) {
    const unsigned char* const bits = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    for (std::int32_t c = 0; c < w; ++c) {
      row[static_cast<std::size_t>(r) * w + c] =
          (bits[c / 8] & (0x80U >> (static_cast<unsigned>(c) % 8))) != 0 ? 255 : 0;
    }
  }
  into.Write(placed, row.data(), w);
}

}  // namespace

struct Font::Impl final : detail::LineShaper, detail::GlyphSource {
  std::string bytes;  // FreeType reads the face from here for its whole life
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hbFont = nullptr;
  hb_buffer_t* buffer = nullptr;
  int sizePx = 0;
  bool mono = false;
  detail::AtlasPages pages;
  ShrunkMemo shrunk;
  std::uint64_t glyphsRasterised = 0;
  // Scratch for one layout, capacity kept.
  detail::ShapedLines shaped;
  TextLayout measured;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() override {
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
    ascent = detail::Ceil26(FT_MulFix(face->ascender, scale));
    height = detail::Ceil26(FT_MulFix(face->ascender - face->descender, scale));
    lineskip = detail::Ceil26(FT_MulFix(face->height, scale));
  }

  // Shapes text[from, to) in the buffer; returns its glyph count.
  unsigned shapeInBuffer(std::string_view text, std::size_t from, std::size_t to) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                       static_cast<unsigned>(from), static_cast<int>(to - from));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    return hb_buffer_get_length(buffer);
  }

  long ShapeRange(std::string_view text, std::size_t from, std::size_t to,
                  std::vector<detail::ShapedGlyph>& glyphs) override {
    const unsigned n = shapeInBuffer(text, from, to);
    const hb_glyph_info_t* const info = hb_buffer_get_glyph_infos(buffer, nullptr);
    const hb_glyph_position_t* const pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    long x = 0;
    long y = 0;
    for (unsigned i = 0; i < n; ++i) {
      glyphs.push_back({info[i].codepoint, x + pos[i].x_offset, y + pos[i].y_offset});
      x += pos[i].x_advance;
      y += pos[i].y_advance;
    }
    return x;
  }

  void SumAdvances(std::string_view text, std::size_t from, std::size_t to,
                   std::vector<long>& advances) override {
    advances.assign(to - from + 1, 0);
    const unsigned n = shapeInBuffer(text, from, to);
    const hb_glyph_info_t* const info = hb_buffer_get_glyph_infos(buffer, nullptr);
    const hb_glyph_position_t* const pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned i = 0; i < n; ++i) {
      const std::size_t at = std::min<std::size_t>(info[i].cluster - from, to - from - 1);
      advances[at + 1] += pos[i].x_advance;
    }
    for (std::size_t k = 1; k < advances.size(); ++k) {
      advances[k] += advances[k - 1];
    }
  }

  [[nodiscard]] std::uint64_t glyphKey(std::uint32_t id) const noexcept {
    return (std::uint64_t{id} << 16U) | static_cast<std::uint64_t>(sizePx);
  }

  [[nodiscard]] const detail::AtlasGlyph* Find(const detail::GlyphAtlas& page,
                                               std::uint32_t id) const override {
    return page.Find(glyphKey(id));
  }

  const detail::AtlasGlyph* Rasterised(detail::GlyphAtlas& into, std::uint32_t id,
                                       bool& noRoom) override {
    noRoom = false;
    const std::uint64_t key = glyphKey(id);
    if (const detail::AtlasGlyph* found = into.Find(key)) {
      return found;
    }
    if (FT_Load_Glyph(face, id, loadFlags()) != 0 ||
        FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
      return nullptr;
    }
    ++glyphsRasterised;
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
    if (w > 0 && h > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      into.Write(*placed, bitmap.buffer, bitmap.pitch);
    } else if (w > 0 && h > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      WriteMono(into, *placed, bitmap);
    }
    return placed;
  }

  // Points an empty layout at its page, or the first.
  void layOutNothing(TextLayout& out) const {
    const detail::GlyphAtlas& page = pages.PageOrFirst(out.Atlas);
    out.Atlas = &page.Image();
    out.AtlasEpoch = page.Epoch();
  }

  // What placing needs at raster size `px`, the face sized to it.
  [[nodiscard]] detail::Placing placingAt(const TextOptions& options, double pixelScale,
                                          int px) const {
    const double factor = options.Size * pixelScale / px;
    detail::Placing p{options.Align,
                      options.PixelFont,
                      0,
                      factor,
                      std::isfinite(options.LineSpacing) ? options.LineSpacing : 1.0,
                      0,
                      0,
                      0};
    metrics(p.ascent, p.lineHeight, p.lineskip);
    p.wrap = std::isfinite(options.WrapWidth) && options.WrapWidth > 0
                 ? options.WrapWidth * pixelScale / factor
                 : 0;
    return p;
  }

  // Lays the text out at raster size `px`, and smaller while its glyphs do
  // not fit a page (ones scaled up), down to a quarter of `wanted`. False
  // when the face takes no such size.
  bool placeShrinking(std::string_view text, const TextOptions& options, double pixelScale,
                      int wanted, int& px, TextLayout& out, detail::Fit& fit) {
    const int smallest = std::min(wanted, std::max(kMinShrunkPx, wanted / 4));
    detail::GlyphAtlas* fresh = nullptr;
    while (true) {
      if (!setSize(px, options.PixelFont)) {
        return false;
      }
      const detail::Placing p = placingAt(options, pixelScale, px);
      detail::BreakLines(*this, text, p.wrap, shaped);
      fit = pages.Place(*this, shaped, p, out, fresh, px <= smallest);
      if (fit != detail::Fit::NoRoom) {
        return true;
      }
      px = std::max(smallest, px * 7 / 8);
    }
  }

  // Remembers a text drawn smaller than `wanted`, and says so the first time.
  void tellShrunk(std::string_view text, const ShrunkMemo::Recall& recall, int wanted, int px,
                  bool pixel, detail::Fit fit) {
    shrunk.Remember(recall.key != 0 ? recall.key : TextKey(text), wanted, pixel, px);
    if (recall.told) {
      return;
    }
    std::string line = "Text of " + std::to_string(shaped.Glyphs.size()) + " glyphs at " +
                       std::to_string(wanted) +
                       " px is more than a glyph atlas holds: drawn from " + std::to_string(px) +
                       " px glyphs, scaled";
    if (fit == detail::Fit::Partly) {
      line += ", " + std::to_string(pages.Missed()) + " glyphs left out";
    }
    core::Log(line);
  }
};

Font::Font(std::unique_ptr<Impl> made) : impl(std::move(made)) {}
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

}  // namespace

void Font::Layout(std::string_view text, const TextOptions& options, double pixelScale,
                  TextLayout& out) {
  Impl& f = *impl;
  out.Quads.clear();
  out.Size = {0, 0};
  int px = 0;
  double factor = 1;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2) ||
      !RasterSize(options, pixelScale, px, factor)) {
    f.layOutNothing(out);
    return;
  }
  const int wanted = px;
  // A text that had to be made smaller before goes straight to its size,
  // and is told of once whatever the size (a zoom changes it every frame).
  const ShrunkMemo::Recall recall = f.shrunk.Find(text, wanted, options.PixelFont);
  if (recall.px != 0) {
    px = recall.px;
  }
  detail::Fit fit = detail::Fit::NoRoom;
  if (!f.placeShrinking(text, options, pixelScale, wanted, px, out, fit)) {
    f.layOutNothing(out);
    return;
  }
  if ((px == wanted && fit != detail::Fit::Partly) || recall.px != 0) {
    return;
  }
  f.tellShrunk(text, recall, wanted, px, options.PixelFont, fit);
}

core::Vector2 Font::Measure(std::string_view text, const TextOptions& options, double pixelScale) {
  Layout(text, options, pixelScale, impl->measured);
  if (!std::isfinite(pixelScale) || !(pixelScale > 0)) {
    return {0, 0};
  }
  return {impl->measured.Size.X / pixelScale, impl->measured.Size.Y / pixelScale};
}

bool Font::IsCurrent(const TextLayout& layout) const noexcept {
  const detail::GlyphAtlas* const page = impl->pages.PageOf(layout.Atlas);
  if (page == nullptr || layout.AtlasEpoch != page->Epoch()) {
    return false;
  }
  // A layout still drawn keeps its page from being the one reset next.
  impl->pages.MarkUsed(*page);
  return true;
}

FontStats Font::GetStats() const noexcept {
  FontStats stats;
  stats.GlyphsRasterised = impl->glyphsRasterised;
  stats.AtlasResets = impl->pages.Resets();
  return stats;
}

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

// The face, its checks and HarfBuzz's font over it, from the bytes read.
core::Error OpenFace(Font::Impl& f, const std::string& path) {
  using core::detail::Quoted;
  if (f.bytes.empty()) {
    return core::Error(Quoted(path) + " is empty");
  }
  if (const core::Error why = detail::CheckFontTables(f.bytes)) {
    return core::Error(Quoted(path) + " is not a whole font: " + why.Message());
  }
  if (FT_Error err = FT_Init_FreeType(&f.library); err != 0) {
    f.library = nullptr;
    return core::Error("FreeType could not start: " + FreeTypeError(err));
  }
  if (FT_Error err = FT_New_Memory_Face(f.library, reinterpret_cast<const FT_Byte*>(f.bytes.data()),
                                        static_cast<FT_Long>(f.bytes.size()), 0, &f.face);
      err != 0) {
    f.face = nullptr;
    return core::Error(Quoted(path) + " is not a font: " + FreeTypeError(err));
  }
  if (!FT_IS_SCALABLE(f.face)) {
    return core::Error(Quoted(path) + " is not a scalable (outline) font");
  }
  if (f.face->charmap == nullptr || f.face->charmap->encoding != FT_ENCODING_UNICODE) {
    return core::Error(Quoted(path) + " has no Unicode character map");
  }
  if (f.face->units_per_EM == 0) {
    return core::Error(Quoted(path) + " has no em size");
  }
  f.hbFont = hb_ft_font_create_referenced(f.face);
  f.buffer = hb_buffer_create();
  if (f.hbFont == nullptr || !hb_buffer_allocation_successful(f.buffer) ||
      !hb_buffer_pre_allocate(f.buffer, 256)) {
    return core::Error("HarfBuzz could not take " + Quoted(path));
  }
  f.shaped.Glyphs.reserve(256);
  f.shaped.Lines.reserve(16);
  // A size the font takes: sizes are only asked for once text is laid out.
  if (FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(16) * 64, 0, 0) != 0) {
    return core::Error(Quoted(path) + " cannot be sized");
  }
  return core::NoError();
}

}  // namespace

std::shared_ptr<Font> NewFont(const std::string& path) {
  auto impl = std::make_unique<Font::Impl>();
  core::Error err = core::detail::ReadSmallFile(path, kMaxFontBytes, "a font", impl->bytes);
  if (!err) {
    err = OpenFace(*impl, path);
  }
  if (err) {
    core::Log("Failed to load font: " + err.Message());
    return nullptr;
  }
  return std::make_shared<Font>(std::move(impl));
}

}  // namespace sapling::text
