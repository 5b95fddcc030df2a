// Arena: a small top-down shooter. Move with W/A/S/D or the arrows (or a
// pad's left stick), aim with the mouse (or the right stick), shoot with the
// left button or Space (or the right trigger). Enemies come at you; one shot
// kills one, one touch ends the game; shoot again or press R to restart.
// Escape pauses.
//
// Every picture comes from arena.png, the sheet that arena_sheet draws at
// build time; the game cuts it into regions. The rules live in rules.cpp and
// know nothing of the window; this file only shows them.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sapling/sapling.hpp>

#include "controls.hpp"
#include "rebind.hpp"
#include "rules.hpp"
#include "sheet.hpp"
#if defined(__EMSCRIPTEN__)
#include "sheet_art.hpp"
#endif

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

using Sprite = std::shared_ptr<node::Sprite2D>;
using rendering::BlendMode;
using rendering::Color;

#if defined(__EMSCRIPTEN__)
constexpr const char* kSheetFile = "arena.bmp";
#else
constexpr const char* kSheetFile = "arena.png";  // drawn by arena_sheet at build time
#endif
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kZoom = 2;
constexpr double kPlayerFps = 10;  // walk cycles, frames per second
constexpr double kEnemyFps = 8;    // the world's pixels, twice as large on screen
constexpr double kHalfCell = arena::sheet::kCell / 2.0;
constexpr double kMenuWidth = 560;  // the rebinding screen's rows, in window pixels
constexpr double kMenuRow = 40;

// Draw order inside the world: floor, shadows, bodies, bullets, light.
constexpr int kFloorZ = -10;
constexpr int kShadowZ = -1;
constexpr int kBodyZ = 0;
constexpr int kPlayerZ = 1;
constexpr int kBulletZ = 2;
constexpr int kLightZ = 5;

core::Rect2D CellRect(arena::sheet::Cell cell, int offset = 0) {
  return {static_cast<double>((cell.Column + offset) * arena::sheet::kCell),
          static_cast<double>(cell.Row * arena::sheet::kCell),
          static_cast<double>(arena::sheet::kCell), static_cast<double>(arena::sheet::kCell)};
}

Sprite NewCellSprite(const std::shared_ptr<rendering::Texture2D>& sheet, arena::sheet::Cell cell,
                     int z) {
  Sprite sprite = node::NewSprite2D(sheet);
  sprite->Region = CellRect(cell);
  sprite->Origin = core::Vector2{kHalfCell, kHalfCell};  // centred on its position
  sprite->ZIndex = z;
  return sprite;
}

// A line of HUD text: a Label in a crisp pixel font, its text set in place
// (a Label lays out again only when its text changes, and allocates nothing
// once it has held its longest string).
std::shared_ptr<node::Label> NewHudLabel(node::Node& parent, double size) {
  auto label = node::NewLabel();
  label->Size = size;
  label->PixelFont = true;  // no anti-aliasing: the HUD's colours stay exact
  parent.AddChild(label);
  return label;
}

// A bar of two rectangles: a dim back and a coloured fill.
class Bar {
 public:
  Bar(node::Node& parent, Color fill, double width, double height) : width(width), height(height) {
    back = node::NewRectShape2D({width, height}, {0, 0, 0, 150});
    front = node::NewRectShape2D({width, height}, fill);
    front->ZIndex = 1;
    parent.AddChild(back);
    parent.AddChild(front);
    Set(1);
  }
  void Set(double fraction) {
    const double shown = std::clamp(fraction, 0.0, 1.0) * width;
    front->Size = {shown, height};
    front->SetVisible(shown > 0);  // a rectangle of width 0 draws nothing anyway
  }
  void Place(double x, double y) {
    back->Position = {x, y};
    front->Position = {x, y};
  }

 private:
  std::shared_ptr<node::Shape2D> back;
  std::shared_ptr<node::Shape2D> front;
  double width;
  double height;
};

using Walker = std::shared_ptr<node::AnimatedSprite2D>;

// A sprite with the sheet's walk cycle from `cell` ("walk", looping at
// `fps`) and its first frame alone ("stand"), centred on its position.
Walker NewWalker(const std::shared_ptr<rendering::Texture2D>& sheet, arena::sheet::Cell cell, int z,
                 double fps) {
  Walker walker = node::NewAnimatedSprite2D(sheet);
  walker->Region = CellRect(cell);
  walker->Origin = core::Vector2{kHalfCell, kHalfCell};
  walker->ZIndex = z;
  node::AnimationClip walk{.Fps = fps};
  for (int f = 0; f < arena::sheet::kWalkFrames; ++f) {
    walk.Frames.push_back(CellRect(cell, f));
  }
  for (const core::Error& err :
       {walker->AddClip("walk", std::move(walk)),
        walker->AddClip("stand", {.Frames = {CellRect(cell)}}), walker->Play("stand")}) {
    if (err) {
      core::Log("Arena: " + err.Message());
    }
  }
  return walker;
}

// Pools of sprites that show the world's lists: shown and placed each frame,
// never made or freed while the game runs.
struct Pool {
  std::vector<Sprite> sprites;
  std::vector<Sprite> shadows;  // empty for things that cast none
  std::vector<Walker> walkers;  // the same sprites, when they walk

  void Hide(std::size_t from) {
    for (std::size_t i = from; i < sprites.size(); ++i) {
      sprites[i]->SetVisible(false);
      if (!shadows.empty()) {
        shadows[i]->SetVisible(false);
      }
    }
  }
};

Pool NewPool(node::Node& parent, const std::shared_ptr<rendering::Texture2D>& sheet,
             arena::sheet::Cell cell, std::size_t count, int z, bool shadows, double walkFps = 0) {
  Pool pool;
  for (std::size_t i = 0; i < count; ++i) {
    if (shadows) {
      Sprite shadow = NewCellSprite(sheet, arena::sheet::kShadow, kShadowZ);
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
void AddFloor(node::Node& world, const std::shared_ptr<rendering::Texture2D>& sheet,
              const arena::Tuning& tuning) {
  const int cell = arena::sheet::kCell;
  const int columns = static_cast<int>(std::ceil(tuning.HalfWidth * 2 / cell)) + 2;
  const int rows = static_cast<int>(std::ceil(tuning.HalfHeight * 2 / cell)) + 2;
  const double left = -tuning.HalfWidth - cell - kHalfCell;
  const double top = -tuning.HalfHeight - cell - kHalfCell;
  for (int row = 0; row <= rows; ++row) {
    for (int column = 0; column <= columns; ++column) {
      const bool edge = row == 0 || column == 0 || row == rows || column == columns;
      Sprite tile =
          NewCellSprite(sheet, edge ? arena::sheet::kWall : arena::sheet::kFloor, kFloorZ);
      tile->Origin.reset();  // tiles sit by their top-left corner
      tile->Position = {left + column * cell, top + row * cell};
      world.AddChild(tile);
    }
  }
}

// `prefix` and `value`, zero-padded to `digits`, into `out` without
// allocating once `out` has room.
void FormatNumber(std::string& out, std::string_view prefix, int value, int digits) {
  out.assign(prefix);
  std::array<char, 12> buffer{};
  int length = 0;
  for (unsigned v = static_cast<unsigned>(std::max(value, 0)); v > 0 || length == 0; v /= 10) {
    buffer[static_cast<std::size_t>(length++)] = static_cast<char>('0' + v % 10);
  }
  for (int i = length; i < digits; ++i) {
    out.push_back('0');
  }
  while (length > 0) {
    out.push_back(buffer[static_cast<std::size_t>(--length)]);
  }
}

arena::Vec ToVec(core::Vector2 v) { return {v.X, v.Y}; }
core::Vector2 ToVector(arena::Vec v) { return {v.X, v.Y}; }

std::uint8_t Alpha(double fraction) {
  return static_cast<std::uint8_t>(std::clamp(fraction, 0.0, 1.0) * 255);
}

#if defined(__EMSCRIPTEN__)
// The browser build loads bitmaps only: the sheet is drawn now and written
// as a 32-bit bitmap, alpha and all, into the page's own file system.
bool WriteSheet() {
  std::vector<std::uint8_t> pixels = arena::sheet::DrawSheet();
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), arena::sheet::kWidth, arena::sheet::kHeight,
                                         32, arena::sheet::kWidth * 4, SDL_PIXELFORMAT_RGBA32);
  const bool saved = surface != nullptr && SDL_SaveBMP(surface, kSheetFile) == 0;
  if (!saved) {
    core::Log(std::string("Arena: could not draw its sheet: ") + SDL_GetError());
  }
  SDL_FreeSurface(surface);
  return saved;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // `--first-enemy-after SECONDS`: a calm start, to look round or practise.
  // `--bindings PATH`: where the controls are kept (beside the program if not).
  arena::Tuning tuning;
  std::string bindingsPath;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view option(argv[i]);
    if (option == "--first-enemy-after") {
      char* end = nullptr;
      const double seconds = std::strtod(argv[i + 1], &end);
      if (end != argv[i + 1] && *end == '\0' && std::isfinite(seconds) && seconds >= 0) {
        tuning.FirstSpawn = seconds;
      } else {
        core::Log("Arena: --first-enemy-after wants a number of seconds, not '" +
                  std::string(argv[i + 1]) + "'");
        return 2;
      }
      ++i;
    } else if (option == "--bindings") {
      bindingsPath = argv[++i];
    }
  }
  if (bindingsPath.empty()) {
    char* base = SDL_GetBasePath();
    bindingsPath = std::string(base != nullptr ? base : "") + "arena-bindings.json";
    SDL_free(base);
  }
  const auto renderer = sdl::NewSdlRenderer2D({"Arena", kWidth, kHeight, false});
  if (!renderer) {
    return 1;  // the reason has been logged
  }
  // The HUD keeps to the window's corners however it is resized.
  SDL_SetWindowResizable(renderer->GetWindow(), SDL_TRUE);
  const auto events = sdl::NewSdlEventInputHandler(renderer);
  const auto pads = sdl::NewSdlGamepads(renderer);  // null without pads: keys and mouse still play
  const auto mouse = sdl::NewSdlMouse(events);
  const arena::Controls controls = arena::MakeControls({events, mouse, pads});
  // Saved controls, if there are any; a file that can't be read leaves the
  // defaults, with one line saying why.
  std::error_code missing;
  if (std::filesystem::exists(bindingsPath, missing)) {
    if (core::Error err = controls.Map->LoadBindings(bindingsPath)) {
      core::Log("Arena: " + err.Message() + "; the default controls are kept");
    }
  }
  const auto root = node::NewNode();
  sapling::GameLoop loop(*root, *renderer, *controls.Map, {.TargetFps = 60});
  const sapling::FrameTime& time = loop.Time();

#if defined(__EMSCRIPTEN__)
  if (!WriteSheet()) {
    return 1;
  }
#endif
  const std::shared_ptr<rendering::Texture2D> sheet = sdl::NewSdlTexture2D(renderer, kSheetFile);
  if (!sheet) {
    return 1;  // logged
  }
  if (core::Error err = renderer->SetClearColor({10, 10, 18, 255})) {
    core::Log("Arena: " + err.Message());
  }

  arena::World world(static_cast<std::uint32_t>(SDL_GetTicks()) | 1U, tuning);

  // The world: floor, enemies, bullets, effects, and the player carrying the
  // camera, so the view follows it.
  auto scene = node::NewNode2D();
  AddFloor(*scene, sheet, tuning);
  Pool enemies =
      NewPool(*scene, sheet, arena::sheet::kEnemy, tuning.MaxEnemies, kBodyZ, true, kEnemyFps);
  Pool bullets = NewPool(*scene, sheet, arena::sheet::kBullet, tuning.MaxBullets, kBulletZ, false);
  Pool effects = NewPool(*scene, sheet, arena::sheet::kMuzzle, tuning.MaxEffects, kLightZ, false);
  for (const Sprite& effect : effects.sprites) {
    effect->Blend = BlendMode::Add;  // light adds up
  }
  auto player = node::NewNode2D();
  Walker body = NewWalker(sheet, arena::sheet::kPlayer, kPlayerZ, kPlayerFps);
  Sprite shadow = NewCellSprite(sheet, arena::sheet::kShadow, kShadowZ);
  shadow->Position = {0, 13};
  auto camera = node::NewCamera2D(renderer, rendering::NewCenteredCamera());
  camera->Zoom = kZoom;
  camera->OnReady([view = camera.get()]() -> core::Error { return view->Enable(); });
  player->AddChild(shadow);
  player->AddChild(body);
  player->AddChild(camera);
  scene->AddChild(player);

  // The HUD, in window pixels: score at the top left, bars at the top right,
  // the banner in the middle, the crosshair under the pointer.
  auto hud = node::NewScreenLayer();
  auto score = NewHudLabel(*hud, 32);
  auto best = NewHudLabel(*hud, 24);
  Bar reload(*hud, {90, 220, 255, 255}, 180, 14);
  Bar wave(*hud, {255, 150, 60, 255}, 180, 14);
  auto dim = node::NewRectShape2D({kWidth, kHeight}, {0, 0, 0, 150});
  hud->AddChild(dim);
  auto banner = NewHudLabel(*hud, 80);
  auto hint = NewHudLabel(*hud, 32);
  Sprite crosshair = NewCellSprite(sheet, arena::sheet::kCrosshair, 2);
  hud->AddChild(crosshair);
  // The rebinding screen: a dim cover, a title, one row per action with its
  // binding, a bar under the chosen row, and how to use it.
  arena::RebindMenu menu(controls.Map, controls.Rebindable());
  auto menuDim = node::NewRectShape2D({kWidth, kHeight}, {0, 0, 0, 200});
  menuDim->ZIndex = 3;
  auto menuBar = node::NewRectShape2D({kMenuWidth, kMenuRow}, {60, 70, 130, 255});
  menuBar->ZIndex = 4;
  hud->AddChild(menuDim);
  hud->AddChild(menuBar);
  auto menuTitle = NewHudLabel(*hud, 40);
  menuTitle->Text = "CONTROLS";
  auto menuHelp = NewHudLabel(*hud, 20);
  menuHelp->Text = "Up/Down and Enter, or a click: rebind   Esc: back";
  std::vector<std::shared_ptr<node::Label>> menuRows;   // the actions' names
  std::vector<std::shared_ptr<node::Label>> menuBound;  // and their bindings
  for (std::size_t i = 0; i < menu.GetRowCount(); ++i) {
    for (auto* column : {&menuRows, &menuBound}) {
      column->push_back(NewHudLabel(*hud, 26));
      column->back()->Text.reserve(64);
      column->back()->ZIndex = 5;
    }
  }
  menuTitle->ZIndex = menuHelp->ZIndex = 5;
  double menuLeft = 0;
  double menuTop = 0;
  const auto showMenu = [&](bool on) {
    menuDim->SetVisible(on);
    menuBar->SetVisible(on);
    menuTitle->SetVisible(on);
    menuHelp->SetVisible(on);
    for (std::size_t i = 0; i < menuRows.size(); ++i) {
      menuRows[i]->SetVisible(on);
      menuBound[i]->SetVisible(on);
    }
  };
  showMenu(false);

  // The texts are made to their longest at once, so a frame allocates nothing.
  std::string scoreText;
  std::string bestText;
  scoreText.reserve(32);
  std::string rowText;
  std::string boundText;
  rowText.reserve(64);
  boundText.reserve(64);
  bestText.reserve(32);

  const auto layout = [&](std::int32_t width, std::int32_t height) {
    const double w = width;
    const double h = height;
    score->Position = {16, 12};
    best->Position = {16, 52};
    reload.Place(w - 196, 16);
    wave.Place(w - 196, 38);
    dim->Size = {w, h};
    // Centred texts: their box is measured from the text they hold now.
    banner->Position = {(w - banner->Measure().X) / 2, h / 2 - 100};
    hint->Position = {(w - hint->Measure().X) / 2, h / 2 + 20};
    menuDim->Size = {w, h};
    menuLeft = std::max(16.0, (w - kMenuWidth) / 2);
    menuTop = std::max(80.0, h / 2 - kMenuRow * static_cast<double>(menuRows.size()) / 2);
    menuTitle->Position = {menuLeft, menuTop - 64};
    for (std::size_t i = 0; i < menuRows.size(); ++i) {
      const double y = menuTop + kMenuRow * static_cast<double>(i) + 4;
      menuRows[i]->Position = {menuLeft + 12, y};
      menuBound[i]->Position = {menuLeft + 220, y};
    }
    menuHelp->Position = {menuLeft, menuTop + kMenuRow * static_cast<double>(menuRows.size()) + 16};
  };
  std::int32_t outW = kWidth;
  std::int32_t outH = kHeight;
  SDL_GetWindowSize(renderer->GetWindow(), &outW, &outH);
  layout(outW, outH);
  renderer->AddResizeHandler([&](std::int32_t width, std::int32_t height) {
    outW = width;
    outH = height;
    layout(width, height);
  });

  bool paused = false;
  arena::AimSource aim;
  const auto controller = node::NewNode();
  controller->OnUpdate([&]() -> core::Error {
    if (pads) {
      for (const sapling::input::PadId pad : pads->GetPadsJustConnected()) {
        core::Log("Arena: pad connected: " + std::string(pads->GetPadName(pad)));
      }
    }
    // F11 or Alt+Enter: full screen and back. The resize that follows puts
    // the HUD back in the corners.
    const bool alt = events->IsKeyDown(sdl::SCANCODE_LALT) || events->IsKeyDown(sdl::SCANCODE_RALT);
    if (controls.Map->IsJustPressed(controls.Fullscreen) ||
        (alt && events->IsKeyJustPressed(sdl::SCANCODE_RETURN))) {
      if (core::Error err = renderer->ToggleFullscreen()) {
        core::Log("Arena: " + err.Message());
      } else {
        core::Log(renderer->IsFullscreen() ? "Arena: full screen" : "Arena: windowed");
      }
    }
    // The rebinding screen holds the game still while it is open.
    bool menuWasOpen = menu.IsOpen();
    if (!menuWasOpen && controls.Map->IsJustPressed(controls.Menu)) {
      menu.Open();
      scene->SetProcessMode(node::PausedProcessMode);
    }
    if (menu.IsOpen()) {
      arena::MenuInput nav;
      if (menuWasOpen) {  // the key that opened it does nothing more
        nav.Up = events->IsKeyJustPressed(sdl::SCANCODE_UP);
        nav.Down = events->IsKeyJustPressed(sdl::SCANCODE_DOWN);
        nav.Choose = events->IsKeyJustPressed(sdl::SCANCODE_RETURN) ||
                     events->IsKeyJustPressed(sdl::SCANCODE_KP_ENTER);
        nav.Leave = events->IsKeyJustPressed(sdl::SCANCODE_ESCAPE);
        const core::Vector2 at = events->GetMousePosition();
        if (mouse->IsMouseButtonJustPressed(sdl::MOUSE_BUTTON_LEFT) && at.X >= menuLeft &&
            at.X < menuLeft + kMenuWidth && at.Y >= menuTop) {
          const auto row = static_cast<std::size_t>((at.Y - menuTop) / kMenuRow);
          if (row < menuRows.size()) {
            nav.Clicked = static_cast<int>(row);
          }
        }
      }
      switch (menu.Step(nav)) {
        case arena::MenuResult::Bound:
          if (core::Error err = controls.Map->SaveBindings(bindingsPath)) {
            core::Log("Arena: " + err.Message());
          } else {
            core::Log("Arena: controls saved to " + bindingsPath);
          }
          break;
        case arena::MenuResult::Closed:
          scene->SetProcessMode(paused ? node::PausedProcessMode : node::DefaultProcessMode);
          menuWasOpen = true;  // the Escape that closed it doesn't pause the game
          break;
        case arena::MenuResult::None:
          break;
      }
    }
    showMenu(menu.IsOpen());
    if (menu.IsOpen()) {
      for (std::size_t i = 0; i < menuRows.size(); ++i) {
        menu.Line(i, rowText, boundText);
        if (menuRows[i]->Text != rowText) {
          menuRows[i]->Text = rowText;
        }
        if (menuBound[i]->Text != boundText) {
          menuBound[i]->Text = boundText;
        }
      }
      menuBar->Position = {menuLeft, menuTop + kMenuRow * static_cast<double>(menu.GetSelected())};
    }
    if (!menuWasOpen && !menu.IsOpen() && controls.Map->IsJustPressed(controls.Pause) &&
        world.GetState() == arena::State::Playing) {
      paused = !paused;
      // A paused scene keeps its looks: its callbacks and animations stop.
      scene->SetProcessMode(paused ? node::PausedProcessMode : node::DefaultProcessMode);
    }
    const arena::Intent intent =
        arena::ReadIntent(controls, aim, ToVec(events->GetMousePosition()),
                          ToVec(events->GetMouseWorldPosition()), world.GetPlayer());
    if (!paused && !menuWasOpen && !menu.IsOpen()) {
      const arena::State before = world.GetState();
      world.Step(intent, time.Delta);
      if (before != world.GetState()) {
        core::Log(world.GetState() == arena::State::GameOver
                      ? "Arena: game over, score " + std::to_string(world.GetScore())
                      : std::string("Arena: restart"));
      }
    }

    // The player: facing where it aims, walking while it moves, red once hit.
    const bool over = world.GetState() == arena::State::GameOver;
    player->Position = ToVector(world.GetPlayer());
    const char* const gait = world.IsMoving() && !over ? "walk" : "stand";
    if (body->GetClip() != gait) {
      if (core::Error err = body->Play(gait)) {
        return err;
      }
    }
    body->FlipH = world.FacesLeft();
    const bool flash = over && static_cast<int>(world.GetSinceEnd() * 8) % 2 == 0;
    body->Tint = over ? (flash ? Color{255, 60, 60, 255} : Color{160, 40, 40, 255}) : Color{};

    const std::vector<arena::Enemy>& foes = world.GetEnemies();
    for (std::size_t i = 0; i < foes.size() && i < enemies.sprites.size(); ++i) {
      const arena::Enemy& foe = foes[i];
      node::AnimatedSprite2D& sprite = *enemies.walkers[i];
      node::Sprite2D& under = *enemies.shadows[i];
      sprite.SetVisible(true);
      under.SetVisible(true);
      sprite.Position = ToVector(foe.Position);
      under.Position = {foe.Position.X, foe.Position.Y + 13};
      // Walking while it lives, its step held as it dies.
      if (foe.Dying < 0 && !sprite.IsPlaying()) {
        if (core::Error err = sprite.Play("walk")) {
          return err;
        }
      } else if (foe.Dying >= 0) {
        sprite.Pause();
      }
      sprite.FlipH = foe.Position.X > world.GetPlayer().X;  // faces the player
      if (foe.Dying < 0) {
        sprite.Tint = {};
        sprite.Blend = BlendMode::Blend;
        sprite.Scale = {1, 1};
        under.Tint = {};
      } else if (foe.Dying < 0.08) {
        sprite.Blend = BlendMode::Add;  // the hit flash: its colours added to the floor's
        sprite.Tint = {255, 255, 255, 255};
      } else {
        const double left = 1 - foe.Dying / tuning.DyingTime;  // fades as it dies
        sprite.Blend = BlendMode::Blend;
        sprite.Tint = {255, 255, 255, Alpha(left)};
        sprite.Scale = {1 + (1 - left) * 0.6, 1 + (1 - left) * 0.6};
        under.Tint = {255, 255, 255, Alpha(left)};
      }
    }
    enemies.Hide(foes.size());

    const std::vector<arena::Bullet>& shots = world.GetBullets();
    for (std::size_t i = 0; i < shots.size() && i < bullets.sprites.size(); ++i) {
      bullets.sprites[i]->SetVisible(true);
      bullets.sprites[i]->Position = ToVector(shots[i].Position);
    }
    bullets.Hide(shots.size());

    const std::vector<arena::Effect>& lights = world.GetEffects();
    for (std::size_t i = 0; i < lights.size() && i < effects.sprites.size(); ++i) {
      const arena::Effect& light = lights[i];
      node::Sprite2D& sprite = *effects.sprites[i];
      const double t = light.Age / tuning.EffectTime;
      sprite.SetVisible(true);
      sprite.Position = ToVector(light.Position);
      if (light.Kind == arena::EffectKind::Muzzle) {
        sprite.Region = CellRect(arena::sheet::kMuzzle);
        sprite.Scale = {1.2 - t * 0.6, 1.2 - t * 0.6};
        sprite.Rotation = light.Age * 900;
      } else {
        const int frame = std::min(arena::sheet::kBlastFrames - 1,
                                   static_cast<int>(t * arena::sheet::kBlastFrames));
        sprite.Region = CellRect(arena::sheet::kBlast, frame);
        sprite.Scale = {2, 2};
        sprite.Rotation = 0;
      }
      sprite.Tint = {255, 255, 255, Alpha(1.2 - t)};
    }
    effects.Hide(lights.size());

    // The HUD.
    FormatNumber(scoreText, "SCORE ", world.GetScore(), 6);
    if (score->Text != scoreText) {
      score->Text = scoreText;
    }
    FormatNumber(bestText, "BEST ", world.GetBest(), 4);
    if (best->Text != bestText) {
      best->Text = bestText;
    }
    reload.Set(world.GetReload());
    wave.Set(world.GetSpawnProgress());
    dim->SetVisible(over || paused);
    banner->SetVisible(over || paused);
    hint->SetVisible(over || paused);
    const char* const title = over ? "GAME OVER" : "PAUSED";
    const char* const advice = over ? "FIRE TO RESTART" : "ESC TO RESUME";
    if (banner->Text != title || hint->Text != advice) {
      banner->Text = title;
      hint->Text = advice;
      layout(outW, outH);  // centred again round the new texts
    }
    banner->Tint = over ? Color{255, 80, 80, 255} : Color{};
    hint->Tint =
        Color{255, 255, 255, Alpha(over ? 0.55 + 0.45 * std::sin(world.GetSinceEnd() * 6) : 1)};
    const bool pointer = !aim.UsesPad();
    crosshair->SetVisible(pointer);
    crosshair->Position = events->GetMousePosition();
    return core::NoError();
  });

  root->AddChild(controller);
  root->AddChild(scene);
  root->AddChild(hud);

  const sapling::FrameResult end = loop.Run();  // until the window is closed
  const std::string summary = "Arena: score " + std::to_string(world.GetScore()) + ", best " +
                              std::to_string(std::max(world.GetBest(), world.GetScore())) + ", " +
                              std::to_string(time.Frame + 1) + " frames";
  if (!end.IsQuit()) {
    core::Log(summary + "; " + end.Message());
    return 1;
  }
  core::Log(summary);
  return 0;
}
