/*
 * Runs the game on plain numbers, one Step at a time. Each step first ages effects and dying
 * enemies. A finished game then only waits for a restart; a running one moves the player, fires,
 * moves bullets, moves enemies and spawns, in that order. Bullets go before enemies, so an enemy
 * shot in this step can no longer touch the player. The helpers pass nothing to each other: they
 * work through the World's fields.
 */
#include "rules.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace arena {

namespace {

double Length(Vec v) { return std::hypot(v.X, v.Y); }

bool Finite(Vec v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

// The test is strict: with the default radii a bullet hits below 5 + 13 = 18 units and misses at
// exactly 18.
bool Touch(Vec a, Vec b, double distance) {
  const double dx = a.X - b.X;
  const double dy = a.Y - b.Y;
  return dx * dx + dy * dy < distance * distance;
}

// Drops the elements `gone` says so, keeping the order of the rest.
template <typename T, typename Gone>
void DropIf(std::vector<T>& list, Gone gone) {
  list.erase(std::remove_if(list.begin(), list.end(), gone), list.end());
}

}  // namespace

// A 32-bit seed changes only the low half of the constant, so the state is never zero, a value
// xorshift could not leave.
World::World(std::uint32_t seed, Tuning chosen)
    : tuning(chosen), random(0x9E3779B97F4A7C15ULL ^ seed) {
  enemies.reserve(tuning.MaxEnemies);
  bullets.reserve(tuning.MaxBullets);
  effects.reserve(tuning.MaxEffects);
  Restart();
}

// best, random and nextId are left alone: the best score outlives a game, the next game draws new
// numbers, and ids go on counting.
void World::Restart() {
  state = State::Playing;
  player = {};
  aim = {1, 0};
  facesLeft = false;
  moving = false;
  score = 0;
  survived = 0;
  sinceEnd = 0;
  fireWait = 0;
  spawnWait = tuning.FirstSpawn;
  enemies.clear();
  bullets.clear();
  effects.clear();
}

double World::nextRandom() noexcept {
  // xorshift64*: the same seed gives the same game.
  random ^= random >> 12;
  random ^= random << 25;
  random ^= random >> 27;
  // The multiplication shapes only the result, not the stored state. Shifting by 11 keeps 53 bits,
  // as many as a double holds, so the largest result is just below 1.
  return static_cast<double>((random * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
}

double World::spawnInterval() const noexcept {
  // With the defaults the gap shrinks from 1.1 s and reaches the 0.35 floor after 62.5 s.
  return std::max(tuning.MinSpawnInterval, tuning.SpawnInterval - survived * 0.012);
}

double World::GetReload() const noexcept {
  return tuning.FireInterval > 0 ? std::clamp(1 - fireWait / tuning.FireInterval, 0.0, 1.0) : 1;
}

double World::GetSpawnProgress() const noexcept {
  const double interval = spawnInterval();
  return interval > 0 ? std::clamp(1 - spawnWait / interval, 0.0, 1.0) : 1;
}

bool World::SpawnEnemyAt(Vec position) {
  if (enemies.size() >= tuning.MaxEnemies || !Finite(position)) {
    return false;
  }
  enemies.push_back({position, -1, 0, nextId++});
  return true;
}

void World::addEffect(Vec position, EffectKind kind) {
  if (effects.size() >= tuning.MaxEffects) {
    effects.erase(effects.begin());  // the oldest makes room
  }
  effects.push_back({position, kind, 0});
}

void World::Step(const Intent& intent, double dt) {
  if (!(dt > 0)) {
    return;  // no time, or not a number: nothing happens
  }
  dt = std::min(dt, 0.25);  // a stall is not a leap through the enemies
  // Ageing comes before the state test, so blasts and dying enemies play out after a game over
  // too.
  age(dt);
  if (state == State::GameOver) {
    sinceEnd += dt;
    if (intent.Restart || (intent.Shoot && sinceEnd >= tuning.RestartDelay)) {
      best = std::max(best, score);
      Restart();
    }
    return;
  }
  survived += dt;
  movePlayer(intent, dt);
  fire(intent, dt);
  moveBullets(dt);
  moveEnemies(dt);
  spawn(dt);
}

void World::age(double dt) {
  for (Effect& effect : effects) {
    effect.Age += dt;
  }
  DropIf(effects, [&](const Effect& e) { return e.Age >= tuning.EffectTime; });
  for (Enemy& enemy : enemies) {
    enemy.Age += dt;
    // Only a hit enemy's clock runs: adding to the -1 of a living one would make it count as hit
    // after a second.
    if (enemy.Dying >= 0) {
      enemy.Dying += dt;
    }
  }
  DropIf(enemies, [&](const Enemy& e) { return e.Dying >= tuning.DyingTime; });
}

void World::movePlayer(const Intent& intent, double dt) {
  Vec move = Finite(intent.Move) ? intent.Move : Vec{};
  const double length = Length(move);
  // Only longer moves are cut to length 1: (1, 1) becomes about (0.71, 0.71), so diagonals are no
  // faster, while a half-pushed stick keeps half speed.
  if (length > 1) {
    move = {move.X / length, move.Y / length};
  }
  moving = length > 0.05;
  player.X =
      std::clamp(player.X + move.X * tuning.PlayerSpeed * dt, -tuning.HalfWidth, tuning.HalfWidth);
  player.Y = std::clamp(player.Y + move.Y * tuning.PlayerSpeed * dt, -tuning.HalfHeight,
                        tuning.HalfHeight);
  if (Finite(intent.Aim)) {
    // A tiny aim keeps the last direction and avoids a division by zero. aim stays of length 1,
    // which fire relies on for the muzzle's distance and the bullet's speed.
    if (const double aimLength = Length(intent.Aim); aimLength > 1e-6) {
      aim = {intent.Aim.X / aimLength, intent.Aim.Y / aimLength};
    }
  }
  // Facing follows the aim, with a dead band so aiming straight up or down
  // does not flicker between the two.
  if (aim.X < -0.05) {
    facesLeft = true;
  } else if (aim.X > 0.05) {
    facesLeft = false;
  }
}

void World::fire(const Intent& intent, double dt) {
  // The wait stops at zero, so overshoot is lost: at 60 steps a second the default 0.14 s takes 9
  // steps, 0.15 s.
  fireWait = std::max(0.0, fireWait - dt);
  if (!intent.Shoot || fireWait > 0 || bullets.size() >= tuning.MaxBullets) {
    return;
  }
  fireWait = tuning.FireInterval;
  const Vec muzzle{player.X + aim.X * (tuning.PlayerRadius + 8),
                   player.Y + aim.Y * (tuning.PlayerRadius + 8)};
  bullets.push_back(
      {muzzle, {aim.X * tuning.BulletSpeed, aim.Y * tuning.BulletSpeed}, tuning.BulletLife});
  addEffect(muzzle, EffectKind::Muzzle);
}

void World::moveBullets(double dt) {
  for (Bullet& bullet : bullets) {
    bullet.Position.X += bullet.Velocity.X * dt;
    bullet.Position.Y += bullet.Velocity.Y * dt;
    bullet.Life -= dt;
    for (Enemy& enemy : enemies) {
      if (enemy.Dying < 0 &&
          Touch(bullet.Position, enemy.Position, tuning.BulletRadius + tuning.EnemyRadius)) {
        enemy.Dying = 0;  // one hit kills
        bullet.Life = 0;
        ++score;
        addEffect(enemy.Position, EffectKind::Blast);
        break;
      }
    }
  }
  DropIf(bullets, [](const Bullet& b) { return b.Life <= 0; });
}

void World::moveEnemies(double dt) {
  const double speed =
      std::min(tuning.EnemyMaxSpeed, tuning.EnemySpeed + survived * tuning.EnemySpeedGrowth);
  for (Enemy& enemy : enemies) {
    if (enemy.Dying >= 0) {
      continue;
    }
    const Vec to{player.X - enemy.Position.X, player.Y - enemy.Position.Y};
    const double distance = Length(to);
    if (distance > 1e-9) {
      // The last step is cut to the distance left, so an enemy does not jump past the player.
      const double step = std::min(distance, speed * dt);
      enemy.Position.X += to.X / distance * step;
      enemy.Position.Y += to.Y / distance * step;
    }
    if (Touch(enemy.Position, player, tuning.EnemyRadius + tuning.PlayerRadius)) {
      state = State::GameOver;  // a touch ends the game
      sinceEnd = 0;
      best = std::max(best, score);
      addEffect(player, EffectKind::Blast);
      return;
    }
  }
}

void World::spawn(double dt) {
  spawnWait -= dt;
  if (spawnWait > 0) {
    return;
  }
  // Adding to the overshoot keeps the pace: a wait of -0.01 plus 1.1 gives 1.09. The timer moves
  // on even when the list is full and nothing is placed.
  spawnWait += spawnInterval();
  spawnWait = std::max(spawnWait, 0.0);
  const double angle = nextRandom() * 2 * std::numbers::pi;
  // With the player in the corner (800, 500) and an angle of 45 degrees, both coordinates clamp
  // back to the player's own; the opposite side gives about (517, 217).
  const Vec at{std::clamp(player.X + std::cos(angle) * tuning.SpawnDistance, -tuning.HalfWidth,
                          tuning.HalfWidth),
               std::clamp(player.Y + std::sin(angle) * tuning.SpawnDistance, -tuning.HalfHeight,
                          tuning.HalfHeight)};
  // Clamped into a corner right beside the player it would be unfair: go
  // round to the opposite side instead.
  if (Touch(at, player, tuning.SpawnDistance / 2)) {
    (void)SpawnEnemyAt({std::clamp(player.X - std::cos(angle) * tuning.SpawnDistance,
                                   -tuning.HalfWidth, tuning.HalfWidth),
                        std::clamp(player.Y - std::sin(angle) * tuning.SpawnDistance,
                                   -tuning.HalfHeight, tuning.HalfHeight)});
    return;
  }
  (void)SpawnEnemyAt(at);
}

}  // namespace arena
