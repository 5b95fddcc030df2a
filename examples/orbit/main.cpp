// Orbit: a planet with a moon circles a sun, and the camera rides along with
// the planet, breathing in and out.
//
// It shows what the sample game does not: a camera node that follows a moving
// node and zooms, Node2D parents carrying child sprites (the moon's orbit is
// a child of the planet's), draw callbacks that draw straight through the
// renderer (the orbit rings), and sprites switched on and off with SetVisible.
// The textures are drawn in code and written out as BMP files at start-up.
//
// It runs in the library's game loop with vsync, and everything moves by the
// frame's time: the same speeds at any frame rate.
//
// Keys: Space pauses and resumes the system, H hides and shows the planet
// (and the beacon it carries), Up and Down zoom, Escape quits.
//
// Usage: orbit [--frames N]   (with --frames it runs N frames, then exits 0)

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sapling/sapling.hpp>

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;
using core::Error;
using core::NoError;

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 540;

constexpr double kPlanetOrbit = 180;    // world units from the sun's center
constexpr double kMoonOrbit = 44;       // world units from the planet's center
constexpr double kPlanetSpeed = 36;     // degrees per second around the sun
constexpr double kMoonSpeed = 180;      // degrees per second around the planet
constexpr double kSunSpin = 12;         // degrees per second
constexpr double kPlanetSpin = -90;     // degrees per second
constexpr double kBeaconBlink = 0.5;    // seconds on, then as long off
constexpr double kBreathing = 1.2;      // radians per second of the camera's zoom swing
constexpr double kZoomPerSecond = 1.8;  // Up and Down zoom by this factor a second

// ---- Textures drawn in code ------------------------------------------------

struct Rgb {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
};

// A square picture, row by row from the top.
struct Picture {
  int Size = 0;
  std::vector<Rgb> Pixels;
};

// A disc of `color` on black, with `spots` darker discs (at fractions of the
// radius) so that turning shows.
Picture Disc(int size, Rgb color, const std::vector<std::array<double, 3>>& spots = {}) {
  Picture picture{size, std::vector<Rgb>(static_cast<std::size_t>(size) * size)};
  const double r = size / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - r;
      const double dy = y + 0.5 - r;
      if (dx * dx + dy * dy > r * r) {
        continue;
      }
      Rgb pixel = color;
      for (const auto& [sx, sy, sr] : spots) {
        const double ex = dx - sx * r;
        const double ey = dy - sy * r;
        if (ex * ex + ey * ey <= sr * sr * r * r) {
          pixel =
              Rgb{static_cast<std::uint8_t>(color.R / 2), static_cast<std::uint8_t>(color.G / 2),
                  static_cast<std::uint8_t>(color.B / 2)};
        }
      }
      picture.Pixels[static_cast<std::size_t>(y) * size + x] = pixel;
    }
  }
  return picture;
}

Picture Square(int size, Rgb color) {
  return Picture{size, std::vector<Rgb>(static_cast<std::size_t>(size) * size, color)};
}

void PutLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// An uncompressed 24-bit BMP: file header, BITMAPINFOHEADER, then the rows
// bottom-up in blue-green-red order, each padded to a multiple of 4 bytes.
std::string EncodeBmp(const Picture& picture) {
  const auto side = static_cast<std::uint32_t>(picture.Size);
  const std::uint32_t rowBytes = (side * 3 + 3) / 4 * 4;
  const std::uint32_t dataBytes = rowBytes * side;
  constexpr std::uint32_t headerBytes = 14 + 40;
  std::string out;
  out.reserve(headerBytes + dataBytes);
  out += "BM";
  PutLE(out, headerBytes + dataBytes, 4);
  PutLE(out, 0, 4);  // reserved
  PutLE(out, headerBytes, 4);
  PutLE(out, 40, 4);  // BITMAPINFOHEADER
  PutLE(out, side, 4);
  PutLE(out, side, 4);  // positive height: bottom-up rows
  PutLE(out, 1, 2);     // planes
  PutLE(out, 24, 2);    // bits per pixel
  PutLE(out, 0, 4);     // BI_RGB, no compression
  PutLE(out, dataBytes, 4);
  PutLE(out, 2835, 4);  // 72 dpi, both ways
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);  // no palette
  PutLE(out, 0, 4);
  for (std::uint32_t y = side; y-- > 0;) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const Rgb& p = picture.Pixels[static_cast<std::size_t>(y) * side + x];
      out.push_back(static_cast<char>(p.B));
      out.push_back(static_cast<char>(p.G));
      out.push_back(static_cast<char>(p.R));
    }
    out.append(rowBytes - side * 3, '\0');
  }
  return out;
}

// Writes the picture as a BMP file in `dir` and loads it into the renderer.
std::shared_ptr<rendering::Texture2D> MakeTexture(
    const std::shared_ptr<rendering::Renderer2D>& renderer, const std::filesystem::path& dir,
    const std::string& name, const Picture& picture) {
  const std::filesystem::path path = dir / (name + ".bmp");
  {
    std::ofstream file(path, std::ios::binary);
    const std::string bytes = EncodeBmp(picture);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      core::Log("Orbit: could not write " + path.string());
      return nullptr;
    }
  }
  return sdl::NewSdlTexture2D(renderer, path.string());  // logs its own failure
}

struct Textures {
  std::shared_ptr<rendering::Texture2D> Sun, Planet, Moon, Beacon, Dot;
};

// The BMP files only live until their textures are made.
std::optional<Textures> LoadTextures(const std::shared_ptr<rendering::Renderer2D>& renderer) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) /
                                    ("sapling-orbit-" + std::to_string(std::random_device{}()));
  if (ec || !std::filesystem::create_directories(dir, ec)) {
    core::Log("Orbit: could not make a directory for the textures: " + ec.message());
    return std::nullopt;
  }
  Textures t;
  t.Sun = MakeTexture(renderer, dir, "sun",
                      Disc(96, {255, 200, 40}, {{-0.35, -0.2, 0.18}, {0.3, 0.35, 0.12}}));
  t.Planet = MakeTexture(renderer, dir, "planet", Disc(32, {60, 130, 255}, {{0.45, -0.45, 0.25}}));
  t.Moon = MakeTexture(renderer, dir, "moon", Disc(14, {200, 200, 200}));
  t.Beacon = MakeTexture(renderer, dir, "beacon", Square(6, {255, 40, 40}));
  t.Dot = MakeTexture(renderer, dir, "dot", Square(2, {90, 90, 110}));
  std::filesystem::remove_all(dir, ec);
  if (!t.Sun || !t.Planet || !t.Moon || !t.Beacon || !t.Dot) {
    return std::nullopt;
  }
  return t;
}

// ---- The scene --------------------------------------------------------------

core::Vector2 OnCircle(double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return {radius * std::cos(a), radius * std::sin(a)};
}

// A sprite whose texture's center, not its corner, sits at `center`.
std::shared_ptr<node::Sprite2D> CenteredSprite(const std::shared_ptr<rendering::Texture2D>& texture,
                                               std::string name, core::Vector2 center = {}) {
  auto sprite = node::NewSprite2D(texture);
  sprite->Name = std::move(name);
  const core::Rect2D rect = texture->GetRect();
  sprite->Position = {center.X - rect.W / 2, center.Y - rect.H / 2};
  return sprite;
}

// A node that draws a dotted circle around its own global position from a
// draw callback. It draws after its children (it has none) and before the
// siblings that follow it, so rings go under the bodies.
std::shared_ptr<node::Node2D> Ring(const std::shared_ptr<rendering::Texture2D>& dot, double radius,
                                   int dots) {
  auto ring = node::NewNode2D();
  ring->Name = "Ring";
  const node::Node2D* const self = ring.get();
  ring->OnDraw2D([self, dot, radius, dots](rendering::Renderer2D& renderer) -> Error {
    const core::Rect2D rect = dot->GetRect();
    const core::Vector2 center = self->GetGlobalPosition();
    for (int i = 0; i < dots; ++i) {
      const core::Vector2 p = center.Add(OnCircle(radius, 360.0 * i / dots));
      if (auto err =
              renderer.DrawTexture2D({dot.get(), rect, {p.X - rect.W / 2, p.Y - rect.H / 2}, 0})) {
        return err;
      }
    }
    return NoError();
  });
  return ring;
}

// Turns `body` on the spot by `degreesPerSecond`, timed by `time`.
void Spin(node::Node2D& body, double degreesPerSecond, const sapling::FrameTime& time) {
  node::Node2D* const self = &body;
  body.OnUpdate([self, degreesPerSecond, &time]() -> Error {
    self->Rotation += degreesPerSecond * time.Delta;
    return NoError();
  });
}

// A node that circles its parent's origin at `radius`, starting at `start`
// degrees and going round at `degreesPerSecond`. Rotation never moves
// children, so an orbit is a position set each frame.
std::shared_ptr<node::Node2D> Orbit(std::string name, double radius, double degreesPerSecond,
                                    double start, const sapling::FrameTime& time) {
  auto orbit = node::NewNode2D();
  orbit->Name = std::move(name);
  node::Node2D* const self = orbit.get();
  orbit->OnUpdate([self, radius, degreesPerSecond, &time, angle = start]() mutable -> Error {
    angle += degreesPerSecond * time.Delta;
    self->Position = OnCircle(radius, angle);
    return NoError();
  });
  orbit->Position = OnCircle(radius, start);
  return orbit;
}

// The planet's sprite, turning, with the blinking beacon as its child: the
// beacon is positioned from the planet's corner, and hiding the planet hides
// it too.
std::shared_ptr<node::Sprite2D> Planet(const Textures& textures, const sapling::FrameTime& time) {
  auto planet = CenteredSprite(textures.Planet, "Planet");
  Spin(*planet, kPlanetSpin, time);
  auto beacon = node::NewSprite2D(textures.Beacon);
  beacon->Name = "Beacon";
  beacon->Position = {13, -10};
  node::Sprite2D* const beaconSelf = beacon.get();
  beacon->OnUpdate([beaconSelf, &time, shown = 0.0]() mutable -> Error {
    shown += time.Delta;
    if (shown >= kBeaconBlink) {
      shown = 0;
      beaconSelf->SetVisible(!beaconSelf->IsVisible());
    }
    return NoError();
  });
  planet->AddChild(beacon);
  return planet;
}

// The system: the sun turning at its origin under the planet's ring, and the
// planet's orbit node, which carries everything that goes with the planet:
// the moon's ring, the planet's sprite and the moon's orbit.
struct System {
  std::shared_ptr<node::Node2D> Root;
  std::shared_ptr<node::Node2D> PlanetOrbit;
  node::Sprite2D* Planet = nullptr;
};

System BuildSystem(const Textures& textures, const sapling::FrameTime& time) {
  auto system = node::NewNode2D();
  system->Name = "System";
  system->AddChild(Ring(textures.Dot, kPlanetOrbit, 96));
  auto sun = CenteredSprite(textures.Sun, "Sun");
  Spin(*sun, kSunSpin, time);
  system->AddChild(sun);

  auto planetOrbit = Orbit("PlanetOrbit", kPlanetOrbit, kPlanetSpeed, 0, time);
  planetOrbit->AddChild(Ring(textures.Dot, kMoonOrbit, 40));
  auto planet = Planet(textures, time);
  node::Sprite2D* const planetSprite = planet.get();
  planetOrbit->AddChild(planet);
  auto moonOrbit = Orbit("MoonOrbit", kMoonOrbit, kMoonSpeed, 90, time);
  moonOrbit->AddChild(CenteredSprite(textures.Moon, "Moon"));
  planetOrbit->AddChild(moonOrbit);
  system->AddChild(planetOrbit);
  return System{system, planetOrbit, planetSprite};
}

// The camera node's own callbacks run before it copies its position and
// zoom into its camera, so placing it there puts `target` at the center of
// this very frame. It must come after the system among the root's children,
// so the planet has already moved when it looks.
std::shared_ptr<node::Camera2D> FollowingCamera(
    const std::shared_ptr<rendering::Renderer2D>& renderer, const node::Node2D& target,
    std::shared_ptr<double> baseZoom, const sapling::FrameTime& time) {
  auto camera = node::NewCamera2D(renderer, rendering::NewStandardCamera());
  camera->Name = "Camera";
  node::Camera2D* const cameraSelf = camera.get();
  camera->OnReady([cameraSelf]() -> Error { return cameraSelf->Enable(); });
  camera->OnUpdate(
      [cameraSelf, followed = &target, baseZoom = std::move(baseZoom), &time]() -> Error {
        cameraSelf->Zoom = *baseZoom * (1 + 0.25 * std::sin(time.Total * kBreathing));
        const core::Vector2 at = followed->GetGlobalPosition();
        cameraSelf->Position = {at.X - kWindowWidth / 2.0 / cameraSelf->Zoom,
                                at.Y - kWindowHeight / 2.0 / cameraSelf->Zoom};
        return NoError();
      });
  return camera;
}

// The keys. The controller keeps running while the system is paused.
std::shared_ptr<node::Node> Controller(std::shared_ptr<sapling::input::InputHandler> input,
                                       const System& system, std::shared_ptr<double> baseZoom,
                                       sapling::GameLoop& loop) {
  auto controller = node::NewNode();
  controller->Name = "Controller";
  controller->SetProcessMode(node::ActiveProcessMode);
  node::Node2D* const systemSelf = system.Root.get();
  node::Sprite2D* const planetSprite = system.Planet;
  const sapling::FrameTime& time = loop.Time();
  controller->OnUpdate([input = std::move(input), systemSelf, planetSprite,
                        baseZoom = std::move(baseZoom), &time, &loop]() -> Error {
    if (input->IsKeyJustPressed(sdl::SCANCODE_SPACE)) {
      systemSelf->SetProcessMode(systemSelf->GetProcessMode() == node::PausedProcessMode
                                     ? node::DefaultProcessMode
                                     : node::PausedProcessMode);
    }
    if (input->IsKeyJustPressed(sdl::SCANCODE_H)) {
      planetSprite->SetVisible(!planetSprite->IsVisible());
    }
    const double zoomStep = std::pow(kZoomPerSecond, time.Delta);
    if (input->IsKeyDown(sdl::SCANCODE_UP)) {
      *baseZoom = std::min(*baseZoom * zoomStep, 4.0);
    }
    if (input->IsKeyDown(sdl::SCANCODE_DOWN)) {
      *baseZoom = std::max(*baseZoom / zoomStep, 0.25);
    }
    if (input->IsKeyJustPressed(sdl::SCANCODE_ESCAPE)) {
      loop.Stop();
    }
    return NoError();
  });
  return controller;
}

// What main needs to know of the scene at the end.
struct Scene {
  std::shared_ptr<node::Node2D> Planet;  // the planet's orbit node, at the planet's center
  std::shared_ptr<node::Camera2D> Camera;
};

// `loop` runs the scene: its clock times every motion, and Escape stops it.
// Up and Down change the zoom the camera breathes about.
Scene Build(node::Node& root, const std::shared_ptr<rendering::Renderer2D>& renderer,
            const std::shared_ptr<sapling::input::InputHandler>& input, const Textures& textures,
            sapling::GameLoop& loop) {
  const System system = BuildSystem(textures, loop.Time());
  auto baseZoom = std::make_shared<double>(1.0);
  auto camera = FollowingCamera(renderer, *system.PlanetOrbit, baseZoom, loop.Time());
  auto controller = Controller(input, system, baseZoom, loop);
  root.AddChild(system.Root);
  root.AddChild(controller);
  root.AddChild(camera);
  return Scene{system.PlanetOrbit, camera};
}

// ---- Start-up and the frame loop -----------------------------------------------

// The frame count after --frames, 0 for "until the window is closed", or
// nothing when the command line makes no sense.
std::optional<long> ParseFrames(int argc, char** argv) {
  if (argc == 1) {
    return 0;
  }
  if (argc != 3 || std::string_view(argv[1]) != "--frames") {
    return std::nullopt;
  }
  const std::string_view text(argv[2]);
  long frames = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frames);
  if (ec != std::errc() || end != text.data() + text.size() || frames <= 0) {
    return std::nullopt;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<long> frameLimit = ParseFrames(argc, argv);
  if (!frameLimit) {
    core::Log("usage: orbit [--frames N]   (N > 0: run N frames, then exit)");
    return 2;
  }

  const std::shared_ptr<rendering::Renderer2D> renderer =
      sdl::NewSdlRenderer2D({"Orbit", kWindowWidth, kWindowHeight, false});
  if (!renderer) {
    return 1;  // the reason has been logged
  }
  const std::shared_ptr<sapling::input::InputHandler> input = sdl::NewSdlInputHandler();
  const std::optional<Textures> textures = LoadTextures(renderer);
  if (!textures) {
    return 1;
  }

  const auto root = node::NewNode();
  root->Name = "Root";
  sapling::GameLoop loop(*root, *renderer, *input, {.VSync = true});
  const Scene scene = Build(*root, renderer, input, *textures, loop);
  if (*frameLimit > 0) {
    // The root's own callbacks run after its children: the whole scene has
    // had the frame when this stops the loop.
    root->OnUpdate([&loop, limit = static_cast<std::uint64_t>(*frameLimit)]() -> Error {
      if (loop.Time().Frame + 1 == limit) {
        loop.Stop();
      }
      return NoError();
    });
  }

  // Frames until the window is closed, Escape or the frame limit.
  const sapling::FrameResult end = loop.Run();
  if (end.Failed() && !end.IsQuit()) {
    core::Log("Orbit: " + end.Message());
    return 1;
  }
  const std::uint64_t frame = loop.Time().Frame + 1;

  const core::Vector2 planet = scene.Planet->GetGlobalPosition();
  const rendering::Camera2DModifiers view = scene.Camera->GetCamera()->GetModifiers();
  core::Log("Orbit: " + std::to_string(frame) + " frames; planet at " + planet.String() +
            "; camera at " + view.Offset.String() + ", zoom " + core::FormatFloat(view.Zoom));
  return 0;
}
