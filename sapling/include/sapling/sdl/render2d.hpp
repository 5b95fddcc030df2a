#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/color.hpp"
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

// Names a handler added with AddEventHandler, for RemoveEventHandler; never 0.
using EventHandlerId = std::uint64_t;

// A resizable window with an accelerated SDL renderer. It owns both handles
// and releases them in Destroy (or when it is destroyed), renderer first.
//
// Every handler is safe to change from inside a handler: one that replaces
// itself with SetInputHandler, removes itself or another, or drops the last
// owner of the renderer runs to its end, and the renderer lives on until its
// pump returns.
class SdlRenderer2D final : public rendering::Renderer2D,
                            public std::enable_shared_from_this<SdlRenderer2D> {
 public:
  // Takes ownership of both handles.
  SdlRenderer2D(SDL_Window* window, SDL_Renderer* renderer);
  ~SdlRenderer2D() override;
  SdlRenderer2D(const SdlRenderer2D&) = delete;
  SdlRenderer2D& operator=(const SdlRenderer2D&) = delete;

  // Releases both handles; calling it again does nothing. Afterwards Draw and
  // DrawTexture2D return errors, and its textures log and report zeros.
  void Destroy() override;
  // Presents the frame, then clears the back buffer to the clear colour
  // (opaque black unless SetClearColor changed it).
  [[nodiscard]] core::Error Draw() override;
  // One SDL_RenderCopyEx of the texture through the current camera. Only
  // textures made by NewSdlTexture2D are accepted.
  //
  // With zoom z and offset o, a W x H rectangle drawn at (x, y) goes to
  //   left = T((x - o.X) * z)              top = T((y - o.Y) * z)
  //   w = max(T(W * z), right - left)      h = max(T(H * z), bottom - top)
  // where right = T((x + W - o.X) * z) and bottom = T((y + H - o.Y) * z):
  // the size is T(W * z) by T(H * z), widened by a pixel only where that
  // would leave a gap before the edge of a tile laid next to it. So tiles
  // meet at every zoom and offset, and at zoom 1 a whole texture is always
  // copied at its own size (a 64x32 one at (10.9, -3.7) goes to
  // (10, -3, 64, 32)).
  [[nodiscard]] core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override;
  // Never fails; null goes back to drawing in plain world units.
  [[nodiscard]] core::Error SetCamera(std::shared_ptr<rendering::Camera2D> camera) override;
  // Drains the event queue; closing the window is returned as an error.
  [[nodiscard]] core::Error Update() override;

  // Installs a handler for every polled event other than quit (null: drop
  // them). A handler replaced while it runs finishes its call first.
  void SetInputHandler(SdlEventHandler handler);
  // The handler SetInputHandler installed, or null.
  [[nodiscard]] const SdlEventHandler& GetInputHandler() const noexcept;
  // Adds a handler that also gets every polled event other than quit, after
  // the input handler and the handlers added before it (one added while an
  // event is handed out gets that event too). SetInputHandler leaves it in
  // place; it stays until RemoveEventHandler or the renderer's end. Returns
  // its id, or 0 for a null handler.
  EventHandlerId AddEventHandler(SdlEventHandler handler);
  // Unhooks and releases a handler AddEventHandler returned: from now on it
  // gets no event, not even the rest of the one being handed out. Unknown
  // ids and 0 are ignored.
  void RemoveEventHandler(EventHandlerId id) noexcept;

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

  // Shapes: filled axis-aligned rectangles with SDL_RenderFillRectF, every
  // other shape as triangles with SDL_RenderGeometryRaw, in the colour and
  // blend mode asked for. The triangles are built in buffers kept from frame
  // to frame, so steady drawing allocates nothing. (shapes.cpp)
  [[nodiscard]] core::Error DrawRect(const rendering::DrawRectInput& input) override;
  [[nodiscard]] core::Error DrawLine(const rendering::DrawLineInput& input) override;
  [[nodiscard]] core::Error DrawCircle(const rendering::DrawCircleInput& input) override;
  [[nodiscard]] core::Error DrawPolygon(const rendering::DrawPolygonInput& input) override;
  // Never fails; A is kept, for windows that show it.
  [[nodiscard]] core::Error SetClearColor(rendering::Color color) override;
  [[nodiscard]] rendering::Color GetClearColor() const noexcept { return clearColor; }

 private:
  struct AddedHandler {
    EventHandlerId id;
    // Shared, so a handler that is replaced or removed while it runs lives
    // until its call returns. Null once removed during a walk.
    std::shared_ptr<const SdlEventHandler> handler;
  };

  void dispatch(const SDL_Event& event);

  std::shared_ptr<SdlContext> context;
  std::shared_ptr<rendering::Camera2D> currentCamera;
  std::shared_ptr<const SdlEventHandler> inputHandler;
  // In the order added, so ids ascend. Removal during a walk leaves a hole,
  // closed when the outermost walk ends, so no walker's index moves.
  std::vector<AddedHandler> eventHandlers;
  EventHandlerId lastId = 0;
  int walks = 0;               // dispatches under way (a handler may pump again)
  bool holes = false;          // removed entries still in eventHandlers
  SdlEventHandler dispatcher;  // calls dispatch; made once, so a pump allocates nothing

  // Shapes (shapes.cpp).
  struct ShapeBuffers;
  [[nodiscard]] core::Error drawTriangles(const rendering::Color& color,
                                          rendering::BlendMode blend);
  [[nodiscard]] ShapeBuffers& shapeBuffers();
  std::shared_ptr<ShapeBuffers> shapes;  // made by the first shape drawn
  rendering::Color clearColor{0, 0, 0, 255};
};

// Opens the window and its renderer. On failure it logs one line ("Failed to
// create SDL window: ...", "Failed to set fullscreen: ...", "Failed to create
// SDL renderer: ...") and returns null. The window is asked for with Vulkan;
// when SDL's reason for refusing it names Vulkan, on a real display, the
// reason is logged as "Creating the SDL window without Vulkan: ..." and the
// window is asked for again without it. Other reasons are not retried.
[[nodiscard]] std::shared_ptr<SdlRenderer2D> NewSdlRenderer2D(const SdlRenderer2DInput& input);

// Converts a float to an SDL pixel coordinate: truncation toward zero, NaN
// gives 0 and values beyond the 32-bit range saturate.
[[nodiscard]] std::int32_t T(double value) noexcept;

}  // namespace sapling::sdl
