#pragma once

// What the text tests share: a renderer that records its quads (and draws
// textures as the recording renderer does), and a fixture with the font.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/text/font.hpp"

namespace text_test {

using namespace sapling;

inline const char* const kFontPath = SAPLING_TEST_FONT;

// Records text draws, with the screen-space switch as it stood, and draws
// textures as the recording renderer does.
class QuadRecorder final : public rendering::Renderer2D {
 public:
  struct Batch {
    std::string what;  // "quads" or "texture"
    core::Vector2 position;
    std::size_t count;
    bool screen;
    std::vector<rendering::TexturedQuad> quads;
  };
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    batches.push_back({"texture", input.Position, 0, screen, {}});
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
  core::Error SetScreenSpace(bool on) override {
    screen = on;
    return core::NoError();
  }
  core::Error DrawQuads(const rendering::DrawQuadsInput& input) override {
    ++quadCalls;
    if (keep) {
      batches.push_back(
          {"quads", input.Position, input.Count, screen, {input.Quads, input.Quads + input.Count}});
    }
    return core::NoError();
  }
  core::Error GetPixelScale(double& value) override {
    value = screen ? 1.0 : scale;
    return core::NoError();
  }
  std::vector<Batch> batches;
  double scale = 1;
  bool screen = false;
  bool keep = true;
  int quadCalls = 0;
};

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = text::NewFont(kFontPath);
    ASSERT_NE(font, nullptr);
  }
  text::TextLayout Lay(const std::string& s, const text::TextOptions& options = {},
                       double scale = 1) {
    text::TextLayout out;
    font->Layout(s, options, scale, out);
    return out;
  }
  std::shared_ptr<text::Font> font;
};

}  // namespace text_test
