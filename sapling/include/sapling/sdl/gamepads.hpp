#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/input/gamepads.hpp"
#include "sapling/sdl/render2d.hpp"

union SDL_Event;
// SDL names the struct behind SDL_GameController so; a typedef cannot be
// declared ahead.
struct _SDL_GameController;  // NOLINT(bugprone-reserved-identifier)

namespace sapling::sdl {

// Pads through SDL's game-controller API, so every device SDL knows (over
// 300 built in, more from AddMappingsFromFile) reads as the same standard
// pad. Fed by the renderer's pump: a pad plugged in or pulled out while the
// game runs is seen at the next pump. Button edges follow the event tracker's
// rule, so a press shorter than a frame still reads as just pressed and just
// released in the next pass.
//
// Made by NewSdlGamepads, which starts SDL's game-controller subsystem (and
// nothing else does). Update it with the other trackers: after the update
// pass, before the pump (an ActionMap built on it does that for you).
class SdlGamepads final : public input::Gamepads {
 public:
  // Opens the pads already connected; use the maker.
  SdlGamepads();
  // Closes the pads and gives back its hold on the subsystem.
  ~SdlGamepads() override;
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  [[nodiscard]] std::span<const input::PadId> GetPads() const noexcept override {
    return connected;
  }
  [[nodiscard]] std::span<const input::PadId> GetPadsJustConnected() const noexcept override {
    return justConnected;
  }
  [[nodiscard]] std::span<const input::PadId> GetPadsJustDisconnected() const noexcept override {
    return justDisconnected;
  }
  [[nodiscard]] bool IsPadConnected(input::PadId pad) const noexcept override;
  [[nodiscard]] std::string_view GetPadName(input::PadId pad) const noexcept override;
  [[nodiscard]] bool IsPadButtonDown(input::PadId pad,
                                     input::PadButton button) const noexcept override;
  [[nodiscard]] bool IsPadButtonJustPressed(input::PadId pad,
                                            input::PadButton button) const noexcept override;
  [[nodiscard]] bool IsPadButtonJustReleased(input::PadId pad,
                                             input::PadButton button) const noexcept override;
  [[nodiscard]] double GetPadAxis(input::PadId pad, input::PadAxis axis) const noexcept override;
  [[nodiscard]] double GetDeadZone() const noexcept override { return deadZone; }
  // Clamped into [0, 0.99]; NaN gives 0. 0.2 to begin with.
  void SetDeadZone(double zone) noexcept override;
  bool Rumble(input::PadId pad, double low, double high,
              std::uint32_t milliseconds) noexcept override;
  [[nodiscard]] core::Error Update() override;

  // Adds mappings in SDL's text format, one a line ("<guid>,<name>,a:b0,...,
  // platform:Linux,"); lines for another platform, blank lines and "#"
  // comments are passed over. A joystick already connected that a new
  // mapping makes a pad is opened at once. The file is read whole once (a
  // regular file of at most 4 MiB, of at most 10000 lines besides blanks and
  // comments). Fails with one line when the file can't be read, is larger,
  // or holds no mapping SDL takes for this platform; nothing is added then,
  // and the mappings already known stay. A file with some lines SDL takes
  // adds those.
  [[nodiscard]] core::Error AddMappingsFromFile(const std::string& path);
  [[nodiscard]] core::Error AddMapping(const std::string& mapping);

  // Takes in one event; the renderer's pump calls it.
  void HandleEvent(const SDL_Event& event) noexcept;

 private:
  struct Pad {
    input::PadId id = 0;
    _SDL_GameController* controller = nullptr;  // null once the pad is gone
    std::string name;
    std::uint32_t down = 0;  // bit per button
    std::uint32_t lastDown = 0;
    std::uint32_t pressedSeen = 0;
    std::uint32_t releasedSeen = 0;
    std::array<double, input::PadAxisCount> axes{};  // before the dead zone
  };
  [[nodiscard]] const Pad* find(input::PadId id) const noexcept;
  [[nodiscard]] Pad* find(input::PadId id) noexcept;
  struct MappingLine {
    std::string_view text;
    std::size_t number;  // from 1, for the error
  };
  // The lines of a mapping file `path` meant for this platform, or why the
  // file is refused before SDL sees any of it.
  [[nodiscard]] static core::Error linesForThisPlatform(const std::string& path,
                                                        const std::string& text,
                                                        std::vector<MappingLine>& lines);
  // Hands SDL the lines; an error when it takes none of them.
  [[nodiscard]] static core::Error addMappingLines(const std::string& path,
                                                   const std::vector<MappingLine>& lines);
  void open(int deviceIndex) noexcept;
  void openNewControllers() noexcept;
  void remove(input::PadId id) noexcept;
  // Sets `any` from every pad; run after each change, so that a read for
  // any pad is one test however many pads there are.
  void gatherAny() noexcept;
  [[nodiscard]] std::uint32_t bits(input::PadId pad, std::uint32_t Pad::*field) const noexcept;

  std::vector<Pad> pads;  // connected ones, and the ones gone since the last Update
  std::vector<input::PadId> connected;
  std::vector<input::PadId> justConnected;
  std::vector<input::PadId> justDisconnected;
  Pad any;  // its bit fields hold the OR of every pad's
  double deadZone = 0.2;
  bool started = false;  // until the first Update nothing is just pressed
  // The pump it is hooked to, taken off again when the pads are dropped.
  std::weak_ptr<SdlRenderer2D> hookedTo;
  EventHandlerId hook = 0;

  friend std::shared_ptr<SdlGamepads> NewSdlGamepads(const std::shared_ptr<SdlRenderer2D>&);
};

// Starts SDL's game-controller subsystem and returns pads fed by `renderer`'s
// event pump from now on; the renderer keeps only a weak link to them. Logs
// "Failed to start game controllers: " with SDL's reason and returns null
// when the subsystem won't start.
[[nodiscard]] std::shared_ptr<SdlGamepads> NewSdlGamepads(
    const std::shared_ptr<SdlRenderer2D>& renderer);

}  // namespace sapling::sdl
