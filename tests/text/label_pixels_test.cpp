// Labels and DrawText in a real SDL window, read back pixel by pixel and
// held to SDL_ttf's own rendering of the same string at the same size.

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/text/font.hpp"

// Allocations through operator new are counted while `gCounting` is set.
#include "support/counting_new.hpp"
using counting_new::gAllocations;
using counting_new::gCounting;

namespace {

using namespace sapling;

constexpr int kWidth = 640;
constexpr int kHeight = 240;
const char* const kFontPath = SAPLING_TEST_FONT;

bool Ok(const core::Error& err) {
  if (err) {
    ADD_FAILURE() << err.Message();
    return false;
  }
  return true;
}

// The frame as 0xRRGGBB values.
struct Frame {
  std::vector<std::uint32_t> px;
  [[nodiscard]] std::uint32_t At(int x, int y) const {
    return px[static_cast<std::size_t>(y) * kWidth + x];
  }
};

// Where anything is drawn: the bounding box of the pixels that are not black.
struct Ink {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;  // right, bottom exclusive
  [[nodiscard]] bool Empty() const { return right < 0; }
};

Ink InkOf(const Frame& f) {
  Ink ink;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if ((f.At(x, y) & 0xFFFFFFU) != 0) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
    }
  }
  return ink;
}

// The largest difference of any channel of any pixel, and how many differ.
struct Diff {
  int largest = 0;
  int pixels = 0;
};

Diff Compare(const Frame& a, const Frame& b) {
  Diff d;
  for (std::size_t i = 0; i < a.px.size(); ++i) {
    int most = 0;
    for (unsigned shift : {0U, 8U, 16U}) {
      const int ca = static_cast<int>((a.px[i] >> shift) & 0xFFU);
      const int cb = static_cast<int>((b.px[i] >> shift) & 0xFFU);
      most = std::max(most, std::abs(ca - cb));
    }
    d.largest = std::max(d.largest, most);
    d.pixels += most != 0 ? 1 : 0;
  }
  return d;
}

class LabelPixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = sdl::NewSdlRenderer2D({"label pixels", kWidth, kHeight, false});
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    font = text::NewFont(kFontPath);
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    TTF_Quit();
    renderer.reset();
  }

  void Clear() {
    SDL_SetRenderDrawColor(renderer->GetRenderer(), 0, 0, 0, 255);
    SDL_RenderClear(renderer->GetRenderer());
  }

  Frame Read() {
    Frame f;
    f.px.resize(static_cast<std::size_t>(kWidth) * kHeight);
    if (SDL_RenderReadPixels(renderer->GetRenderer(), nullptr, SDL_PIXELFORMAT_RGB888, f.px.data(),
                             kWidth * 4) != 0) {
      ADD_FAILURE() << "SDL_RenderReadPixels: " << SDL_GetError();
    }
    for (auto& p : f.px) {
      p &= 0xFFFFFFU;
    }
    return f;
  }

  // SDL_ttf's whole-string rendering of `s` at `size` pixels, copied at
  // (x, y) at its own size; `w`, `h`: the size it reports.
  Frame Reference(const std::string& s, int size, int x, int y, int* w = nullptr, int* h = nullptr,
                  const char* script = "Latn", TTF_Direction direction = TTF_DIRECTION_LTR) {
    Clear();
    TTF_Font* ttf = TTF_OpenFont(kFontPath, size);
    EXPECT_NE(ttf, nullptr) << TTF_GetError();
    if (ttf == nullptr) {
      return Read();
    }
    EXPECT_EQ(TTF_SetFontScriptName(ttf, script), 0) << TTF_GetError();
    EXPECT_EQ(TTF_SetFontDirection(ttf, direction), 0) << TTF_GetError();
    SDL_Surface* surface = TTF_RenderUTF8_Blended(ttf, s.c_str(), SDL_Color{255, 255, 255, 255});
    EXPECT_NE(surface, nullptr) << TTF_GetError();
    if (w != nullptr && h != nullptr) {
      TTF_SizeUTF8(ttf, s.c_str(), w, h);
    }
    TTF_CloseFont(ttf);
    if (surface == nullptr) {
      return Read();
    }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
    const SDL_Rect dst{x, y, surface->w, surface->h};
    SDL_FreeSurface(surface);
    SDL_RenderCopy(renderer->GetRenderer(), tex, nullptr, &dst);
    SDL_DestroyTexture(tex);
    return Read();
  }

  // A tree's draw pass, read back.
  Frame DrawTree(node::Node& root) {
    Clear();
    EXPECT_TRUE(Ok(root.Draw(*renderer)));
    return Read();
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<text::Font> font;
};

// SDL_ttf draws the same strings, at the same sizes, pixel for pixel: the
// same hinting, the same shaping, the same placement. The only slack is a
// step of one in a channel, for blending's rounding.
struct ReferenceCase {
  const char* name;
  const char* text;
  int size;
  // SDL_ttf shapes as told, not as the text says: told the script and
  // direction HarfBuzz finds in the text (unset, it shapes without the
  // script's kerning and joining).
  const char* script;
  TTF_Direction direction;
  // Where two glyphs' images overlap (the joins of a joined script) SDL_ttf's
  // blit keeps one coverage and the blended quads combine both: there, and
  // only there, a few pixels may differ.
  int overlapPixels = 0;
};

class LabelReferenceTest : public LabelPixelsTest,
                           public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(LabelReferenceTest, MatchesSdlTtfRendering) {
  const ReferenceCase& c = GetParam();
  auto root = node::NewNode();
  auto label = node::NewLabel(c.text);
  label->Font = font;
  label->Size = c.size;
  label->Position = {20, 30};
  root->AddChild(label);
  const Frame ours = DrawTree(*root);
  int w = 0;
  int h = 0;
  const Frame theirs = Reference(c.text, c.size, 20, 30, &w, &h, c.script, c.direction);
  ASSERT_FALSE(InkOf(theirs).Empty());
  const Diff d = Compare(ours, theirs);
  if (std::getenv("LABEL_DUMP") != nullptr) {
    for (const auto& [tag, f] : {std::pair{"ours", &ours}, std::pair{"theirs", &theirs}}) {
      FILE* out =
          std::fopen((std::string("/tmp/label_") + c.name + "_" + tag + ".ppm").c_str(), "wb");
      std::fprintf(out, "P6 %d %d 255\n", kWidth, kHeight);
      for (std::uint32_t p : f->px) {
        std::fputc(static_cast<int>((p >> 16) & 0xFF), out);
        std::fputc(static_cast<int>((p >> 8) & 0xFF), out);
        std::fputc(static_cast<int>(p & 0xFF), out);
      }
      std::fclose(out);
    }
  }
  if (c.overlapPixels == 0) {
    EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";
  } else {
    EXPECT_LE(d.largest, 16);
    EXPECT_LE(d.pixels, c.overlapPixels);
  }
  // Measuring gives the box SDL_ttf reports, and the drawn ink lies in it.
  const core::Vector2 box = label->Measure();
  EXPECT_EQ(box.X, w);
  EXPECT_EQ(box.Y, h);
  const Ink ink = InkOf(ours);
  EXPECT_GE(ink.left, 20);
  EXPECT_GE(ink.top, 30);
  EXPECT_LE(ink.right, 20 + w);
  EXPECT_LE(ink.bottom, 30 + h);
}

// Under a camera zoomed 2x a 16-pixel label is rasterised at 32 pixels:
// what SDL_ttf draws at 32, not a blurred 16. On a screen layer the same
// camera leaves it at 16.
TEST_F(LabelPixelsTest, ZoomedTextIsRasterisedAtTheSizeShown) {
  auto root = node::NewNode();
  auto camera = node::NewCamera2D(renderer, std::make_shared<rendering::StandardCamera2D>());
  camera->Zoom = 2;
  root->AddChild(camera);
  ASSERT_TRUE(Ok(camera->Enable()));
  ASSERT_TRUE(Ok(root->Update()));
  auto label = node::NewLabel("Zoom 2x: sharp");
  label->Font = font;
  label->Position = {10, 15};
  root->AddChild(label);
  const Frame zoomed = DrawTree(*root);
  const Diff d = Compare(zoomed, Reference("Zoom 2x: sharp", 32, 20, 30));
  EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";

  ASSERT_TRUE(Ok(label->Free()));
  auto hud = node::NewScreenLayer();
  hud->AddChild(label);
  root->AddChild(hud);
  const Frame screen = DrawTree(*root);
  const Diff s = Compare(screen, Reference("Zoom 2x: sharp", 16, 10, 15));
  EXPECT_LE(s.largest, 1) << s.pixels << " pixels differ";
}

// On a logical screen scaled 2x a 16-pixel label is rasterised at 32, in
// the world and on a screen layer alike: the logical scale counts as zoom.
TEST_F(LabelPixelsTest, ALogicalScreenRasterisesAtTheSizeShown) {
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kWidth / 2, kHeight / 2, rendering::ScaleMode::Fit)));
  auto root = node::NewNode();
  auto label = node::NewLabel("Logical 2x");
  label->Font = font;
  label->Position = {10, 15};
  root->AddChild(label);
  const Frame world = DrawTree(*root);
  const Diff w = Compare(world, Reference("Logical 2x", 32, 20, 30));
  EXPECT_LE(w.largest, 1) << w.pixels << " pixels differ";

  ASSERT_TRUE(Ok(label->Free()));
  auto hud = node::NewScreenLayer();
  hud->AddChild(label);
  root->AddChild(hud);
  const Frame screen = DrawTree(*root);
  const Diff s = Compare(screen, Reference("Logical 2x", 32, 20, 30));
  EXPECT_LE(s.largest, 1) << s.pixels << " pixels differ";
}

// A pixel font stays hard-edged when zoomed: nothing but the text's color
// and the background, never a blend of them.
TEST_F(LabelPixelsTest, PixelFontsStayHardEdgedWhenZoomed) {
  auto root = node::NewNode();
  auto camera = node::NewCamera2D(renderer, std::make_shared<rendering::StandardCamera2D>());
  camera->Zoom = 3;
  root->AddChild(camera);
  ASSERT_TRUE(Ok(camera->Enable()));
  ASSERT_TRUE(Ok(root->Update()));
  auto label = node::NewLabel("Pixel 8");
  label->Font = font;
  label->Size = 12;
  label->PixelFont = true;
  label->Tint = {255, 200, 0, 255};
  root->AddChild(label);
  const Frame f = DrawTree(*root);
  int lit = 0;
  for (const std::uint32_t p : f.px) {
    EXPECT_TRUE(p == 0 || p == 0xFFC800U) << std::hex << p;
    lit += p != 0 ? 1 : 0;
    if (p != 0 && p != 0xFFC800U) {
      break;
    }
  }
  EXPECT_GT(lit, 100);
  // The same label smooth has in-between shades.
  label->PixelFont = false;
  const Frame smooth = DrawTree(*root);
  EXPECT_TRUE(std::any_of(smooth.px.begin(), smooth.px.end(),
                          [](std::uint32_t p) { return p != 0 && p != 0xFFC800U; }));
}

// A clock that changes every frame, drawn through SDL: every glyph
// rasterised once, and no allocation per frame once they are in.
TEST_F(LabelPixelsTest, ChangingTextRasterisesOnceAndAllocatesNothing) {
  auto root = node::NewNode();
  std::vector<std::shared_ptr<node::Label>> labels;
  for (int i = 0; i < 50; ++i) {
    auto label = node::NewLabel();
    label->Font = font;
    label->Text.reserve(32);
    const int row = i / 5;
    label->Position = {static_cast<double>(i % 5) * 120, static_cast<double>(row) * 20};
    root->AddChild(label);
    labels.push_back(label);
  }
  char buffer[32];
  const auto frame = [&](int n) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "%02d:%02d.%03zu", n / 60 % 60, n % 60,
                    (static_cast<std::size_t>(n) * 7 + i) % 1000);
      labels[i]->Text.assign(buffer);
    }
    Clear();
    return root->Draw(*renderer);
  };
  for (int n = 0; n < 30; ++n) {
    ASSERT_TRUE(Ok(frame(n)));
  }
  gAllocations = 0;
  gCounting = true;
  bool failed = false;
  for (int n = 30; n < 1030; ++n) {
    failed = failed || static_cast<bool>(frame(n));
  }
  gCounting = false;
  EXPECT_FALSE(failed);
  EXPECT_EQ(gAllocations, 0U);
  // Ten digits, the colon and the dot.
  EXPECT_EQ(font->GetStats().GlyphsRasterised, 12U);
  EXPECT_FALSE(InkOf(Read()).Empty());
}

// Dropping the font while its atlas is on the GPU, or the renderer while a
// label still holds its layout, is safe.
TEST_F(LabelPixelsTest, FontsAndRenderersDropInEitherOrder) {
  auto root = node::NewNode();
  auto label = node::NewLabel("drop");
  label->Font = font;
  root->AddChild(label);
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  label->Font = text::NewFont(kFontPath);
  font.reset();
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  renderer->Destroy();
  EXPECT_TRUE(root->Draw(*renderer));  // an error, not a crash
  label.reset();
  root.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Strings, LabelReferenceTest,
    ::testing::Values(
        ReferenceCase{"Latin", "Sapling 0123 Score: 42", 16, "Latn", TTF_DIRECTION_LTR},
        ReferenceCase{"Large", "Wave To AVA", 48, "Latn", TTF_DIRECTION_LTR},
        ReferenceCase{"Small", "tiny text, 9px", 9, "Latn", TTF_DIRECTION_LTR},
        ReferenceCase{"Descender", "jump", 20, "Latn", TTF_DIRECTION_LTR},
        // "Hello world" in Arabic: joined letters, right to left.
        ReferenceCase{"Arabic",
                      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84"
                      "\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85",
                      32, "Arab", TTF_DIRECTION_RTL, 24},
        ReferenceCase{"Accents",
                      "\xc3\x87"
                      "a d\xc3\xa9j\xc3\xa0 vu, \xc3\x86r\xc3\xb8",
                      24, "Latn", TTF_DIRECTION_LTR}),
    [](const ::testing::TestParamInfo<ReferenceCase>& testCase) {
      return std::string(testCase.param.name);
    });

}  // namespace
