// The texture cache over a loader of its own: which loads share a texture,
// which call the loader again, and what a sweep keeps. No window: the
// loader makes textures that only remember their path.

#include "sapling/rendering/texture_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rendering = sapling::rendering;

// Checks when the cache hands out a texture again and when it goes back to its loader.
// CountingLoader logs each requested path and returns a PathTexture or null, so the tests can
// compare that log with the pointers they get. NotDestroyed, given to the cache as its judge,
// reads the flag that Destroy sets. The tests' own shared pointers decide which textures stay
// alive.
class PathTexture final : public rendering::Texture2D {
 public:
  explicit PathTexture(std::string from) : path(std::move(from)) {}
  void Destroy() override { destroyed = true; }
  sapling::core::Vector2 GetCenter() override { return {}; }
  sapling::core::Rect2D GetRect() override { return {}; }

  std::string path;
  bool destroyed = false;
};

// Loads every path but "missing.png", counting the loads.
struct CountingLoader {
  std::vector<std::string> loads;

  rendering::TextureLoader Loader() {
    // The lambda captures this, so the CountingLoader must outlive the cache using it; each test
    // declares it first, so it is destroyed last.
    return [this](const std::string& path) -> std::shared_ptr<rendering::Texture2D> {
      // Logged before the missing.png check, so failed loads are counted too.
      loads.push_back(path);
      if (std::filesystem::path(path).filename() == "missing.png") {
        return nullptr;
      }
      return std::make_shared<PathTexture>(path);
    };
  }
};

bool NotDestroyed(rendering::Texture2D& texture) {
  // The cast is valid only because Loader makes nothing but PathTexture objects.
  return !static_cast<PathTexture&>(texture).destroyed;
}

TEST(TextureCacheTest, SharesATextureWhileHeldUnderEverySpellingOfItsPath) {
  CountingLoader counting;
  rendering::TextureCache cache(counting.Loader(), NotDestroyed);
  const std::string dir = std::filesystem::temp_directory_path().string();
  auto first = cache.Load(dir + "/a.png");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.Load(dir + "/a.png"), first);
  EXPECT_EQ(cache.Load(dir + "/./sub/../a.png"), first);
  // The returned pointer is a temporary that dies with this statement, so b.png adds a load but no
  // live texture.
  EXPECT_NE(cache.Load(dir + "/b.png"), first);
  EXPECT_EQ(counting.loads.size(), 2u);
  EXPECT_EQ(cache.LiveCount(), 1u) << "b.png was dropped at once";

  // A weak pointer watches the texture without keeping it alive itself.
  const std::weak_ptr<rendering::Texture2D> watch = first;
  first.reset();
  EXPECT_TRUE(watch.expired()) << "the cache held its texture strongly";
  EXPECT_EQ(cache.LiveCount(), 0u);
  EXPECT_NE(cache.Load(dir + "/a.png"), nullptr);
  EXPECT_EQ(counting.loads.size(), 3u) << "a dropped texture is loaded anew";
}

TEST(TextureCacheTest, TexturesItMayNotHandOutAndFailuresAreLoadedAgain) {
  CountingLoader counting;
  rendering::TextureCache cache(counting.Loader(), NotDestroyed);
  auto held = cache.Load("a.png");
  ASSERT_NE(held, nullptr);
  // The texture is still held after this, so only the judge can make the cache pass it over.
  held->Destroy();
  auto fresh = cache.Load("a.png");
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, held);
  // The replacement is now the shared one, although the destroyed texture is still held.
  EXPECT_EQ(cache.Load("a.png"), fresh);

  EXPECT_EQ(cache.Load("missing.png"), nullptr);
  EXPECT_EQ(cache.Load("missing.png"), nullptr);
  EXPECT_EQ(counting.loads,
            (std::vector<std::string>{"a.png", "a.png", "missing.png", "missing.png"}));

  // Without a judge every texture still held is handed out.
  rendering::TextureCache trusting(counting.Loader());
  auto kept = trusting.Load("c.png");
  kept->Destroy();
  EXPECT_EQ(trusting.Load("c.png"), kept);
}

TEST(TextureCacheTest, SweepsKeepTheTexturesStillHeld) {
  CountingLoader counting;
  rendering::TextureCache cache(counting.Loader(), NotDestroyed);
  std::vector<std::shared_ptr<rendering::Texture2D>> kept;
  for (int i = 0; i < 200; ++i) {
    auto texture = cache.Load("t" + std::to_string(i) + ".png");
    ASSERT_NE(texture, nullptr);
    // Keeps i = 0, 50, 100 and 150, four textures; the other 196 are released as their iteration
    // ends.
    if (i % 50 == 0) {
      kept.push_back(texture);
    }
  }
  EXPECT_EQ(cache.LiveCount(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Index i maps back to its path, so kept[3] must be t150.png.
    EXPECT_EQ(cache.Load("t" + std::to_string(i * 50) + ".png"), kept[i]);
  }
  // Still 200, so the four repeated loads never reached the loader.
  EXPECT_EQ(counting.loads.size(), 200u);
}

}  // namespace
