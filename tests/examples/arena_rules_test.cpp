// The arena's rules without a window: hits, touches, restarts, spawning,
// the fire rate, bad input, and that a long game allocates nothing.
#include "rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using arena::Intent;
using arena::State;
using arena::Tuning;
using arena::Vec;
using arena::World;

// Times in these tests are in seconds, stepped at 60 frames a second.
constexpr double kFrame = 1.0 / 60;

// No enemies come by themselves, so a test places its own.
Tuning Quiet() {
  // The first spawn lies 1e9 seconds away, which no test here comes near, so the lists hold just
  // what SpawnEnemyAt puts there.
  Tuning t;
  t.FirstSpawn = 1e9;
  return t;
}

// Steps whole frames while the elapsed time is below seconds, so a part frame rounds up: 0.12 s is
// 7.2 frames and runs 8 steps. Zero seconds runs none. It doesn't stop at game over, so the rest
// of the time then passes in the ended world.
void Play(World& world, const Intent& intent, double seconds) {
  for (double t = 0; t < seconds; t += kFrame) {
    world.Step(intent, kFrame);
  }
}

Intent ShootAt(Vec aim) {
  Intent i;
  i.Aim = aim;
  i.Shoot = true;
  return i;
}

TEST(ArenaRulesTest, AHitKillsOneEnemyAndScores) {
  World world(1, Quiet());
  ASSERT_TRUE(world.SpawnEnemyAt({150, 0}));
  ASSERT_TRUE(world.SpawnEnemyAt({190, 0}));  // behind the first, on the same line
  world.Step(ShootAt({1, 0}), kFrame);        // one shot, then hold fire
  Play(world, {}, 0.12);
  EXPECT_EQ(world.GetScore(), 1) << "one bullet kills one enemy, not both";
  // Both are still listed because a killed enemy stays while it fades. Dying tells them apart:
  // zero or more is fading, negative is alive.
  ASSERT_EQ(world.GetEnemies().size(), 2U);
  int dying = 0;
  for (const arena::Enemy& e : world.GetEnemies()) {
    dying += e.Dying >= 0 ? 1 : 0;
  }
  EXPECT_EQ(dying, 1);
  EXPECT_TRUE(world.GetBullets().empty()) << "the bullet is spent on its hit";
  // The dead one fades out and is gone; a dying enemy is no longer a threat.
  Play(world, {}, world.GetTuning().DyingTime + 0.05);
  ASSERT_EQ(world.GetEnemies().size(), 1U);
  EXPECT_LT(world.GetEnemies()[0].Dying, 0);
  EXPECT_EQ(world.GetState(), State::Playing);
}

TEST(ArenaRulesTest, AShotMissesWhatIsNotInItsWay) {
  World world(1, Quiet());
  ASSERT_TRUE(world.SpawnEnemyAt({0, 300}));  // below, while aiming right
  Play(world, ShootAt({1, 0}), 0.3);
  EXPECT_EQ(world.GetScore(), 0);
}

TEST(ArenaRulesTest, ATouchEndsTheGameAndFreezesTheWorld) {
  World world(1, Quiet());
  ASSERT_TRUE(world.SpawnEnemyAt({60, 0}));
  // One second is more than the enemy needs to walk 60 units, so the last steps already run in the
  // ended game.
  Play(world, {}, 1.0);
  ASSERT_EQ(world.GetState(), State::GameOver);
  // Taken after the end, so any later movement would break the exact comparison below.
  const Vec enemy = world.GetEnemies()[0].Position;
  Intent move;
  move.Move = {1, 0};
  Play(world, move, 0.5);
  EXPECT_EQ(world.GetPlayer().X, 0) << "the player can't move after the end";
  EXPECT_EQ(world.GetEnemies()[0].Position.X, enemy.X) << "nor can the enemies";
}

TEST(ArenaRulesTest, RestartResetsEverythingButTheBest) {
  World world(1, Quiet());
  ASSERT_TRUE(world.SpawnEnemyAt({150, 0}));
  Play(world, ShootAt({1, 0}), 0.3);
  ASSERT_EQ(world.GetScore(), 1);
  ASSERT_TRUE(world.SpawnEnemyAt({-60, 0}));
  // Stepped by hand to stop on the very frame the game ends, since the restart delay is tested
  // from there; Play would run past it. The limit of 120 frames keeps a missing touch from looping
  // forever.
  for (int f = 0; f < 120 && world.GetState() == State::Playing; ++f) {
    world.Step({}, kFrame);
  }
  ASSERT_EQ(world.GetState(), State::GameOver);

  // Fire held through the end does not restart at once: only after the delay.
  world.Step(ShootAt({1, 0}), kFrame);
  EXPECT_EQ(world.GetState(), State::GameOver);
  // Fire is released while the delay runs out, then pressed again for the restart.
  Play(world, {}, world.GetTuning().RestartDelay);
  world.Step(ShootAt({1, 0}), kFrame);
  ASSERT_EQ(world.GetState(), State::Playing);
  EXPECT_EQ(world.GetScore(), 0);
  EXPECT_EQ(world.GetBest(), 1);
  EXPECT_TRUE(world.GetEnemies().empty());
  // The press that restarts must not also fire a bullet in the same step.
  EXPECT_TRUE(world.GetBullets().empty());
  EXPECT_EQ(world.GetPlayer().X, 0);
  EXPECT_EQ(world.GetPlayer().Y, 0);
  EXPECT_EQ(world.GetSurvived(), 0);
}

TEST(ArenaRulesTest, RestartKeyWorksAtOnce) {
  World world(1, Quiet());
  // Close enough to touch the player within a single step.
  ASSERT_TRUE(world.SpawnEnemyAt({20, 0}));
  world.Step({}, kFrame);
  ASSERT_EQ(world.GetState(), State::GameOver);
  Intent restart;
  restart.Restart = true;
  world.Step(restart, kFrame);
  EXPECT_EQ(world.GetState(), State::Playing);
}

TEST(ArenaRulesTest, EnemiesComeOnTimeFromAfarAndAreCapped) {
  Tuning t;
  t.MaxEnemies = 5;
  World world(7, t);
  // Stops about two frames short of the first spawn; the three frames after it then cross that
  // moment, with room for Play's rounding.
  Play(world, {}, t.FirstSpawn - 2 * kFrame);
  EXPECT_TRUE(world.GetEnemies().empty()) << "nothing before the first spawn";
  Play(world, {}, 3 * kFrame);
  ASSERT_EQ(world.GetEnemies().size(), 1U);
  const Vec at = world.GetEnemies()[0].Position;
  EXPECT_GT(std::hypot(at.X, at.Y), t.SpawnDistance / 2) << "no enemy appears beside the player";
  EXPECT_LE(std::abs(at.X), t.HalfWidth);
  EXPECT_LE(std::abs(at.Y), t.HalfHeight);

  // Run about without dying (the enemies are slow): the count never passes the cap.
  Tuning slow = t;
  // With no speed and no growth the enemies stay where they appear and the player stands still, so
  // no touch ends the run before the cap is reached.
  slow.EnemySpeed = 0;
  slow.EnemySpeedGrowth = 0;
  World crowded(7, slow);
  Play(crowded, {}, 20);
  EXPECT_EQ(crowded.GetEnemies().size(), slow.MaxEnemies);
  // The cap also binds enemies placed by hand: a full list refuses and returns false.
  EXPECT_FALSE(crowded.SpawnEnemyAt({300, 300}));
}

TEST(ArenaRulesTest, HeldFireShootsAtTheFireRate) {
  World world(1, Quiet());
  const Tuning& t = world.GetTuning();
  int shots = 0;
  std::size_t before = 0;
  for (int frame = 0; frame < 60; ++frame) {
    world.Step(ShootAt({0, -1}), kFrame);
    // A new bullet is one more than the last frame's, less the spent ones (none: nothing is hit).
    if (world.GetBullets().size() > before) {
      ++shots;
    }
    before = world.GetBullets().size();
  }
  // The first shot leaves at once and the others follow one interval apart: an interval of 0.3 s
  // would give shots at 0, 0.3, 0.6 and 0.9, which is ceil(3.33) = 4. Shots fall on frame edges,
  // hence the tolerance of one.
  const int expected = static_cast<int>(std::ceil(1.0 / t.FireInterval));
  EXPECT_NEAR(shots, expected, 1);
  EXPECT_LT(world.GetReload(), 1.0);
  Play(world, {}, t.BulletLife + kFrame);
  EXPECT_TRUE(world.GetBullets().empty()) << "bullets run out of life";
}

TEST(ArenaRulesTest, FacingFollowsTheAimWithADeadBand) {
  World world(1, Quiet());
  // The rows share one world and their order matters: an aim with little or no sideways part keeps
  // the side the row before it left. So {0.02, -1} stays left after a left aim, and {0, -1} stays
  // right after {1, 0.5}.
  const struct {
    Vec aim;
    bool left;
  } steps[] = {{{-1, 0}, true},  {{0, 1}, true},  {{0.02, -1}, true}, {{1, 0.5}, false},
               {{0, -1}, false}, {{0, 0}, false}, {{-0.5, 3}, true}};
  for (const auto& step : steps) {
    Intent i;
    i.Aim = step.aim;
    world.Step(i, kFrame);
    EXPECT_EQ(world.FacesLeft(), step.left) << "aim (" << step.aim.X << ", " << step.aim.Y << ")";
  }
}

TEST(ArenaRulesTest, ThePlayerStaysInTheArena) {
  World world(1, Quiet());
  Intent i;
  i.Move = {5, -5};  // too long, held to length 1
  Play(world, i, 10);
  EXPECT_EQ(world.GetPlayer().X, world.GetTuning().HalfWidth);
  EXPECT_EQ(world.GetPlayer().Y, -world.GetTuning().HalfHeight);
}

TEST(ArenaRulesTest, BadTimeAndBadInputChangeNothing) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A fresh world for each value, so one bad step can't hide behind another.
  for (const double dt : {0.0, -1.0, kNaN, -kInf}) {
    World world(1, Quiet());
    ASSERT_TRUE(world.SpawnEnemyAt({100, 0}));
    Intent i;
    i.Move = {1, 0};
    world.Step(i, dt);
    EXPECT_EQ(world.GetPlayer().X, 0) << "dt " << dt;
    EXPECT_EQ(world.GetEnemies()[0].Position.X, 100) << "dt " << dt;
  }
  // An endless frame is a stall: one capped step, not a leap into the wall.
  World stalled(1, Quiet());
  Intent right;
  right.Move = {1, 0};
  stalled.Step(right, kInf);
  // The step is capped at a quarter of a second, so a speed of 200 would move the player 50 units.
  EXPECT_NEAR(stalled.GetPlayer().X, 0.25 * stalled.GetTuning().PlayerSpeed, 1e-9);

  World world(1, Quiet());
  Intent bad;
  // One bad component voids the whole move: Y is a valid 1, yet the player must not move along it
  // either.
  bad.Move = {kNaN, 1};
  bad.Aim = {kInf, 0};
  world.Step(bad, kFrame);
  EXPECT_EQ(world.GetPlayer().X, 0);
  EXPECT_EQ(world.GetPlayer().Y, 0);
  EXPECT_EQ(world.GetAim().X, 1) << "a broken aim keeps the last one";
  EXPECT_FALSE(world.SpawnEnemyAt({kNaN, 0}));
}

TEST(ArenaRulesTest, TheSameSeedPlaysTheSameGame) {
  const auto play = [](std::uint32_t seed) {
    World world(seed);
    std::vector<double> xs;
    Intent i;
    i.Aim = {1, 0};
    i.Shoot = true;
    i.Move = {0.3, 0.1};
    for (int f = 0; f < 600; ++f) {
      world.Step(i, kFrame);
    }
    for (const arena::Enemy& e : world.GetEnemies()) {
      xs.push_back(e.Position.X);
    }
    // The score joins the enemy positions, so two games match only if both agree exactly.
    xs.push_back(world.GetScore());
    return xs;
  };
  EXPECT_EQ(play(3), play(3));
  EXPECT_NE(play(3), play(4));
}

// The game shows the lists by index every frame: their room is made once.
TEST(ArenaRulesTest, ALongGameKeepsItsListsWhereTheyWere) {
  World world(11);
  // Taken before the first step, while the lists are empty. A vector that outgrows its room moves
  // its data, so an unchanged pointer shows the room was there from the start.
  const auto* enemies = world.GetEnemies().data();
  const auto* bullets = world.GetBullets().data();
  const auto* effects = world.GetEffects().data();
  Intent i;
  i.Shoot = true;
  for (int f = 0; f < 60 * 120; ++f) {
    // The aim turns 0.05 radians a frame, a full circle in about 126 frames, while the move swings
    // at other rates so the player roams.
    const double a = f * 0.05;
    i.Aim = {std::cos(a), std::sin(a)};
    i.Move = {std::sin(a * 0.3), std::cos(a * 0.7)};
    // Restarting as soon as a game ends keeps play going for all 7200 frames and puts the reset
    // under the same pointer checks.
    i.Restart = world.GetState() == State::GameOver;
    world.Step(i, kFrame);
    ASSERT_EQ(world.GetEnemies().data(), enemies) << "frame " << f;
    ASSERT_EQ(world.GetBullets().data(), bullets) << "frame " << f;
    ASSERT_EQ(world.GetEffects().data(), effects) << "frame " << f;
  }
  // A restart zeroes the score but keeps the best, so the sum counts hits from earlier games and
  // the current one.
  EXPECT_GT(world.GetBest() + world.GetScore(), 0) << "two minutes of spraying hit something";
}

}  // namespace
