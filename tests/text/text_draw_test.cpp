// Text drawn through the one path to the renderer's quads, without a
// window: labels in the tree (their kept layout, their place in the draw)
// and DrawText from a callback, into a renderer that records its quads.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "font_fixture.hpp"
#include "sapling/core/error.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/text/font.hpp"
#include "support/recording_renderer.hpp"
#include "support/scene_log_lines.hpp"

// Allocations through operator new are counted while `gCounting` is set.
#include "support/counting_new.hpp"
using counting_new::gAllocations;
using counting_new::gCounting;

// FreeType and HarfBuzz allocate with malloc, not operator new: counted too,
// through glibc's own entry points (not under AddressSanitizer, which owns
// malloc itself).
#include "support/live_heap.hpp"
#if !defined(SAPLING_TEST_ASAN)
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t n, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void* malloc(std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  return __libc_realloc(p, size);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
#define SAPLING_TEST_COUNTS_MALLOC 1
#endif

namespace {

using namespace sapling;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using text_test::FontTest;
using text_test::kFontPath;
using text_test::QuadRecorder;

TEST_F(FontTest, ALabelChangedAThousandTimesRasterisesEachGlyphOnce) {
  auto root = node::NewNode();
  auto label = node::NewLabel();
  label->Font = font;
  root->AddChild(label);
  QuadRecorder recorder;
  recorder.keep = false;
  for (int i = 0; i < 1000; ++i) {
    label->Text = "Score " + std::to_string(i);
    ASSERT_FALSE(root->Draw(recorder));
  }
  // S c o r e, the space (no image, still looked up once) and ten digits.
  EXPECT_EQ(font->GetStats().GlyphsRasterised, 16U);
  EXPECT_EQ(recorder.quadCalls, 1000);
}

TEST_F(FontTest, ALabelIsLaidOutAgainWhenTheAtlasIsBegunAgain) {
  auto root = node::NewNode();
  auto label = node::NewLabel("keep me");
  label->Font = font;
  root->AddChild(label);
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  // Huge glyphs of every letter at several sizes fill every page of the
  // atlas, and the one used longest ago, the label's, is begun again.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  text::TextOptions big;
  for (const double size : {250.0, 240.0, 230.0, 220.0, 210.0, 200.0}) {
    big.Size = size;
    static_cast<void>(Lay(letters, big));
  }
  ASSERT_GE(font->GetStats().AtlasResets, 1U);
  // One text too large for the whole atlas still draws what fits.
  EXPECT_FALSE(Lay(letters + letters, big).Quads.empty());
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  ASSERT_EQ(recorder.batches.size(), 1U);
  const text::TextLayout fresh = Lay("keep me");
  ASSERT_EQ(recorder.batches[0].quads.size(), fresh.Quads.size());
  for (std::size_t i = 0; i < fresh.Quads.size(); ++i) {
    EXPECT_EQ(recorder.batches[0].quads[i].Source.X, fresh.Quads[i].Source.X);
    EXPECT_EQ(recorder.batches[0].quads[i].Source.Y, fresh.Quads[i].Source.Y);
  }
}

// The 62 accented letters of Latin-1 (U+00C0 to U+00FF but the two signs):
// at 256 pixels more glyph images than one atlas image holds.
const std::string kAllLetters = [] {
  std::string s;
  for (unsigned c = 0xC0; c <= 0xFF; ++c) {
    if (c != 0xD7 && c != 0xF7) {
      s += static_cast<char>(0xC0U | (c >> 6U));
      s += static_cast<char>(0x80U | (c & 0x3FU));
    }
  }
  return s;
}();
constexpr std::size_t kLetterCount = 62;

TEST_F(FontTest, ALabelTooLargeForTheAtlasDrawsAllOfItAndSaysSoOnce) {
  auto root = node::NewNode();
  auto label = node::NewLabel(kAllLetters);
  label->Font = font;
  label->Size = 256;
  root->AddChild(label);
  QuadRecorder recorder;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_FALSE(root->Draw(recorder));
  }
  // Zoomed out a little more every frame, it is laid out again at each new
  // size, whole, smaller than shown at some, and says nothing more.
  int shrunk = 0;
  for (const double zoom : {0.99, 0.98, 0.97, 0.96}) {
    recorder.scale = zoom;
    ASSERT_FALSE(root->Draw(recorder));
    const auto& quads = recorder.batches.back().quads;
    ASSERT_EQ(quads.size(), kLetterCount) << zoom;
    shrunk += quads[0].Dest.H > quads[0].Source.H * 1.05 ? 1 : 0;
  }
  EXPECT_GE(shrunk, 1);
  recorder.scale = 1;
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  // Drawn from a callback every frame, the same text says nothing more.
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_FALSE(text::DrawText(recorder, font.get(), kAllLetters, {0, 0}, [] {
      text::TextOptions big;
      big.Size = 256;
      return big;
    }()));
  }
  const auto lines = testing_support::LogMessages(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], HasSubstr("256"));
  ASSERT_EQ(recorder.batches.size(), 6U);
  for (const auto& batch : recorder.batches) {
    EXPECT_EQ(batch.count, kLetterCount);
  }
  // Its box is the size it is shown at: about 36 times a letter's width,
  // a 256-pixel line high.
  text::TextOptions big;
  big.Size = 256;
  const core::Vector2 box = label->Measure();
  const core::Vector2 one = font->Measure("Ag", big);
  EXPECT_NEAR(box.Y, one.Y, one.Y * 0.1);
  EXPECT_GT(box.X, 20 * one.X);
  // The quads stay inside it and do not overlap in the atlas.
  const auto& quads = recorder.batches.back().quads;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    EXPECT_LE(quads[i].Dest.X + quads[i].Dest.W, box.X + 1e-6);
    for (std::size_t j = 0; j < i; ++j) {
      const auto& a = quads[i].Source;
      const auto& b = quads[j].Source;
      const bool apart =
          a.X + a.W <= b.X || b.X + b.W <= a.X || a.Y + a.H <= b.Y || b.Y + b.H <= a.Y;
      const bool same = a.X == b.X && a.Y == b.Y;  // one glyph used twice
      EXPECT_TRUE(apart || same) << i << " and " << j;
    }
  }
}

TEST_F(FontTest, ATextOfMoreGlyphsThanAnyPageHoldsDrawsWhatFitsAndSaysSoOnce) {
  // Every code point from U+0100 to U+2FFF, at 256 pixels: thousands of
  // glyphs, more than a page holds even at a quarter of the size.
  std::string many;
  for (unsigned c = 0x100; c < 0x3000; ++c) {
    if (c < 0x800) {
      many += static_cast<char>(0xC0U | (c >> 6U));
    } else {
      many += static_cast<char>(0xE0U | (c >> 12U));
      many += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
    }
    many += static_cast<char>(0x80U | (c & 0x3FU));
  }
  auto root = node::NewNode();
  auto label = node::NewLabel(many);
  label->Font = font;
  label->Size = 256;
  label->WrapWidth = 4000;
  root->AddChild(label);
  QuadRecorder recorder;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_FALSE(root->Draw(recorder));
  }
  const auto lines = testing_support::LogMessages(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], HasSubstr("left out"));
  ASSERT_EQ(recorder.batches.size(), 3U);
  // Some hundreds drawn, the first of them at least, and each frame the same.
  EXPECT_GT(recorder.batches[0].count, 100U);
  EXPECT_EQ(recorder.batches[2].count, recorder.batches[0].count);
  // A text that fits is untouched by it: drawn at its own size.
  const text::TextLayout small = Lay("Hi");
  ASSERT_EQ(small.Quads.size(), 2U);
  EXPECT_EQ(small.Quads[0].Dest.W, small.Quads[0].Source.W);
  EXPECT_TRUE(font->IsCurrent(small));
}

TEST_F(FontTest, LabelsThatFillTheAtlasTogetherDoNotTakeTurnsClearingIt) {
  // Each label fills most of an atlas page alone; together they need one
  // page each: as many as the font keeps, of both kinds.
  struct Look {
    std::size_t half;  // which 31 letters
    double size;
    bool pixel;
  };
  struct Case {
    const char* name;
    std::vector<Look> labels;
  };
  const std::vector<Case> cases = {
      {"two", {{0, 256, false}, {1, 256, false}}},
      {"four", {{0, 256, false}, {1, 256, false}, {0, 250, false}, {1, 250, false}}},
      {"smooth and pixel", {{0, 256, false}, {0, 256, true}, {1, 256, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font = text::NewFont(kFontPath);
    auto root = node::NewNode();
    for (const Look& look : c.labels) {
      auto label = node::NewLabel(kAllLetters.substr(look.half * 62, 62));
      label->Font = font;
      label->Size = look.size;
      label->PixelFont = look.pixel;
      root->AddChild(label);
    }
    QuadRecorder recorder;
    recorder.keep = false;
    ASSERT_FALSE(root->Draw(recorder));
    ASSERT_FALSE(root->Draw(recorder));
    const text::FontStats before = font->GetStats();
    gAllocations = 0;
    gCounting = true;
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (int frame = 0; frame < 200; ++frame) {
      failed = failed || static_cast<bool>(root->Draw(recorder));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gCounting = false;
    const text::FontStats after = font->GetStats();
    EXPECT_FALSE(failed);
    EXPECT_EQ(after.AtlasResets - before.AtlasResets, 0U);
    EXPECT_EQ(after.GlyphsRasterised - before.GlyphsRasterised, 0U);
    EXPECT_EQ(gAllocations, 0U);
    std::printf("%s: 200 frames: %llu resets, %llu glyphs rasterised, %.3f ms a frame\n", c.name,
                static_cast<unsigned long long>(after.AtlasResets - before.AtlasResets),
                static_cast<unsigned long long>(after.GlyphsRasterised - before.GlyphsRasterised),
                seconds * 1000 / 200);
    // Each draws whole, from glyphs at its own size.
    recorder.keep = true;
    ASSERT_FALSE(root->Draw(recorder));
    ASSERT_EQ(recorder.batches.size(), c.labels.size());
    for (const auto& batch : recorder.batches) {
      EXPECT_EQ(batch.count, kLetterCount / 2);
      for (const auto& q : batch.quads) {
        EXPECT_EQ(q.Dest.W, q.Source.W);
      }
    }
  }
}

TEST_F(FontTest, TextChangedEveryFrameAllocatesNothing) {
  auto root = node::NewNode();
  std::vector<std::shared_ptr<node::Label>> labels;
  for (int i = 0; i < 100; ++i) {
    auto label = node::NewLabel();
    label->Font = font;
    label->Size = i % 3 == 0 ? 24 : 16;  // sizes mixed: the font switches size per label
    label->PixelFont = i % 10 == 0;
    label->Text.reserve(48);  // longer than a short string: any copy would allocate
    label->Position = {0, i * 20.0};
    root->AddChild(label);
    labels.push_back(label);
  }
  QuadRecorder recorder;
  recorder.keep = false;
  char buffer[48];
  const auto frame = [&](int n) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "Score %08d, label %03zu", n * 7919 % 100000000, i);
      labels[i]->Text.assign(buffer);
    }
    return root->Draw(recorder);
  };
  for (int n = 0; n < 20; ++n) {
    ASSERT_FALSE(frame(n));
  }
#if defined(SAPLING_TEST_COUNTS_MALLOC)
  // The count sees C's allocations too.
  gAllocations = 0;
  gCounting = true;
  void* volatile probe = std::malloc(24);
  gCounting = false;
  std::free(probe);
  ASSERT_EQ(gAllocations, 1U);
#endif
  gAllocations = 0;
  gCounting = true;
  bool failed = false;
  for (int n = 20; n < 220; ++n) {
    failed = failed || static_cast<bool>(frame(n));
  }
  gCounting = false;
  EXPECT_FALSE(failed);
  EXPECT_EQ(gAllocations, 0U);
  EXPECT_EQ(recorder.quadCalls, 220 * 100);
}

TEST_F(FontTest, LabelsSortWithSpritesAndDrawInScreenLayers) {
  auto root = node::NewNode();
  auto texture = std::make_shared<testing_support::FakeTexture>(4, 4);
  auto sprite = node::NewSprite2D(texture);
  auto under = node::NewLabel("under");
  auto over = node::NewLabel("over");
  auto hud = node::NewScreenLayer();
  auto hudLabel = node::NewLabel("hud");
  for (auto* l : {under.get(), over.get(), hudLabel.get()}) {
    l->Font = font;
  }
  under->ZIndex = -1;
  over->ZIndex = 1;
  over->Position = {5, 6};
  hud->AddChild(hudLabel);
  root->AddChild(hud);  // first in tree order, drawn last: a layer above
  root->AddChild(over);
  root->AddChild(sprite);
  root->AddChild(under);
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  std::vector<std::string> order;
  for (const auto& b : recorder.batches) {
    order.push_back(b.what + (b.screen ? "@screen" : ""));
  }
  EXPECT_THAT(order, ElementsAre("quads", "texture", "quads", "quads@screen"));
  EXPECT_EQ(recorder.batches[0].count, 5U);  // "under"
  EXPECT_EQ(recorder.batches[2].position.X, 5);
  EXPECT_EQ(recorder.batches[3].count, 3U);
  EXPECT_FALSE(recorder.screen);  // put back after the layer
}

TEST_F(FontTest, LabelsDrawLikeSprites) {
  auto root = node::NewNode2D();
  root->Position = {100, 0};
  auto label = node::NewLabel("Hi");
  label->Font = font;
  label->Position = {10, 20};
  auto child = node::NewLabel("c");
  child->Font = font;
  label->AddChild(child);
  root->AddChild(label);
  int updates = 0;
  label->OnUpdate([&updates] {
    ++updates;
    return core::NoError();
  });
  QuadRecorder recorder;
  // Children first, under it; at its global position.
  ASSERT_FALSE(root->Draw(recorder));
  ASSERT_EQ(recorder.batches.size(), 2U);
  EXPECT_EQ(recorder.batches[0].count, 1U);
  EXPECT_EQ(recorder.batches[1].count, 2U);
  EXPECT_EQ(recorder.batches[1].position.X, 110);
  EXPECT_EQ(recorder.batches[1].position.Y, 20);
  // Paused, it still draws and its update callbacks stop.
  label->SetProcessMode(node::PausedProcessMode);
  ASSERT_FALSE(root->Update());
  EXPECT_EQ(updates, 0);
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  EXPECT_EQ(recorder.batches.size(), 2U);
  // Invisible, nothing of it draws, its children neither.
  label->SetVisible(false);
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  EXPECT_TRUE(recorder.batches.empty());
  ASSERT_FALSE(label->Draw(recorder));
  EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(FontTest, ARendererWithoutQuadsSaysSo) {
  auto root = node::NewNode();
  auto label = node::NewLabel("text");
  label->Font = font;
  root->AddChild(label);
  testing_support::RecordingRenderer old;
  old.failDrawAt.reset();
  const core::Error err = root->Draw(old);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "This renderer cannot draw quads of an image (text)");
  const core::Error direct = text::DrawText(old, font.get(), "x", {0, 0});
  ASSERT_TRUE(direct);
}

TEST_F(FontTest, ALabelsOwnSubclassDrawsThroughItsOverride) {
  struct Boxed : node::Label {
    int draws = 0;
    core::Error Draw(rendering::Renderer2D& renderer) override {
      ++draws;
      return node::Label::Draw(renderer);
    }
  };
  auto root = node::NewNode();
  auto boxed = std::make_shared<Boxed>();
  boxed->Font = font;
  boxed->Text = "b";
  root->AddChild(boxed);
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  EXPECT_EQ(boxed->draws, 1);
  EXPECT_EQ(recorder.batches.size(), 1U);
}

TEST_F(FontTest, DrawTextDrawsFromACallback) {
  auto root = node::NewNode();
  root->OnDraw2D([this](rendering::Renderer2D& r) {
    return text::DrawText(r, font.get(), "fps 60", {3, 4}, {}, {255, 0, 0, 255});
  });
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  ASSERT_EQ(recorder.batches.size(), 1U);
  EXPECT_EQ(recorder.batches[0].count, 5U);
  EXPECT_EQ(recorder.batches[0].position.X, 3);
  EXPECT_FALSE(text::DrawText(recorder, nullptr, "x", {0, 0}));
}

}  // namespace
