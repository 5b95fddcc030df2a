// The arena's rules, apart from any window: the player, the enemies that come
// at it, bullets, score and the game's states. Plain data and one Step; the
// game draws whatever the world holds, and the tests drive it directly.
#pragma once

#include <cstdint>
#include <vector>

namespace arena {

struct Vec {
  double X = 0;
  double Y = 0;
};

// What the player asks for in one frame, whatever the device.
struct Intent {
  Vec Move;              // length up to 1
  Vec Aim;               // a direction; zero keeps the last one
  bool Shoot = false;    // held: fires at the fire rate
  bool Restart = false;  // after a game over
};

enum class State : std::uint8_t { Playing, GameOver };

struct Enemy {
  Vec Position;
  double Dying = -1;  // below 0 while alive; seconds since it was hit after
  double Age = 0;     // seconds since it came, for its walk cycle
  std::uint32_t Id = 0;
};

struct Bullet {
  Vec Position;
  Vec Velocity;
  double Life = 0;  // seconds left
};

enum class EffectKind : std::uint8_t { Muzzle, Blast };

struct Effect {
  Vec Position;
  EffectKind Kind = EffectKind::Muzzle;
  double Age = 0;
};

struct Tuning {
  double HalfWidth = 800;  // the arena spans [-HalfWidth, HalfWidth] and so on
  double HalfHeight = 500;
  double PlayerSpeed = 280;
  double PlayerRadius = 12;
  double EnemyRadius = 13;
  double EnemySpeed = 90;       // at the start, growing with time survived
  double EnemySpeedGrowth = 3;  // per second survived
  double EnemyMaxSpeed = 220;
  double SpawnDistance = 400;  // from the player
  double FirstSpawn = 1.0;     // seconds after a start
  double SpawnInterval = 1.1;  // shrinking towards MinSpawnInterval
  double MinSpawnInterval = 0.35;
  double BulletSpeed = 760;
  double BulletRadius = 5;
  double BulletLife = 1.1;
  double FireInterval = 0.14;
  double DyingTime = 0.45;  // a hit enemy fades for this long
  double EffectTime = 0.3;
  double RestartDelay = 0.6;  // after a game over, before Shoot restarts
  std::size_t MaxEnemies = 48;
  std::size_t MaxBullets = 48;
  std::size_t MaxEffects = 64;
};

class World {
 public:
  explicit World(std::uint32_t seed = 1, Tuning tuning = {});

  // Advances by dt seconds. Allocates nothing: every list has its room.
  void Step(const Intent& intent, double dt);
  // A fresh game: the player in the middle, no enemies, score 0.
  void Restart();
  // Places an enemy (the spawner's own call, and the tests'); false when full.
  bool SpawnEnemyAt(Vec position);

  [[nodiscard]] State GetState() const noexcept { return state; }
  [[nodiscard]] Vec GetPlayer() const noexcept { return player; }
  [[nodiscard]] Vec GetAim() const noexcept { return aim; }
  [[nodiscard]] bool FacesLeft() const noexcept { return facesLeft; }
  [[nodiscard]] bool IsMoving() const noexcept { return moving; }
  [[nodiscard]] int GetScore() const noexcept { return score; }
  [[nodiscard]] int GetBest() const noexcept { return best; }
  [[nodiscard]] double GetSurvived() const noexcept { return survived; }
  [[nodiscard]] double GetSinceEnd() const noexcept { return sinceEnd; }
  // 0 right after a shot, 1 when the next may go.
  [[nodiscard]] double GetReload() const noexcept;
  // 0 right after a spawn, 1 when the next enemy comes.
  [[nodiscard]] double GetSpawnProgress() const noexcept;
  [[nodiscard]] const std::vector<Enemy>& GetEnemies() const noexcept { return enemies; }
  [[nodiscard]] const std::vector<Bullet>& GetBullets() const noexcept { return bullets; }
  [[nodiscard]] const std::vector<Effect>& GetEffects() const noexcept { return effects; }
  [[nodiscard]] const Tuning& GetTuning() const noexcept { return tuning; }

 private:
  void movePlayer(const Intent& intent, double dt);
  void fire(const Intent& intent, double dt);
  void moveEnemies(double dt);
  void moveBullets(double dt);
  void spawn(double dt);
  void age(double dt);
  void addEffect(Vec position, EffectKind kind);
  [[nodiscard]] double nextRandom() noexcept;  // [0, 1)
  [[nodiscard]] double spawnInterval() const noexcept;

  Tuning tuning;
  std::uint64_t random;
  State state = State::Playing;
  Vec player;
  Vec aim{1, 0};
  bool facesLeft = false;
  bool moving = false;
  int score = 0;
  int best = 0;
  double survived = 0;
  double sinceEnd = 0;
  double fireWait = 0;
  double spawnWait = 0;
  std::uint32_t nextId = 1;
  std::vector<Enemy> enemies;
  std::vector<Bullet> bullets;
  std::vector<Effect> effects;
};

}  // namespace arena
