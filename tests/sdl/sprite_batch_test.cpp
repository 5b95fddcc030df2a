// Draws of one texture batched into one geometry call, held against the same
// draws made as one copy each: every pixel of a table of scenes read back
// from two real windows, one batching and one not, and where the batch must
// go out (order, errors, textures and renderers dropped while it waits).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/shape2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/counting_new.hpp"
#include "support/texel_texture.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

constexpr int kWidth = 200;
constexpr int kHeight = 150;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// A cheap, fixed noise: neighbouring texels differ, so a corner or a texture
// coordinate a rounding away samples other colors.
std::uint32_t Noise(std::uint32_t x) {
  x ^= x >> 16U;
  x *= 0x7feb352dU;
  x ^= x >> 15U;
  x *= 0x846ca68bU;
  x ^= x >> 16U;
  return x;
}

// One window, its textures and the tree pieces a scene uses.
struct Stage {
  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlTexture2D> odd;     // 33x17, smooth scaling
  std::shared_ptr<sdl::SdlTexture2D> square;  // 32x32, nearest, half see-through
};

std::shared_ptr<sdl::SdlTexture2D> NoiseTexture(sdl::SdlRenderer2D& renderer, int width, int height,
                                                std::uint32_t seed, bool smooth, bool seeThrough) {
  return TexelTexture(
      renderer, width, height,
      [&](int u, int v) {
        const std::uint32_t n = Noise(seed + static_cast<std::uint32_t>(v * width + u));
        const int alpha = seeThrough && (n & 3U) == 0 ? 96 : 255;
        return std::array<int, 4>{static_cast<int>(n & 0xFFU), static_cast<int>((n >> 8U) & 0xFFU),
                                  static_cast<int>((n >> 16U) & 0xFFU), alpha};
      },
      smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

Stage MakeStage(bool batch, const std::string& title) {
  sdl::SdlRenderer2DInput input{title, kWidth, kHeight, false};
  input.BatchDraws = batch;
  Stage stage;
  stage.renderer = sdl::NewSdlRenderer2D(input);
  if (stage.renderer == nullptr) {
    ADD_FAILURE() << "no window";
    return stage;
  }
  stage.odd = NoiseTexture(*stage.renderer, 33, 17, 1, true, false);
  stage.square = NoiseTexture(*stage.renderer, 32, 32, 99, false, true);
  return stage;
}

std::vector<Uint32> ReadBack(sdl::SdlRenderer2D& renderer) {
  int w = 0;
  int h = 0;
  SDL_Renderer* const raw = renderer.GetRenderer();  // sends what is held back
  SDL_GetRendererOutputSize(raw, &w, &h);
  std::vector<Uint32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  if (SDL_RenderReadPixels(raw, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4) != 0) {
    ADD_FAILURE() << SDL_GetError();
  }
  return pixels;
}

// Every pixel equal, or where the first difference is and how many there are.
testing::AssertionResult SamePixels(const std::vector<Uint32>& batched,
                                    const std::vector<Uint32>& copied) {
  if (batched.size() != copied.size()) {
    return testing::AssertionFailure() << "sizes differ";
  }
  std::size_t differ = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < batched.size(); ++i) {
    if (batched[i] != copied[i]) {
      if (differ++ == 0) {
        first = i;
      }
    }
  }
  if (differ == 0) {
    return testing::AssertionSuccess();
  }
  std::ostringstream out;
  out << differ << " pixels differ, the first at (" << first % kWidth << "," << first / kWidth
      << "): batched " << std::hex << batched[first] << ", copied " << copied[first];
  return testing::AssertionFailure() << out.str();
}

using SceneDraw = std::function<core::Error(Stage&)>;

struct Scene {
  const char* name;
  SceneDraw draw;
};

// Draws a plain texture copy at every place and turn of `places`.
core::Error Sprites(Stage& s, const std::vector<std::array<double, 3>>& places, bool square) {
  for (const auto& p : places) {
    sdl::SdlTexture2D* const t = square ? s.square.get() : s.odd.get();
    if (core::Error err = s.renderer->DrawTexture2D({t, t->GetRect(), {p[0], p[1]}, p[2]})) {
      return err;
    }
  }
  return core::NoError();
}

std::vector<std::array<double, 3>> Turns() {
  const double angles[] = {0,    90,     180,  270,  33.3, -45.7,   400,   720,
                           -360, 359.99, 0.01, 1e-3, -90,  123.456, 3600.5};
  std::vector<std::array<double, 3>> places;
  int i = 0;
  for (const double a : angles) {
    const int column = i % 5;
    const int row = i / 5;  // whole rows
    places.push_back({8.0 + column * 38.3, 10.0 + row * 45.7, a});
    ++i;
  }
  return places;
}

core::Error WithCamera(Stage& s, double zoom, core::Vector2 offset,
                       const std::function<core::Error(Stage&)>& draw) {
  auto camera = rendering::NewStandardCamera();
  camera->SetZoom(zoom);
  camera->SetOffset(offset);
  if (core::Error err = s.renderer->SetCamera(camera)) {
    return err;
  }
  core::Error err = draw(s);
  core::Error reset = s.renderer->SetCamera(nullptr);
  return err ? err : reset;
}

// The full draw of the odd texture with one set of fields, at a few places.
core::Error Full(Stage& s, const std::function<void(rendering::DrawTexture2DExInput&)>& set) {
  for (int i = 0; i < 6; ++i) {
    rendering::DrawTexture2DExInput in;
    in.Texture = s.odd.get();
    in.Rect = s.odd->GetRect();
    in.Position = {20.3 + i * 29.1, 30.7 + (i % 3) * 37.9};
    in.Rotation = i * 47.9 - 30;
    set(in);
    if (core::Error err = s.renderer->DrawTexture2DEx(in)) {
      return err;
    }
  }
  return core::NoError();
}

// A tree of sprites with a shape and a label between them, optionally all
// under a screen layer; drawn by the tree's own Draw, which flushes.
core::Error Tree(Stage& s, bool onScreenLayer) {
  auto root = node::NewNode();
  std::shared_ptr<node::Node> parent = root;
  if (onScreenLayer) {
    auto layer = node::NewScreenLayer();
    root->AddChild(layer);
    parent = layer;
    auto world = node::NewSprite2D(s.square);
    world->Position = {3.5, 3.25};
    root->AddChild(world);
  }
  for (int i = 0; i < 5; ++i) {
    auto sprite = node::NewSprite2D(i % 2 == 0 ? s.odd : s.square);
    sprite->Position = {10.6 + i * 21.3, 20.2 + i * 11.7};
    sprite->Rotation = i * 31.7;
    parent->AddChild(sprite);
    if (i == 1) {
      auto rect = node::NewRectShape2D({40, 25}, {200, 30, 30, 160});
      rect->Position = {30.5, 30.5};
      parent->AddChild(rect);
    }
    if (i == 2) {
      auto label = node::NewLabel("Ag 12");
      label->Position = {40, 50};
      parent->AddChild(label);
    }
    if (i == 3) {
      auto circle = node::NewCircleShape2D(12, {30, 200, 40, 200});
      circle->Position = {90, 70};
      parent->AddChild(circle);
    }
  }
  return root->Draw(*s.renderer);
}

const Scene kScenes[] = {
    {"TurnsOfThePlainDraw", [](Stage& s) { return Sprites(s, Turns(), false); }},
    {"TurnsOfTheSquareOne", [](Stage& s) { return Sprites(s, Turns(), true); }},
    {"FractionalAndNegativePlaces",
     [](Stage& s) {
       return Sprites(s,
                      {{-10.7, -5.3, 0},
                       {190.2, 140.9, 12},
                       {-0.5, 70.5, 0},
                       {55.999, 0.001, 0},
                       {100.25, -8.75, 181},
                       {-20, 60, -33.3}},
                      false);
     }},
    {"ZoomTwo",
     [](Stage& s) {
       return WithCamera(s, 2, {-3.3, 2.7}, [](Stage& t) { return Sprites(t, Turns(), false); });
     }},
    {"ZoomHalf",
     [](Stage& s) {
       return WithCamera(s, 0.5, {5.5, -7.25}, [](Stage& t) { return Sprites(t, Turns(), true); });
     }},
    {"ZoomOdd",
     [](Stage& s) {
       return WithCamera(s, 1.37, {-1.1, 0.3}, [](Stage& t) { return Sprites(t, Turns(), false); });
     }},
    {"FullDrawScaledAndTurned",
     [](Stage& s) {
       return Full(s, [](rendering::DrawTexture2DExInput& in) {
         in.Scale = {1.7, 0.8};
         in.Origin = {16.5, 8.5};
         in.Pivot = {3.25, 12};
       });
     }},
    {"FullDrawRegions",
     [](Stage& s) {
       return Full(s, [](rendering::DrawTexture2DExInput& in) {
         in.Rect = {5, 3, 17, 9};
         in.Scale = {2, 2};
       });
     }},
    {"FullDrawRegionPastTheEdge",
     [](Stage& s) {
       return Full(s, [](rendering::DrawTexture2DExInput& in) { in.Rect = {20, 10, 30, 30}; });
     }},
    {"FullDrawFlipsMirrorsAndTints",
     [](Stage& s) {
       return Full(s, [](rendering::DrawTexture2DExInput& in) {
         in.FlipH = static_cast<int>(in.Position.X) % 2 == 0;
         in.FlipV = true;
         in.Scale = {-1.3, 1.1};
         in.Tint = {200, 150, 255, 180};
       });
     }},
    {"FullDrawUnturnedAndWholeTurns",
     [](Stage& s) {
       return Full(s, [](rendering::DrawTexture2DExInput& in) {
         in.Rotation = in.Position.X > 80 ? 720 : 0;
         in.Scale = {0.7, 1.9};
       });
     }},
    {"BlendModesBetweenBatches",
     [](Stage& s) {
       return Full(s, [](rendering::DrawTexture2DExInput& in) {
         in.Blend = in.Position.Y > 60 ? rendering::BlendMode::Add : rendering::BlendMode::Blend;
       });
     }},
    {"ManyOverlappingInRunsOfTwoTextures",
     [](Stage& s) {
       for (int i = 0; i < 1500; ++i) {
         const std::uint32_t n = Noise(static_cast<std::uint32_t>(i) + 7);
         sdl::SdlTexture2D* const t = (i / 37) % 2 == 0 ? s.odd.get() : s.square.get();
         const double x = static_cast<double>(n % 2200) / 10.0 - 15;
         const double y = static_cast<double>((n >> 11U) % 1700) / 10.0 - 15;
         const double angle = static_cast<double>(n >> 20U) / 11.3 - 180;
         if (core::Error err = s.renderer->DrawTexture2D({t, t->GetRect(), {x, y}, angle})) {
           return err;
         }
       }
       return core::NoError();
     }},
    {"TextureModsChangedThroughSdlBetweenDraws",
     [](Stage& s) {
       SDL_Texture* const raw = s.odd->GetSdlTexture();
       core::Error err = Sprites(s, {{10, 10, 20}, {30, 30, 0}}, false);
       SDL_SetTextureColorMod(raw, 255, 100, 50);
       SDL_SetTextureAlphaMod(raw, 120);
       if (!err) {
         err = Sprites(s, {{25, 20, 20}, {45, 40, 0}}, false);
       }
       SDL_SetTextureBlendMode(raw, SDL_BLENDMODE_ADD);
       if (!err) {
         err = Sprites(s, {{60, 30, 10}, {80, 50, 0}}, false);
       }
       SDL_SetTextureColorMod(raw, 255, 255, 255);
       SDL_SetTextureAlphaMod(raw, 255);
       SDL_SetTextureBlendMode(raw, SDL_BLENDMODE_BLEND);
       return err;
     }},
    {"TexturePixelsReplacedThroughSdlBetweenDraws",
     [](Stage& s) {
       auto own = NoiseTexture(*s.renderer, 20, 20, 5, true, false);
       if (own == nullptr) {
         return core::Error("no texture");
       }
       const auto draw = [&](double x, double y, double angle) {
         return s.renderer->DrawTexture2D({own.get(), own->GetRect(), {x, y}, angle});
       };
       core::Error err = draw(10.5, 10.5, 15);
       if (!err) {
         err = draw(40, 20, 0);
       }
       const std::vector<Uint32> flat(400, 0xFF30A0F0U);
       if (!err && SDL_UpdateTexture(own->GetSdlTexture(), nullptr, flat.data(), 80) != 0) {
         err = core::Error(SDL_GetError());
       }
       if (!err) {
         err = draw(25.25, 30.75, 30);
       }
       return err;
     }},
    {"ShapesAndLabelsBetweenSprites", [](Stage& s) { return Tree(s, false); }},
    {"OnAScreenLayerOverAZoomedWorld",
     [](Stage& s) {
       return WithCamera(s, 1.5, {2.5, 1.5}, [](Stage& t) { return Tree(t, true); });
     }},
    {"OnALogicalScreen",
     [](Stage& s) {
       core::Error err = s.renderer->SetLogicalSize(90, 70, rendering::ScaleMode::Fit);
       if (!err) {
         err = Sprites(s, Turns(), false);
       }
       if (!err) {
         err = s.renderer->SetScreenSpace(true);
       }
       if (!err) {
         err = Sprites(s, {{5.5, 5.5, 45}, {60.2, 40.1, 0}}, true);
       }
       core::Error off = s.renderer->SetScreenSpace(false);
       core::Error plain = s.renderer->SetLogicalSize(0, 0);
       return err ? err : (off ? off : plain);
     }},
};

class SpriteBatchTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string pid = std::to_string(::getpid());
    batched = MakeStage(true, "sapling batched " + pid);
    copied = MakeStage(false, "sapling copied " + pid);
    ASSERT_TRUE(batched.renderer && copied.renderer && batched.odd && copied.odd);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(batched.renderer->GetRenderer(), &info);
    // Without it the comparison below would hold two unbatched windows.
    ASSERT_TRUE(batched.renderer->IsBatchingDraws())
        << "the display's renderer (" << info.name << ") does not batch";
    ASSERT_FALSE(copied.renderer->IsBatchingDraws());
  }

  // Clears both to gray, runs `draw` on each and compares what they show.
  void Compare(const char* name, const SceneDraw& draw) {
    SCOPED_TRACE(name);
    std::vector<Uint32> shown[2];
    int i = 0;
    for (Stage* stage : {&batched, &copied}) {
      ASSERT_TRUE(Ok(stage->renderer->SetClearColor({40, 40, 60, 255})));
      ASSERT_TRUE(Ok(stage->renderer->Draw()));
      ASSERT_TRUE(Ok(draw(*stage)));
      ASSERT_TRUE(Ok(stage->renderer->Flush()));
      shown[i++] = ReadBack(*stage->renderer);
    }
    std::size_t drawn = 0;
    const Uint32 gray = shown[1][static_cast<std::size_t>(kWidth) * kHeight - 1];
    for (const Uint32 p : shown[1]) {
      drawn += p != gray ? 1 : 0;
    }
    EXPECT_GT(drawn, 200U) << "the scene shows too little to compare";
    EXPECT_TRUE(SamePixels(shown[0], shown[1]));
  }

  Stage batched;
  Stage copied;
};

class SpriteBatchSceneTest : public SpriteBatchTest, public testing::WithParamInterface<Scene> {};

TEST_P(SpriteBatchSceneTest, BatchedPixelsAreTheCopiesPixels) {
  Compare(GetParam().name, GetParam().draw);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SpriteBatchSceneTest, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& testCase) {
                           return std::string(testCase.param.name);
                         });

// A shape drawn between two sprites of one texture stays between them: the
// second sprite covers the rectangle, which covers the first.
TEST_F(SpriteBatchTest, AShapeBetweenTwoSpritesStaysBetweenThem) {
  const auto first = NoiseTexture(*batched.renderer, 8, 8, 5, false, false);
  ASSERT_NE(first, nullptr);
  SDL_SetTextureColorMod(first->GetSdlTexture(), 0, 0, 0);  // black texels
  sdl::SdlRenderer2D& r = *batched.renderer;
  ASSERT_TRUE(Ok(r.SetClearColor({0, 0, 255, 255})));
  ASSERT_TRUE(Ok(r.Draw()));
  ASSERT_TRUE(Ok(r.DrawTexture2D({first.get(), first->GetRect(), {10, 10}, 0})));
  ASSERT_TRUE(Ok(r.DrawRect({{14, 14, 8, 8}, {255, 0, 0, 255}})));
  ASSERT_TRUE(Ok(r.DrawTexture2D({first.get(), first->GetRect(), {18, 18}, 0})));
  // A game's own SDL call between draws lands between them too.
  SDL_Renderer* const raw = r.GetRenderer();
  SDL_SetRenderDrawColor(raw, 0, 255, 0, 255);
  const SDL_Rect own{24, 24, 4, 4};
  SDL_RenderFillRect(raw, &own);
  const std::vector<Uint32> shown = ReadBack(r);
  const auto at = [&](int x, int y) {
    return shown[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] & 0xFFFFFFU;
  };
  EXPECT_EQ(at(11, 11), 0x000000U) << "first sprite";
  EXPECT_EQ(at(15, 15), 0x0000FFU)
      << "rectangle over the first sprite";  // ABGR: red is the low byte
  EXPECT_EQ(at(19, 19), 0x000000U) << "second sprite over the rectangle";
  EXPECT_EQ(at(25, 25), 0x00FF00U) << "the game's own rectangle over the second sprite";
  EXPECT_EQ(at(30, 30), 0xFF0000U) << "background";
}

// A texture made by another window's renderer: SDL refuses it. One copy at a
// time says so at the draw; the batch can only say so when it goes out, and
// the tree's Draw() returns it in the same frame.
TEST_F(SpriteBatchTest, ASubmissionSdlRefusesIsTheTreeDrawsError) {
  // A texture of the other window's renderer, handed to this one as its own.
  SDL_Texture* const foreign = SDL_CreateTexture(
      copied.renderer->GetRenderer(), SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 16, 16);
  ASSERT_NE(foreign, nullptr) << SDL_GetError();
  const auto stranger =
      std::make_shared<sdl::SdlTexture2D>(batched.renderer->GetContext(), foreign);
  auto root = node::NewNode();
  root->AddChild(node::NewSprite2D(batched.odd));
  root->AddChild(node::NewSprite2D(stranger));
  const core::Error err = root->Draw(*batched.renderer);
  ASSERT_TRUE(err) << "the failure must be this frame's";
  EXPECT_NE(err.Message().find("not created with this renderer"), std::string::npos)
      << err.Message();
  // Reported once: nothing of it is left to fail again.
  EXPECT_TRUE(Ok(batched.renderer->Flush()));
  EXPECT_TRUE(Ok(batched.renderer->Draw()));
  // The sprite after it still draws.
  auto after = node::NewNode();
  after->AddChild(node::NewSprite2D(stranger));
  after->AddChild(node::NewSprite2D(batched.odd));
  EXPECT_TRUE(after->Draw(*batched.renderer));
  EXPECT_TRUE(Ok(batched.renderer->Flush()));
}

// Every refusal the draw can see itself still comes from the draw call.
TEST_F(SpriteBatchTest, ErrorsTheDrawCanSeeComeFromTheDrawItself) {
  sdl::SdlRenderer2D& r = *batched.renderer;
  ASSERT_TRUE(Ok(r.DrawTexture2D({batched.odd.get(), batched.odd->GetRect(), {1, 1}, 0})));
  auto gone = NoiseTexture(r, 4, 4, 3, false, false);
  gone->Destroy();
  const core::Error destroyed = r.DrawTexture2D({gone.get(), {0, 0, 4, 4}, {1, 1}, 0});
  ASSERT_TRUE(destroyed);
  EXPECT_EQ(destroyed.Message(), "texture or renderer has been destroyed");
  const core::Error foreign = r.DrawTexture2D({nullptr, {0, 0, 4, 4}, {1, 1}, 0});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign.Message(), "Texture is not an SdlTexture2D!");
  EXPECT_TRUE(Ok(r.Flush()));
  r.Destroy();
  const core::Error after = r.DrawTexture2D({batched.odd.get(), {0, 0, 33, 17}, {1, 1}, 0});
  ASSERT_TRUE(after);
  EXPECT_EQ(after.Message(), "texture or renderer has been destroyed");
}

// The last owner of a texture drops it while its draws wait: they go out
// before SDL frees it, and show as the copies do.
TEST_F(SpriteBatchTest, ATextureDroppedWhileItsDrawsWaitStillShows) {
  const SceneDraw draw = [](Stage& s) {
    auto doomed = NoiseTexture(*s.renderer, 24, 24, 11, true, false);
    if (doomed == nullptr) {
      return core::Error("no texture");
    }
    for (int i = 0; i < 10; ++i) {
      if (core::Error err = s.renderer->DrawTexture2D(
              {doomed.get(), doomed->GetRect(), {i * 15.5, i * 9.25}, i * 17.0})) {
        return err;
      }
    }
    doomed.reset();
    // The next draw of another texture must not touch the freed one.
    return s.renderer->DrawTexture2D({s.odd.get(), s.odd->GetRect(), {100.5, 20.5}, 10});
  };
  Compare("dropped mid-batch", draw);

  // Dropped from inside the tree's own draw, by a callback of a later node.
  const SceneDraw inTree = [](Stage& s) {
    auto root = node::NewNode();
    auto sprite = node::NewSprite2D(NoiseTexture(*s.renderer, 20, 12, 21, true, false));
    sprite->Position = {30.3, 40.7};
    sprite->Rotation = 12;
    root->AddChild(sprite);
    auto dropper = node::NewNode();
    node::Sprite2D* const raw = sprite.get();
    dropper->OnDraw2D([raw](rendering::Renderer2D&) {
      raw->SetTexture(nullptr);
      return core::NoError();
    });
    root->AddChild(dropper);
    return root->Draw(*s.renderer);
  };
  Compare("dropped by a draw callback", inTree);
}

// The renderer destroyed while draws wait: they are forgotten, nothing
// touches SDL afterwards, and the calls say the renderer is gone.
TEST_F(SpriteBatchTest, ARendererDestroyedWhileDrawsWaitForgetsThem) {
  sdl::SdlRenderer2D& r = *batched.renderer;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(Ok(r.DrawTexture2D({batched.odd.get(), batched.odd->GetRect(), {i * 3.0, 5}, 7})));
  }
  r.Destroy();
  EXPECT_TRUE(Ok(r.Flush()));
  const core::Error present = r.Draw();
  ASSERT_TRUE(present);
  EXPECT_EQ(present.Message(), "renderer has been destroyed");
  batched.odd.reset();  // its texture went with the renderer: nothing to free
  batched.renderer.reset();
}

// The switch: off unless the input field asks for it, whatever the
// environment says; asked for, on where the backend batches (checked in
// SetUp) unless the environment turns it off.
TEST_F(SpriteBatchTest, BatchingIsOffUnlessAskedForAndTheEnvironmentTurnsItOff) {
  sdl::SdlRenderer2DInput input{"sapling batch env", 32, 32, false};
  for (const char* value : {static_cast<const char*>(nullptr), "1", "on"}) {
    if (value != nullptr) {
      ::setenv("SAPLING_BATCH_DRAWS", value, 1);
    }
    auto byDefault = sdl::NewSdlRenderer2D(input);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_FALSE(byDefault->IsBatchingDraws()) << (value != nullptr ? value : "unset");
  }
  input.BatchDraws = true;
  for (const char* value : {"0", "off", "FALSE", "No"}) {
    ::setenv("SAPLING_BATCH_DRAWS", value, 1);
    auto r = sdl::NewSdlRenderer2D(input);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->IsBatchingDraws()) << value;
  }
  ::setenv("SAPLING_BATCH_DRAWS", "1", 1);
  auto on = sdl::NewSdlRenderer2D(input);
  ::unsetenv("SAPLING_BATCH_DRAWS");
  ASSERT_NE(on, nullptr);
  EXPECT_TRUE(on->IsBatchingDraws());
}

// A frame of many batched sprites in runs of two textures allocates nothing
// once the batch has seen its largest frame.
TEST_F(SpriteBatchTest, ASteadyFrameAllocatesNothing) {
  auto root = node::NewNode();
  for (int i = 0; i < 3000; ++i) {
    auto sprite = node::NewSprite2D((i / 100) % 2 == 0 ? batched.odd : batched.square);
    sprite->Position = {static_cast<double>(i % 190), static_cast<double>(i % 140)};
    sprite->Rotation = i * 0.7;
    root->AddChild(sprite);
  }
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(Ok(root->Draw(*batched.renderer)));
    ASSERT_TRUE(Ok(batched.renderer->Draw()));
  }
  counting_new::gAllocations = 0;
  counting_new::gCounting = true;
  core::Error err;
  for (int frame = 0; frame < 5 && !err; ++frame) {
    err = root->Draw(*batched.renderer);
    if (!err) {
      err = batched.renderer->Draw();
    }
  }
  counting_new::gCounting = false;
  ASSERT_TRUE(Ok(err));
  EXPECT_EQ(counting_new::gAllocations, 0U);
}

}  // namespace
