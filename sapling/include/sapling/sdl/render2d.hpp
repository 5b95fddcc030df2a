#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/scaling.hpp"
#include "sapling/sdl/event_fanout.hpp"
#include "sapling/sdl/event_handler.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sapling::sdl {

namespace detail {
class GeometryQueue;
class SpriteBatch;
struct BatchCopy;
}  // namespace detail

// How to open the window.
struct SdlRenderer2DInput {
  std::string WindowTitle;
  std::int32_t WindowWidth = 0;
  std::int32_t WindowHeight = 0;
  bool Fullscreen = false;  // switch to desktop fullscreen after opening
  // Asks for a high-DPI window: on a scaled display the output then has more
  // pixels than the window has points, and drawing is sharp at the pixel
  // size. Off, the two are equal (the OS scales the window up).
  bool HighDpi = false;
  // Keeps the memory a frame frees at the top of the heap: the first renderer
  // made with it on changes glibc's allocator settings for the whole process.
  // What it changes, and how the environment turns it off, is in
  // docs/configuration.md.
  bool KeepHeap = true;
  // Sends consecutive draws of one texture as one SDL_RenderGeometryRaw call
  // where that gives the same pixels; off, every draw is its own copy. Where
  // a batch's failure is reported, and the environment switch, are in
  // docs/configuration.md.
  bool BatchDraws = false;
};

// Whether a renderer has kept the heap between frames in this process (see
// SdlRenderer2DInput::KeepHeap).
[[nodiscard]] bool IsHeapKept() noexcept;

// The SDL handles a renderer owns, shared with the textures it made so that a
// texture never touches a renderer that is gone.
struct SdlContext {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The renderer's draws not yet sent, if it batches: a texture being freed
  // sends them first.
  detail::SpriteBatch* batch = nullptr;
};

// Told the new output size in pixels after the window's size changed.
using ResizeHandler = std::function<void(std::int32_t width, std::int32_t height)>;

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
  // Sends the draws held back, presents the frame, then clears the back
  // buffer to the clear color (opaque black unless SetClearColor changed
  // it). A failure to send them is returned and nothing is presented.
  [[nodiscard]] core::Error Draw() override;
  // One SDL_RenderCopyEx of the texture through the current camera, in
  // whole pixels, made before it returns (a renderer made with BatchDraws on
  // may hold it back to join a batch). Only textures made by
  // NewSdlTexture2D are accepted.
  //
  // With zoom z and offset o (and the anchor's shift a, 0 for the standard
  // camera), a W x H rectangle drawn at (x, y) goes to
  //   left = T((x - o.X) * z + a.X)        top = T((y - o.Y) * z + a.Y)
  //   w = max(T(W * z), right - left)      h = max(T(H * z), bottom - top)
  // where right and bottom are the same conversion of (x + W, y + H) and T
  // is rendering::ToPixel: the size is T(W * z) by T(H * z), widened by a
  // pixel only where that would leave a gap before the edge of a tile laid
  // next to it. So tiles meet at every zoom and offset, and at zoom 1 a
  // whole texture is always copied at its own size (a 64x32 one at
  // (10.9, -3.7) goes to (10, -3, 64, 32)).
  [[nodiscard]] core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override;
  // One SDL_RenderCopyExF (held back only with BatchDraws on): float
  // placement, so scaled and turned sprites move smoothly. The tint, alpha and blend mode are set
  // on the texture only when they differ from its own, and put back after the copy.
  [[nodiscard]] core::Error DrawTexture2DEx(const rendering::DrawTexture2DExInput& input) override;
  // Shapes through the current camera (or in window pixels in screen space):
  // a filled unturned rectangle is one SDL_RenderFillRectF, everything else
  // triangles through SDL_RenderGeometryRaw, cut in buffers the renderer
  // keeps, so drawing the same shapes every frame allocates nothing. A vertex
  // farther than 16777216 pixels from the window leaves its shape undrawn (a
  // filled unturned rectangle is clipped instead, so a huge background still
  // fills the window).
  [[nodiscard]] core::Error DrawRect(const rendering::DrawRectInput& input) override;
  [[nodiscard]] core::Error DrawLine(const rendering::DrawLineInput& input) override;
  [[nodiscard]] core::Error DrawCircle(const rendering::DrawCircleInput& input) override;
  [[nodiscard]] core::Error DrawPolygon(const rendering::DrawPolygonInput& input) override;
  // Never fails; takes effect at the next Draw.
  [[nodiscard]] core::Error SetClearColor(rendering::Color color) override;
  // While on, draws land in window pixels, whatever the camera.
  [[nodiscard]] core::Error SetScreenSpace(bool on) override;
  // The renderer's output size, in pixels.
  [[nodiscard]] core::Error GetOutputSize(std::int32_t& width, std::int32_t& height) override;
  // The quads as one SDL_RenderGeometry call from a texture mirroring the
  // image, made on first use and uploaded again when its Version moves.
  // Turned batches keep float placement; others snap as asked.
  [[nodiscard]] core::Error DrawQuads(const rendering::DrawQuadsInput& input) override;
  // The current camera's zoom, or 1 in screen space; never fails.
  [[nodiscard]] core::Error GetPixelScale(double& scale) override;
  // Never fails; null goes back to drawing in plain world units.
  [[nodiscard]] core::Error SetCamera(std::shared_ptr<rendering::Camera2D> camera) override;
  // Drains the event queue; closing the window is returned as an error.
  // Sends the draws held back first (a resize changes SDL's viewport).
  [[nodiscard]] core::Error Update() override;
  // Sends the draws held back (see SdlRenderer2DInput::BatchDraws) and
  // returns SDL's failure to take them, if any.
  [[nodiscard]] core::Error Flush() override;
  // This renderer's own shared owner (null when no shared_ptr owns it): a
  // draw callback that drops the game's last owner leaves the draw pass a
  // live renderer, as a handler does in its pump.
  [[nodiscard]] std::shared_ptr<rendering::Renderer2D> KeepAlive() override;
  // Whether this renderer batches draws of one texture (see BatchDraws).
  [[nodiscard]] bool IsBatchingDraws() const noexcept { return batch != nullptr; }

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

  // Calls `handler` with the output size each time this window's size
  // changes (the user dragged it, the game or the desktop resized it), from
  // the pump that sees it. Remove it with RemoveEventHandler. Returns 0 for
  // a null handler.
  EventHandlerId AddResizeHandler(ResizeHandler handler);

  // Whether presenting waits for the display's vertical blank. The window is
  // made without it; where the driver can't sync, SDL paces the presents to
  // the display's rate itself.
  [[nodiscard]] core::Error SetVSync(bool on) override;

  // The transform a draw goes through right now: the current camera and the
  // output size, or plain window pixels while screen space is on.
  //
  // Worked out once and kept while nothing it is made of changes: a camera
  // that reports its changes (the library's own) is asked again only when
  // its revision moves or another camera is set; any other camera on every
  // draw. The output size is read again after each Draw and Update (the
  // pump, where a resize arrives) and after SetLogicalSize, SetScaleMode,
  // SetScreenSpace, SetCamera and SetFullscreen, so a window resized by
  // SDL calls of the game's own mid-frame shows from the next frame.
  [[nodiscard]] rendering::View GetView() const;
  // The world's transform whatever the screen-space switch: the mouse's.
  [[nodiscard]] rendering::View GetWorldView() const;

  // Window size, scaling and full screen.
  //
  // With a logical size set, the game draws on a logical screen of that size
  // (camera, screen layer and mouse included), which the scale mode places
  // in the output: whole multiples (Integer), the largest fit with bars
  // (Fit) or the whole output (Stretch). The bars are painted over just
  // before each present in the bar color, so nothing drawn reaches them.
  // Screen space (the screen layer) then draws in logical pixels. Without a
  // logical size everything is in output pixels, as before.
  //
  // Takes effect at once, for every later draw and mouse read. 0 by 0 turns
  // it off; any other size that is not positive is refused ("Logical size
  // must be positive, or 0 by 0 to turn it off: W by H") and changes nothing.
  [[nodiscard]] core::Error SetLogicalSize(std::int32_t width, std::int32_t height,
                                           rendering::ScaleMode mode = rendering::ScaleMode::Fit);
  // Changes the mode and keeps the logical size.
  void SetScaleMode(rendering::ScaleMode mode) noexcept {
    scaleMode = mode;
    viewKept = false;
  }
  [[nodiscard]] rendering::ScaleMode GetScaleMode() const noexcept { return scaleMode; }
  // The logical size, or 0 by 0 when none is set.
  void GetLogicalSize(std::int32_t& width, std::int32_t& height) const noexcept {
    width = logicalW;
    height = logicalH;
  }
  // Opaque black unless changed; used only while a logical size is set.
  void SetBarColor(rendering::Color color) noexcept { barColor = color; }
  // Where the screen lies in the output right now: its scale, origin and
  // the pixels it covers (the whole output without a logical size).
  [[nodiscard]] rendering::ScaleLayout GetLayout() const;
  // The window's size in window points, the unit of the window system and
  // of mouse events. GetOutputSize is the size in pixels; the two differ
  // only on a high-DPI window.
  [[nodiscard]] core::Error GetWindowSize(std::int32_t& width, std::int32_t& height) const;
  // A window point (a mouse event's position) as an output pixel.
  [[nodiscard]] core::Vector2 PointToPixel(core::Vector2 point) const;

  // Desktop full screen (the desktop's resolution, no mode change) on or
  // off. Going in remembers the window's size and position; coming out puts
  // both back exactly (for a window opened full screen: the size it was
  // asked for, where it was first placed). Asking for the state the window
  // is in does nothing.
  // The window's resize notifications follow, from the pump that sees them.
  [[nodiscard]] core::Error SetFullscreen(bool on);
  [[nodiscard]] core::Error ToggleFullscreen() { return SetFullscreen(!IsFullscreen()); }
  [[nodiscard]] bool IsFullscreen() const noexcept;

  // The SDL handles, for code that talks to SDL itself; still owned here, and
  // null once Destroy has run. GetRenderer sends the draws held back first,
  // so what the caller draws or reads lands after them; a failure to send
  // them is returned by the next Flush or Draw.
  [[nodiscard]] SDL_Window* GetWindow() const noexcept { return context->window; }
  [[nodiscard]] SDL_Renderer* GetRenderer() const noexcept;
  // Shared with every texture made for this renderer.
  [[nodiscard]] const std::shared_ptr<SdlContext>& GetContext() const noexcept { return context; }
  // The camera set by SetCamera, or null.
  [[nodiscard]] const std::shared_ptr<rendering::Camera2D>& GetCurrentCamera() const noexcept {
    return currentCamera;
  }

 private:
  std::shared_ptr<SdlContext> context;
  std::shared_ptr<rendering::Camera2D> currentCamera;
  EventFanOut events;
  SdlEventHandler dispatcher;  // calls events.Dispatch; made once, so a pump allocates nothing
  rendering::Color clearColor{0, 0, 0, 255};
  bool screenSpace = false;
  // The vertex lists that sprites, glyph quads and shapes go out through.
  std::unique_ptr<detail::GeometryQueue> geometry;
  // Draws of one texture held back to go out as one call; null when every
  // draw is its own copy.
  std::unique_ptr<detail::SpriteBatch> batch;
  // Adds a copy to the batch, sending the batch first where it cannot join.
  [[nodiscard]] core::Error queueCopy(SDL_Texture* texture, int width, int height, int blend,
                                      const detail::BatchCopy& copy);

  // The view the draws go through, kept between them (see GetView).
  [[nodiscard]] const rendering::View& keptView() const;
  [[nodiscard]] rendering::View workOutView() const;
  mutable rendering::View drawView;
  mutable const rendering::Camera2D* viewCamera = nullptr;
  mutable std::uint64_t viewRevision = 0;
  mutable bool viewKept = false;
  mutable bool viewScreenSpace = false;

  // The shapes' triangle buffers (sdl/shapes.cpp), made by the first shape.
  struct ShapeBuffers;
  std::shared_ptr<ShapeBuffers> shapes;
  ShapeBuffers& shapeBuffers();
  [[nodiscard]] core::Error drawTriangles(const rendering::Color& color,
                                          rendering::BlendMode blend);
  friend std::shared_ptr<SdlRenderer2D> NewSdlRenderer2D(const SdlRenderer2DInput& input);

  // Puts the screen's size and place into a view.
  void placeScreen(rendering::View& view) const;
  // Paints the bars around the logical screen; a failure is the present's.
  [[nodiscard]] core::Error paintBars();

  std::int32_t logicalW = 0;  // 0: no logical size
  std::int32_t logicalH = 0;
  rendering::ScaleMode scaleMode = rendering::ScaleMode::Fit;
  rendering::Color barColor{0, 0, 0, 255};
  bool highDpi = false;  // the window was made with SDL_WINDOW_ALLOW_HIGHDPI
  // The windowed place, kept while the window is full screen.
  struct WindowedPlace {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool saved = false;
  } windowed;
};

// Opens the window and its renderer. On failure it logs one line ("Failed to
// create SDL window: ...", "Failed to set fullscreen: ...", "Failed to create
// SDL renderer: ...") and returns null. The window is asked for with Vulkan;
// when SDL's reason for refusing it names Vulkan, on a real display, the
// reason is logged as "Creating the SDL window without Vulkan: ..." and the
// window is asked for again without it. Other reasons are not retried.
//
// Every mouse press reaches the game, also one that comes with the window's
// focus: SDL would drop a press it handles within 10 ms of the focus, which
// loses real clicks in a game that pumps once a frame. The maker sets SDL's
// SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH to "1" at default priority, so a game
// that sets the hint itself (or SDL_MOUSE_FOCUS_CLICKTHROUGH=0 in the
// environment) keeps SDL's rule.
[[nodiscard]] std::shared_ptr<SdlRenderer2D> NewSdlRenderer2D(const SdlRenderer2DInput& input);

}  // namespace sapling::sdl
