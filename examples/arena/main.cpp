// Arena: a small top-down shooter. Move with W/A/S/D or the arrows (or a
// pad's left stick), aim with the mouse (or the right stick), shoot with the
// left button or Space (or the right trigger). Enemies come at you; one shot
// kills one, one touch ends the game; shoot again or press R to restart.
// Escape pauses.
//
// Every picture comes from arena.png, the sheet that arena_sheet draws at
// build time; the game cuts it into regions. The rules live in rules.cpp and
// know nothing of the window; the world's sprites are world_view.cpp's, the
// HUD and the rebinding screen hud.cpp's; this file reads the input and
// steps the rules.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sapling/sapling.hpp>

#include "controls.hpp"
#include "hud.hpp"
#include "rebind.hpp"
#include "rules.hpp"
#include "world_view.hpp"
#if defined(__EMSCRIPTEN__)
#include "sheet_art.hpp"
#endif

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

#if defined(__EMSCRIPTEN__)
constexpr const char* kSheetFile = "arena.bmp";
#else
constexpr const char* kSheetFile = "arena.png";  // drawn by arena_sheet at build time
#endif
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Options {
  arena::Tuning tuning;
  std::string bindingsPath;
};

// `--first-enemy-after SECONDS`: a calm start, to look round or practise.
// `--bindings PATH`: where the controls are kept (beside the program if not).
// False, with a line saying why, for a value that is not one.
bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view option(argv[i]);
    if (option == "--first-enemy-after") {
      char* end = nullptr;
      const double seconds = std::strtod(argv[i + 1], &end);
      if (end == argv[i + 1] || *end != '\0' || !std::isfinite(seconds) || seconds < 0) {
        core::Log("Arena: --first-enemy-after wants a number of seconds, not '" +
                  std::string(argv[i + 1]) + "'");
        return false;
      }
      options.tuning.FirstSpawn = seconds;
      ++i;
    } else if (option == "--bindings") {
      options.bindingsPath = argv[++i];
    }
  }
  return true;
}

std::string DefaultBindingsPath() {
  char* base = SDL_GetBasePath();
  std::string path = std::string(base != nullptr ? base : "") + "arena-bindings.json";
  SDL_free(base);
  return path;
}

// Saved controls, if there are any; a file that can't be read leaves the
// defaults, with one line saying why.
void LoadSavedControls(const arena::Controls& controls, const std::string& path) {
  std::error_code missing;
  if (std::filesystem::exists(path, missing)) {
    if (core::Error err = controls.Map->LoadBindings(path)) {
      core::Log("Arena: " + err.Message() + "; the default controls are kept");
    }
  }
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

// The sheet, drawn first where the build cannot load what arena_sheet wrote;
// null when it cannot be had (logged).
std::shared_ptr<rendering::Texture2D> LoadSheet(
    const std::shared_ptr<sdl::SdlRenderer2D>& renderer) {
#if defined(__EMSCRIPTEN__)
  if (!WriteSheet()) {
    return nullptr;
  }
#endif
  return sdl::NewSdlTexture2D(renderer, kSheetFile);
}

// What the game reads its input from.
struct Devices {
  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlEventInputHandler> events;
  std::shared_ptr<sdl::SdlGamepads> pads;  // null without pads: keys and mouse still play
  std::shared_ptr<sdl::SdlMouse> mouse;
};

// The window, resizable (the HUD keeps to its corners), and its input; a
// null renderer when there is none (the reason has been logged).
Devices OpenDevices() {
  Devices devices;
  devices.renderer = sdl::NewSdlRenderer2D({"Arena", kWidth, kHeight, false});
  if (!devices.renderer) {
    return devices;
  }
  SDL_SetWindowResizable(devices.renderer->GetWindow(), SDL_TRUE);
  devices.events = sdl::NewSdlEventInputHandler(devices.renderer);
  devices.pads = sdl::NewSdlGamepads(devices.renderer);
  devices.mouse = sdl::NewSdlMouse(devices.events);
  return devices;
}

// The views and the rules a frame works on.
struct Views {
  arena::World& world;
  arena::WorldView& scene;
  arena::Hud& hud;
  arena::RebindMenu& menu;
};

// One frame of play: the input read, the rebinding screen and the pause
// handled, the rules stepped, and the views shown from them.
class Game {
 public:
  Game(const Devices& input, const arena::Controls& actions, const Views& shown,
       const sapling::FrameTime& frameTime, std::string savedTo)
      : devices(input),
        controls(actions),
        views(shown),
        time(frameTime),
        bindingsPath(std::move(savedTo)) {}

  core::Error Update() {
    logPads();
    toggleFullscreen();
    const bool menuWasOpen = stepMenu();
    views.hud.ShowMenu(views.menu);
    const bool menuOpen = menuWasOpen || views.menu.IsOpen();
    if (!menuOpen) {
      togglePause();
    }
    const arena::Intent intent = arena::ReadIntent(
        controls, aim, arena::ToVec(devices.events->GetMousePosition()),
        arena::ToVec(devices.events->GetMouseWorldPosition()), views.world.GetPlayer());
    if (!paused && !menuOpen) {
      stepWorld(intent);
    }
    if (core::Error err = views.scene.Show(views.world)) {
      return err;
    }
    views.hud.Show(
        views.world,
        {.Paused = paused, .Pointer = !aim.UsesPad(), .Mouse = devices.events->GetMousePosition()});
    return core::NoError();
  }

 private:
  void logPads() {
    if (!devices.pads) {
      return;
    }
    for (const sapling::input::PadId pad : devices.pads->GetPadsJustConnected()) {
      core::Log("Arena: pad connected: " + std::string(devices.pads->GetPadName(pad)));
    }
  }

  // F11 or Alt+Enter: full screen and back. The resize that follows puts
  // the HUD back in the corners.
  void toggleFullscreen() {
    sdl::SdlEventInputHandler& events = *devices.events;
    const bool alt = events.IsKeyDown(sdl::SCANCODE_LALT) || events.IsKeyDown(sdl::SCANCODE_RALT);
    if (!controls.Map->IsJustPressed(controls.Fullscreen) &&
        !(alt && events.IsKeyJustPressed(sdl::SCANCODE_RETURN))) {
      return;
    }
    if (core::Error err = devices.renderer->ToggleFullscreen()) {
      core::Log("Arena: " + err.Message());
    } else {
      core::Log(devices.renderer->IsFullscreen() ? "Arena: full screen" : "Arena: windowed");
    }
  }

  // The rebinding screen holds the game still while it is open. True when
  // it was open as the frame began, or was closed in it (the Escape that
  // closed it doesn't pause the game).
  bool stepMenu() {
    bool menuWasOpen = views.menu.IsOpen();
    if (!menuWasOpen && controls.Map->IsJustPressed(controls.Menu)) {
      views.menu.Open();
      views.scene.GetScene()->SetProcessMode(node::PausedProcessMode);
    }
    if (!views.menu.IsOpen()) {
      return menuWasOpen;
    }
    // The key that opened it does nothing more.
    const arena::MenuInput nav = menuWasOpen ? readMenuInput() : arena::MenuInput{};
    switch (views.menu.Step(nav)) {
      case arena::MenuResult::Bound:
        saveBindings();
        break;
      case arena::MenuResult::Closed:
        showPaused();
        menuWasOpen = true;
        break;
      case arena::MenuResult::None:
        break;
    }
    return menuWasOpen;
  }

  arena::MenuInput readMenuInput() const {
    sdl::SdlEventInputHandler& events = *devices.events;
    arena::MenuInput nav;
    nav.Up = events.IsKeyJustPressed(sdl::SCANCODE_UP);
    nav.Down = events.IsKeyJustPressed(sdl::SCANCODE_DOWN);
    nav.Choose = events.IsKeyJustPressed(sdl::SCANCODE_RETURN) ||
                 events.IsKeyJustPressed(sdl::SCANCODE_KP_ENTER);
    nav.Leave = events.IsKeyJustPressed(sdl::SCANCODE_ESCAPE);
    if (devices.mouse->IsMouseButtonJustPressed(sdl::MOUSE_BUTTON_LEFT)) {
      nav.Clicked = views.hud.MenuRowAt(events.GetMousePosition());
    }
    return nav;
  }

  void saveBindings() const {
    if (core::Error err = controls.Map->SaveBindings(bindingsPath)) {
      core::Log("Arena: " + err.Message());
    } else {
      core::Log("Arena: controls saved to " + bindingsPath);
    }
  }

  // A paused scene keeps its looks: its callbacks and animations stop.
  void showPaused() {
    views.scene.GetScene()->SetProcessMode(paused ? node::PausedProcessMode
                                                  : node::DefaultProcessMode);
  }

  void togglePause() {
    if (controls.Map->IsJustPressed(controls.Pause) &&
        views.world.GetState() == arena::State::Playing) {
      paused = !paused;
      showPaused();
    }
  }

  void stepWorld(const arena::Intent& intent) {
    const arena::State before = views.world.GetState();
    views.world.Step(intent, time.Delta);
    if (before != views.world.GetState()) {
      core::Log(views.world.GetState() == arena::State::GameOver
                    ? "Arena: game over, score " + std::to_string(views.world.GetScore())
                    : std::string("Arena: restart"));
    }
  }

  const Devices& devices;
  const arena::Controls& controls;
  Views views;
  const sapling::FrameTime& time;
  std::string bindingsPath;
  bool paused = false;
  arena::AimSource aim;
};

// The HUD laid out for the window as it is, and again whenever it resizes.
void KeepLayout(sdl::SdlRenderer2D& renderer, arena::Hud& hud) {
  std::int32_t outW = kWidth;
  std::int32_t outH = kHeight;
  SDL_GetWindowSize(renderer.GetWindow(), &outW, &outH);
  hud.Layout(outW, outH);
  renderer.AddResizeHandler(
      [&hud](std::int32_t width, std::int32_t height) { hud.Layout(width, height); });
}

// Plays until the window is closed; the status main returns.
int Play(const Devices& devices, const Options& options) {
  const arena::Controls controls =
      arena::MakeControls({devices.events, devices.mouse, devices.pads});
  LoadSavedControls(controls, options.bindingsPath);
  const auto root = node::NewNode();
  sapling::GameLoop loop(*root, *devices.renderer, *controls.Map, {.TargetFps = 60});
  const sapling::FrameTime& time = loop.Time();
  const std::shared_ptr<rendering::Texture2D> sheet = LoadSheet(devices.renderer);
  if (!sheet) {
    return 1;  // logged
  }
  if (core::Error err = devices.renderer->SetClearColor({10, 10, 18, 255})) {
    core::Log("Arena: " + err.Message());
  }
  arena::World world(static_cast<std::uint32_t>(SDL_GetTicks()) | 1U, options.tuning);
  arena::WorldView scene(devices.renderer, sheet, options.tuning);
  arena::RebindMenu menu(controls.Map, controls.Rebindable());
  arena::Hud hud(sheet, menu.GetRowCount());
  KeepLayout(*devices.renderer, hud);
  Game game(devices, controls, {world, scene, hud, menu}, time, options.bindingsPath);
  const auto controller = node::NewNode();
  controller->OnUpdate([&game]() -> core::Error { return game.Update(); });
  root->AddChild(controller);
  root->AddChild(scene.GetScene());
  root->AddChild(hud.GetLayer());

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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) {
    return 2;
  }
  if (options.bindingsPath.empty()) {
    options.bindingsPath = DefaultBindingsPath();
  }
  const Devices devices = OpenDevices();
  if (!devices.renderer) {
    return 1;  // the reason has been logged
  }
  return Play(devices, options);
}
