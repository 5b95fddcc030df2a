#include "sapling/sdl/gamepads.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/read_file.hpp"
#include "sapling/core/log.hpp"
#include "sdl/sdl_error.hpp"

namespace sapling::sdl {

namespace {

// SDL's own database is about half a megabyte; this leaves room for a
// game's additions and refuses anything that is plainly not a mapping file.
constexpr std::uint64_t kMaxMappingFileBytes = 4ULL << 20;

// SDL searches its whole list for each mapping it adds, so a file's time
// grows with the square of its mappings: this many new ones take about half
// a second on a desktop core, ten times the lines SDL has built in.
constexpr std::size_t kMaxMappingsPerFile = 10000;

bool IsBlankOrComment(std::string_view line) noexcept {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

// The platform field as SDL's own file loader reads it: the first
// "platform:" in the line, up to a comma, matched without case.
bool IsForPlatform(std::string_view line, std::string_view platform) noexcept {
  constexpr std::string_view kField = "platform:";
  const std::size_t field = line.find(kField);
  if (field == std::string_view::npos) {
    return false;
  }
  const std::size_t from = field + kField.size();
  const std::size_t comma = line.find(',', from);
  if (comma == std::string_view::npos || comma - from != platform.size()) {
    return false;
  }
  return std::equal(platform.begin(), platform.end(),
                    line.begin() + static_cast<std::ptrdiff_t>(from), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// SDL's reason quotes the line; the file's bytes must not break the log line.
std::string Printable(std::string_view text) {
  constexpr std::size_t kMost = 160;
  std::string out;
  for (const char c : text.substr(0, kMost)) {
    out += c >= ' ' && c <= '~' ? c : '?';
  }
  if (text.size() > kMost) {
    out += "...";
  }
  return out;
}

constexpr std::uint32_t Bit(input::PadButton button) noexcept {
  return 1U << static_cast<unsigned>(button);
}

bool IsTrigger(std::size_t axis) noexcept {
  return axis == static_cast<std::size_t>(input::PadAxis::LeftTrigger) ||
         axis == static_cast<std::size_t>(input::PadAxis::RightTrigger);
}

double AxisValue(std::size_t axis, Sint16 raw) noexcept {
  const double v = static_cast<double>(raw) / 32767.0;
  return std::clamp(v, IsTrigger(axis) ? 0.0 : -1.0, 1.0);
}

Uint16 Motor(double strength) noexcept {
  if (!(strength > 0)) {  // NaN too
    return 0;
  }
  return static_cast<Uint16>(std::lround(std::fmin(strength, 1.0) * 65535.0));
}

}  // namespace

SdlGamepads::SdlGamepads() { openNewControllers(); }

SdlGamepads::~SdlGamepads() {
  // A renderer that is itself being destroyed can't be locked, and needs no
  // unhooking.
  if (const std::shared_ptr<SdlRenderer2D> r = hookedTo.lock()) {
    r->RemoveEventHandler(hook);
  }
  for (Pad& pad : pads) {
    if (pad.controller != nullptr) {
      SDL_GameControllerClose(pad.controller);
    }
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

const SdlGamepads::Pad* SdlGamepads::find(input::PadId id) const noexcept {
  for (const Pad& pad : pads) {
    if (pad.id == id) {
      return &pad;
    }
  }
  return nullptr;
}

SdlGamepads::Pad* SdlGamepads::find(input::PadId id) noexcept {
  return const_cast<Pad*>(std::as_const(*this).find(id));
}

void SdlGamepads::gatherAny() noexcept {
  any = Pad{};
  for (const Pad& p : pads) {
    any.down |= p.down;
    any.lastDown |= p.lastDown;
    any.pressedSeen |= p.pressedSeen;
    any.releasedSeen |= p.releasedSeen;
  }
}

std::uint32_t SdlGamepads::bits(input::PadId pad, std::uint32_t Pad::*field) const noexcept {
  if (pad == input::AnyPad) {
    return any.*field;
  }
  const Pad* p = find(pad);
  return p != nullptr ? p->*field : 0U;
}

bool SdlGamepads::IsPadConnected(input::PadId pad) const noexcept {
  const Pad* p = find(pad);
  return p != nullptr && p->controller != nullptr;
}

std::string_view SdlGamepads::GetPadName(input::PadId pad) const noexcept {
  const Pad* p = find(pad);
  return p != nullptr && p->controller != nullptr ? std::string_view(p->name) : std::string_view{};
}

bool SdlGamepads::IsPadButtonDown(input::PadId pad, input::PadButton button) const noexcept {
  return button < input::PadButton::Count && (bits(pad, &Pad::down) & Bit(button)) != 0;
}

// For any pad the edges are those of some pad: a press on one while another
// holds the same button is still a press, as with two keyboards.
bool SdlGamepads::IsPadButtonJustPressed(input::PadId pad, input::PadButton button) const noexcept {
  if (!started || button >= input::PadButton::Count) {
    return false;
  }
  const std::uint32_t bit = Bit(button);
  if (pad == input::AnyPad) {
    if (((any.down | any.pressedSeen) & bit) == 0) {
      return false;  // the usual answer, in two tests
    }
    return std::any_of(pads.begin(), pads.end(), [bit](const Pad& p) {
      return ((p.down & ~p.lastDown & bit) != 0) || (p.pressedSeen & bit) != 0;
    });
  }
  const Pad* p = find(pad);
  return p != nullptr && (((p->down & ~p->lastDown & bit) != 0) || (p->pressedSeen & bit) != 0);
}

bool SdlGamepads::IsPadButtonJustReleased(input::PadId pad,
                                          input::PadButton button) const noexcept {
  if (!started || button >= input::PadButton::Count) {
    return false;
  }
  const std::uint32_t bit = Bit(button);
  if (pad == input::AnyPad) {
    if (((any.lastDown | any.releasedSeen) & bit) == 0) {
      return false;
    }
    return std::any_of(pads.begin(), pads.end(), [bit](const Pad& p) {
      return ((~p.down & p.lastDown & bit) != 0) || (p.releasedSeen & bit) != 0;
    });
  }
  const Pad* p = find(pad);
  return p != nullptr && (((~p->down & p->lastDown & bit) != 0) || (p->releasedSeen & bit) != 0);
}

double SdlGamepads::GetPadAxis(input::PadId pad, input::PadAxis axis) const noexcept {
  const auto a = static_cast<std::size_t>(axis);
  if (a >= input::PadAxisCount) {
    return 0;
  }
  if (pad != input::AnyPad) {
    const Pad* p = find(pad);
    return p != nullptr ? input::ApplyDeadZone(p->axes[a], deadZone) : 0.0;
  }
  // The pad pushed furthest wins, so a resting second pad never masks the first.
  double best = 0;
  for (const Pad& p : pads) {
    if (std::fabs(p.axes[a]) > std::fabs(best)) {
      best = p.axes[a];
    }
  }
  return input::ApplyDeadZone(best, deadZone);
}

void SdlGamepads::SetDeadZone(double zone) noexcept {
  deadZone = zone >= 0 ? std::fmin(zone, 0.99) : 0.0;
}

bool SdlGamepads::Rumble(input::PadId pad, double low, double high,
                         std::uint32_t milliseconds) noexcept {
  Pad* p = find(pad);
  if (p == nullptr || p->controller == nullptr) {
    return false;
  }
  // A device without motors answers -1 and sets SDL's error; that is not a
  // failure of the game's, so the text is put back as it was.
  const std::string before = SDL_GetError();
  const bool done =
      SDL_GameControllerRumble(p->controller, Motor(low), Motor(high), milliseconds) == 0;
  SDL_SetError("%s", before.c_str());
  return done;
}

core::Error SdlGamepads::Update() {
  // Pads that went away had their one frame of "just released".
  std::erase_if(pads, [](const Pad& p) { return p.controller == nullptr; });
  for (Pad& pad : pads) {
    pad.lastDown = pad.down;
    pad.pressedSeen = 0;
    pad.releasedSeen = 0;
  }
  justConnected.clear();
  justDisconnected.clear();
  started = true;
  gatherAny();
  return core::NoError();
}

void SdlGamepads::open(int deviceIndex) noexcept {
  if (SDL_IsGameController(deviceIndex) != SDL_TRUE) {
    return;
  }
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || IsPadConnected(id)) {
    return;  // already open: the added event of a pad opened at start
  }
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) {
    core::Log("Failed to open game controller: " + detail::HandleErrorText("unknown reason"));
    return;
  }
  Pad pad;
  pad.id = id;
  pad.controller = controller;
  const char* name = SDL_GameControllerName(controller);
  pad.name = name != nullptr ? name : "";
  // A button already held when the pad comes counts as down, not as pressed.
  for (std::size_t b = 0; b < input::PadButtonCount; ++b) {
    if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) != 0) {
      pad.down |= 1U << b;
    }
  }
  pad.lastDown = pad.down;
  for (std::size_t a = 0; a < input::PadAxisCount; ++a) {
    pad.axes[a] =
        AxisValue(a, SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(a)));
  }
  // A pad pulled and re-plugged within one frame has a new id; the record
  // of its old one is still here until Update, which is fine.
  pads.push_back(std::move(pad));
  connected.push_back(id);
  justConnected.push_back(id);
  gatherAny();
}

void SdlGamepads::openNewControllers() noexcept {
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    open(i);
  }
}

void SdlGamepads::remove(input::PadId id) noexcept {
  Pad* p = find(id);
  if (p == nullptr || p->controller == nullptr) {
    return;
  }
  SDL_GameControllerClose(p->controller);
  p->controller = nullptr;
  p->releasedSeen |= p->down;  // whatever it held is let go
  p->down = 0;
  p->axes = {};
  std::erase(connected, id);
  justDisconnected.push_back(id);
  gatherAny();
}

void SdlGamepads::HandleEvent(const SDL_Event& event) noexcept {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      open(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      remove(event.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      Pad* p = find(event.cbutton.which);
      if (p == nullptr || p->controller == nullptr ||
          event.cbutton.button >= input::PadButtonCount) {
        break;
      }
      const std::uint32_t bit = 1U << event.cbutton.button;
      if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        p->down |= bit;
        p->pressedSeen |= bit;
      } else {
        p->down &= ~bit;
        p->releasedSeen |= bit;
      }
      gatherAny();
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      Pad* p = find(event.caxis.which);
      const auto axis = static_cast<std::size_t>(event.caxis.axis);
      if (p == nullptr || p->controller == nullptr || axis >= input::PadAxisCount) {
        break;
      }
      p->axes[axis] = AxisValue(axis, event.caxis.value);
      break;
    }
    default:
      break;
  }
}

core::Error SdlGamepads::AddMapping(const std::string& mapping) {
  if (SDL_GameControllerAddMapping(mapping.c_str()) < 0) {
    return core::Error("Failed to add game controller mapping: " + detail::ResultErrorText());
  }
  openNewControllers();
  return core::NoError();
}

core::Error SdlGamepads::AddMappingsFromFile(const std::string& path) {
  const auto failed = [](const std::string& why) {
    return core::Error("Failed to read game controller mappings: " + why);
  };
  std::string text;
  if (const core::Error why =
          core::detail::ReadSmallFile(path, kMaxMappingFileBytes, "a mapping file", text)) {
    return failed(why.Message());
  }
  const bool anyLine = std::any_of(text.begin(), text.end(), [](char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n';
  });
  if (!anyLine) {
    return failed("'" + path + "' is empty");
  }
  // The whole file is judged before SDL sees a line of it.
  std::vector<MappingLine> lines;
  if (core::Error why = linesForThisPlatform(path, text, lines)) {
    return failed(why.Message());
  }
  if (core::Error why = addMappingLines(path, lines)) {
    return failed(why.Message());
  }
  openNewControllers();
  return core::NoError();
}

core::Error SdlGamepads::linesForThisPlatform(const std::string& path, const std::string& text,
                                              std::vector<MappingLine>& lines) {
  // Lines are split here rather than by SDL, which stops at the first NUL byte.
  const std::string_view platform = SDL_GetPlatform();
  std::size_t mappings = 0;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (IsBlankOrComment(line)) {
      continue;
    }
    if (++mappings > kMaxMappingsPerFile) {
      return core::Error("'" + path + "' holds more than " + std::to_string(kMaxMappingsPerFile) +
                         " lines besides blanks and comments");
    }
    if (line.find('\0') == std::string_view::npos && IsForPlatform(line, platform)) {
      lines.push_back({line, number});
    }
  }
  if (lines.empty()) {
    return core::Error("'" + path + "' holds no mapping for " + std::string(platform));
  }
  return core::NoError();
}

core::Error SdlGamepads::addMappingLines(const std::string& path,
                                         const std::vector<MappingLine>& lines) {
  std::size_t taken = 0;
  std::string firstRefusal;
  std::string one;
  for (const MappingLine& m : lines) {
    one.assign(m.text);
    // 1 for a new mapping, 0 for one updated (or turned off by its hint).
    if (SDL_GameControllerAddMapping(one.c_str()) >= 0) {
      ++taken;
    } else if (firstRefusal.empty()) {
      firstRefusal = "line " + std::to_string(m.number) + ": " + Printable(SDL_GetError());
    }
  }
  if (taken == 0) {
    return core::Error("'" + path + "' holds no mapping SDL takes (" + firstRefusal + ")");
  }
  return core::NoError();
}

std::shared_ptr<SdlGamepads> NewSdlGamepads(const std::shared_ptr<SdlRenderer2D>& renderer) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) < 0) {
    core::Log("Failed to start game controllers: " + detail::ResultErrorText());
    return nullptr;
  }
  auto pads = std::make_shared<SdlGamepads>();
  if (renderer) {
    pads->hookedTo = renderer;
    pads->hook = renderer->AddEventHandler(
        [weak = std::weak_ptr<SdlGamepads>(pads)](const SDL_Event& event) {
          if (const auto self = weak.lock()) {
            self->HandleEvent(event);
          }
        });
  }
  return pads;
}

}  // namespace sapling::sdl
