#include "sapling/sdl/gamepads.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/read_file.hpp"
#include "sapling/core/log.hpp"
#include "sdl/sdl_error.hpp"

namespace sapling::sdl {

namespace {

// SDL's own database is about half a megabyte; this leaves room for a
// game's additions and refuses anything that is plainly not a mapping file.
constexpr std::uint64_t kMaxMappingFileBytes = 4ULL << 20;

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
  std::string text;
  if (const std::string why =
          core::detail::ReadSmallFile(path, kMaxMappingFileBytes, "a mapping file", text);
      !why.empty()) {
    return core::Error("Failed to read game controller mappings: " + why);
  }
  // SDL skips lines it can't use and counts only new mappings (not updated
  // ones), so only a file with nothing in it at all is refused here.
  const bool anyLine = std::any_of(text.begin(), text.end(), [](char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n';
  });
  if (!anyLine) {
    return core::Error("Failed to read game controller mappings: '" + path + "' is empty");
  }
  SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
  if (rw == nullptr) {
    return core::Error("Failed to read game controller mappings: " +
                       detail::HandleErrorText("out of memory"));
  }
  if (SDL_GameControllerAddMappingsFromRW(rw, 1) < 0) {
    return core::Error("Failed to read game controller mappings: " + detail::ResultErrorText());
  }
  openNewControllers();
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
