/*
 * Copies a World into scene nodes for drawing, without changing the world. The constructor builds
 * the floor, the player with its camera, and a pool of hidden sprites for each list, sized by the
 * tuning's limits. After that, Show moves and restyles those sprites: slot i takes element i of
 * its list, and the slots left over are hidden. Lists close up when something goes, so a slot may
 * show another enemy or effect from one call to the next, and its old looks must be overwritten.
 */
#include "world_view.hpp"

#include <algorithm>
#include <cmath>

namespace arena {

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
using rendering::BlendMode;
using rendering::Color;

constexpr double kZoom = 2;
constexpr double kPlayerFps = 10;  // walk cycles, frames per second
constexpr double kEnemyFps = 8;    // the world's pixels, twice as large on screen

// Draw order inside the world: floor, shadows, bodies, bullets, light.
constexpr int kFloorZ = -10;
constexpr int kShadowZ = -1;
constexpr int kBodyZ = 0;
constexpr int kPlayerZ = 1;
constexpr int kBulletZ = 2;
constexpr int kLightZ = 5;

// The lists are filled in step, so one index finds all the parts of a slot. A walker is stored
// twice, the same object once as an animation and once as a plain sprite, so Hide needs only the
// sprites.
Pool NewPool(node::Node& parent, const Sheet& sheet, sheet::Cell cell, std::size_t count, int z,
             bool shadows, double walkFps = 0) {
  Pool pool;
  for (std::size_t i = 0; i < count; ++i) {
    if (shadows) {
      Sprite shadow = NewCellSprite(sheet, sheet::kShadow, kShadowZ);
      shadow->SetVisible(false);
      parent.AddChild(shadow);
      pool.shadows.push_back(shadow);
    }
    Sprite sprite;
    if (walkFps > 0) {
      Walker walker = NewWalker(sheet, cell, z, walkFps);
      pool.walkers.push_back(walker);
      sprite = walker;
    } else {
      sprite = NewCellSprite(sheet, cell, z);
    }
    sprite->SetVisible(false);
    parent.AddChild(sprite);
    pool.sprites.push_back(sprite);
  }
  return pool;
}

// The floor and a wall round it, in tiles.
void AddFloor(node::Node& world, const Sheet& sheet, const Tuning& tuning) {
  const int cell = sheet::kCell;
  const int columns = static_cast<int>(std::ceil(tuning.HalfWidth * 2 / cell)) + 2;
  const int rows = static_cast<int>(std::ceil(tuning.HalfHeight * 2 / cell)) + 2;
  // At the default width the left wall starts at -848 and the floor runs from -816 to 816, half a
  // cell past the arena, so a player stopped at the edge still stands wholly on floor.
  const double left = -tuning.HalfWidth - cell - kHalfCell;
  const double top = -tuning.HalfHeight - cell - kHalfCell;
  for (int row = 0; row <= rows; ++row) {
    for (int column = 0; column <= columns; ++column) {
      const bool edge = row == 0 || column == 0 || row == rows || column == columns;
      Sprite tile = NewCellSprite(sheet, edge ? sheet::kWall : sheet::kFloor, kFloorZ);
      tile->Origin.reset();  // tiles sit by their top-left corner
      tile->Position = {left + column * cell, top + row * cell};
      world.AddChild(tile);
    }
  }
}

// An enemy's looks: whole while it lives, a flash when hit, then fading and
// swelling as it dies.
void ShowFoeHealth(const Enemy& foe, double dyingTime, node::Sprite2D& sprite,
                   node::Sprite2D& under) {
  // Undoes what dying did to the slot: its last enemy may have left it faded and swollen.
  if (foe.Dying < 0) {
    sprite.Tint = {};
    sprite.Blend = BlendMode::Blend;
    sprite.Scale = {1, 1};
    under.Tint = {};
  } else if (foe.Dying < 0.08) {
    sprite.Blend = BlendMode::Add;  // the hit flash: its colors added to the floor's
    sprite.Tint = {255, 255, 255, 255};
  } else {
    // Halfway, at 0.225 of 0.45 s, left is 0.5: alpha 127 and scale 1.3. The shadow fades along
    // but keeps its size.
    const double left = 1 - foe.Dying / dyingTime;  // fades as it dies
    sprite.Blend = BlendMode::Blend;
    sprite.Tint = {255, 255, 255, Alpha(left)};
    sprite.Scale = {1 + (1 - left) * 0.6, 1 + (1 - left) * 0.6};
    under.Tint = {255, 255, 255, Alpha(left)};
  }
}

void ShowEffect(const Effect& light, double effectTime, node::Sprite2D& sprite) {
  const double t = light.Age / effectTime;
  sprite.SetVisible(true);
  sprite.Position = ToVector(light.Position);
  if (light.Kind == EffectKind::Muzzle) {
    // A slot may go from a flash to a blast and back, so both branches set region, scale and
    // rotation.
    sprite.Region = CellRect(sheet::kMuzzle);
    sprite.Scale = {1.2 - t * 0.6, 1.2 - t * 0.6};
    sprite.Rotation = light.Age * 900;
  } else {
    // A t of 0.5 picks frame 2; the min keeps an age at the limit on the last frame.
    const int frame = std::min(sheet::kBlastFrames - 1, static_cast<int>(t * sheet::kBlastFrames));
    sprite.Region = CellRect(sheet::kBlast, frame);
    sprite.Scale = {2, 2};
    sprite.Rotation = 0;
  }
  // Opaque until t passes 0.2, then down to about a fifth when the effect ends.
  sprite.Tint = {255, 255, 255, Alpha(1.2 - t)};
}

}  // namespace

// `from` is the number of slots in use; a value past the end hides nothing. Shadows are either
// absent or as many as the sprites.
void Pool::Hide(std::size_t from) {
  for (std::size_t i = from; i < sprites.size(); ++i) {
    sprites[i]->SetVisible(false);
    if (!shadows.empty()) {
      shadows[i]->SetVisible(false);
    }
  }
}

WorldView::WorldView(const std::shared_ptr<sapling::sdl::SdlRenderer2D>& renderer,
                     const Sheet& sheet, const Tuning& worldTuning)
    : tuning(worldTuning), scene(node::NewNode2D()) {
  AddFloor(*scene, sheet, tuning);
  enemies = NewPool(*scene, sheet, sheet::kEnemy, tuning.MaxEnemies, kBodyZ, true, kEnemyFps);
  bullets = NewPool(*scene, sheet, sheet::kBullet, tuning.MaxBullets, kBulletZ, false);
  effects = NewPool(*scene, sheet, sheet::kMuzzle, tuning.MaxEffects, kLightZ, false);
  for (const Sprite& effect : effects.sprites) {
    effect->Blend = BlendMode::Add;  // light adds up
  }
  player = node::NewNode2D();
  body = NewWalker(sheet, sheet::kPlayer, kPlayerZ, kPlayerFps);
  Sprite shadow = NewCellSprite(sheet, sheet::kShadow, kShadowZ);
  shadow->Position = {0, 13};
  auto camera = node::NewCamera2D(renderer, rendering::NewCenteredCamera());
  camera->Zoom = kZoom;
  camera->OnReady([view = camera.get()]() -> core::Error { return view->Enable(); });
  // Shadow, body and camera hang from one node, so moving the player moves all three and the view
  // follows.
  player->AddChild(shadow);
  player->AddChild(body);
  player->AddChild(camera);
  scene->AddChild(player);
}

core::Error WorldView::Show(const World& world) {
  // An error ends the call here, leaving the later sprites as they were.
  if (core::Error err = showPlayer(world)) {
    return err;
  }
  if (core::Error err = showEnemies(world)) {
    return err;
  }
  showBullets(world);
  showEffects(world);
  return core::NoError();
}

// The player: facing where it aims, walking while it moves, red once hit.
core::Error WorldView::showPlayer(const World& world) {
  const bool over = world.GetState() == State::GameOver;
  player->Position = ToVector(world.GetPlayer());
  // IsMoving keeps its last value after a game over, since the world no longer moves the player,
  // so `over` is tested too.
  const char* const gait = world.IsMoving() && !over ? "walk" : "stand";
  if (body->GetClip() != gait) {
    if (core::Error err = body->Play(gait)) {
      return err;
    }
  }
  body->FlipH = world.FacesLeft();
  // The color changes every eighth of a second: bright until 0.125, dark until 0.25, and so on.
  const bool flash = over && static_cast<int>(world.GetSinceEnd() * 8) % 2 == 0;
  body->Tint = over ? (flash ? Color{255, 60, 60, 255} : Color{160, 40, 40, 255}) : Color{};
  return core::NoError();
}

core::Error WorldView::showEnemies(const World& world) {
  const std::vector<Enemy>& foes = world.GetEnemies();
  for (std::size_t i = 0; i < foes.size() && i < enemies.sprites.size(); ++i) {
    const Enemy& foe = foes[i];
    node::AnimatedSprite2D& sprite = *enemies.walkers[i];
    node::Sprite2D& under = *enemies.shadows[i];
    sprite.SetVisible(true);
    under.SetVisible(true);
    sprite.Position = ToVector(foe.Position);
    // The shadow is a sibling of the enemy, not its child, so it is placed by hand, 13 below as
    // the player's is.
    under.Position = {foe.Position.X, foe.Position.Y + 13};
    // Walking while it lives, its step held as it dies.
    if (foe.Dying < 0 && !sprite.IsPlaying()) {
      // A slot paused for a dying enemy starts walking again for the living one now in it.
      if (core::Error err = sprite.Play("walk")) {
        return err;
      }
    } else if (foe.Dying >= 0) {
      sprite.Pause();
    }
    sprite.FlipH = foe.Position.X > world.GetPlayer().X;  // faces the player
    ShowFoeHealth(foe, tuning.DyingTime, sprite, under);
  }
  enemies.Hide(foes.size());
  return core::NoError();
}

void WorldView::showBullets(const World& world) {
  const std::vector<Bullet>& shots = world.GetBullets();
  // Bullets change only in place and visibility; their looks were set when the pool was made.
  for (std::size_t i = 0; i < shots.size() && i < bullets.sprites.size(); ++i) {
    bullets.sprites[i]->SetVisible(true);
    bullets.sprites[i]->Position = ToVector(shots[i].Position);
  }
  bullets.Hide(shots.size());
}

void WorldView::showEffects(const World& world) {
  const std::vector<Effect>& lights = world.GetEffects();
  for (std::size_t i = 0; i < lights.size() && i < effects.sprites.size(); ++i) {
    ShowEffect(lights[i], tuning.EffectTime, *effects.sprites[i]);
  }
  effects.Hide(lights.size());
}

}  // namespace arena
