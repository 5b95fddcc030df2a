#pragma once

// The world as the player sees it: the floor, pools of sprites for the
// enemies, bullets and effects, and the player carrying the camera, so the
// view follows it. Shown from the rules' world once a frame.

#include <cstddef>
#include <memory>
#include <vector>

#include <sapling/sapling.hpp>

#include "rules.hpp"
#include "sprites.hpp"

namespace arena {

// Sprites that show one of the world's lists: shown and placed each frame,
// never made or freed while the game runs.
struct Pool {
  std::vector<Sprite> sprites;
  std::vector<Sprite> shadows;  // empty for things that cast none
  std::vector<Walker> walkers;  // the same sprites, when they walk

  void Hide(std::size_t from);
};

class WorldView {
 public:
  WorldView(const std::shared_ptr<sapling::sdl::SdlRenderer2D>& renderer, const Sheet& sheet,
            const Tuning& tuning);

  // The node to add to the tree; pausing it holds the world's looks still.
  [[nodiscard]] const std::shared_ptr<sapling::node::Node2D>& GetScene() const { return scene; }

  // Places and colors every sprite as `world` stands now.
  [[nodiscard]] sapling::core::Error Show(const World& world);

 private:
  [[nodiscard]] sapling::core::Error showPlayer(const World& world);
  [[nodiscard]] sapling::core::Error showEnemies(const World& world);
  void showBullets(const World& world);
  void showEffects(const World& world);

  Tuning tuning;
  std::shared_ptr<sapling::node::Node2D> scene;
  Pool enemies;
  Pool bullets;
  Pool effects;
  std::shared_ptr<sapling::node::Node2D> player;
  Walker body;
};

}  // namespace arena
