#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/sdl/event_handler.hpp"

struct SDL_Window;
struct SDL_Renderer;

namespace sapling::sdl {

// How to open the window.
struct SdlRenderer2DInput {
  std::string WindowTitle;
  std::int32_t WindowWidth = 0;
  std::int32_t WindowHeight = 0;
  bool Fullscreen = false;  // switch to desktop fullscreen after opening
};

// The SDL handles a renderer owns, shared with the textures it made so that a
// texture never touches a renderer that is gone.
struct SdlContext {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
};

// A resizable window with an accelerated SDL renderer. It owns both handles
// and releases them in Destroy (or when it is destroyed), renderer first.
class SdlRenderer2D final : public rendering::Renderer2D {
 public:
  // Takes ownership of both handles.
  SdlRenderer2D(SDL_Window* window, SDL_Renderer* renderer);
  ~SdlRenderer2D() override;
  SdlRenderer2D(const SdlRenderer2D&) = delete;
  SdlRenderer2D& operator=(const SdlRenderer2D&) = delete;

  // Releases both handles; calling it again does nothing. Afterwards Draw and
  // DrawTexture2D return errors, and its textures log and report zeros.
  void Destroy() override;
  // Presents the frame, then clears the back buffer to opaque black.
  [[nodiscard]] core::Error Draw() override;
  // One SDL_RenderCopyEx of the texture through the current camera. Only
  // textures made by NewSdlTexture2D are accepted.
  [[nodiscard]] core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override;
  // Never fails; null goes back to drawing in plain world units.
  [[nodiscard]] core::Error SetCamera(std::shared_ptr<rendering::Camera2D> camera) override;
  // Drains the event queue; closing the window is returned as an error.
  [[nodiscard]] core::Error Update() override;

  // Installs a handler for every polled event other than quit (null: drop them).
  void SetInputHandler(SdlEventHandler handler) { inputHandler = std::move(handler); }
  // The handler SetInputHandler installed, or null.
  [[nodiscard]] const SdlEventHandler& GetInputHandler() const noexcept { return inputHandler; }
  // Adds a handler that also gets every polled event other than quit, after
  // the input handler and the handlers added before it. SetInputHandler
  // leaves it in place; it stays for the renderer's life.
  void AddEventHandler(SdlEventHandler handler);

  // Whether presenting waits for the display's vertical blank. The window is
  // made without it; where the driver can't sync, SDL paces the presents to
  // the display's rate itself.
  [[nodiscard]] core::Error SetVSync(bool on);

  // The SDL handles, for code that talks to SDL itself; still owned here, and
  // null once Destroy has run.
  [[nodiscard]] SDL_Window* GetWindow() const noexcept { return context->window; }
  [[nodiscard]] SDL_Renderer* GetRenderer() const noexcept { return context->renderer; }
  // Shared with every texture made for this renderer.
  [[nodiscard]] const std::shared_ptr<SdlContext>& GetContext() const noexcept { return context; }
  // The camera set by SetCamera, or null.
  [[nodiscard]] const std::shared_ptr<rendering::Camera2D>& GetCurrentCamera() const noexcept {
    return currentCamera;
  }

 private:
  std::shared_ptr<SdlContext> context;
  std::shared_ptr<rendering::Camera2D> currentCamera;
  SdlEventHandler inputHandler;
  // Shared, so a handler that adds another while it runs stays alive.
  std::vector<std::shared_ptr<const SdlEventHandler>> eventHandlers;
  SdlEventHandler dispatchAll;  // the input handler, then eventHandlers
};

// Opens the window and its renderer. On failure it logs one line ("Failed to
// create SDL window: ...", "Failed to set fullscreen: ...", "Failed to create
// SDL renderer: ...") and returns null.
[[nodiscard]] std::shared_ptr<SdlRenderer2D> NewSdlRenderer2D(const SdlRenderer2DInput& input);

// Converts a float to an SDL pixel coordinate: truncation toward zero, NaN
// gives 0 and values beyond the 32-bit range saturate.
[[nodiscard]] std::int32_t T(double value) noexcept;

}  // namespace sapling::sdl
