#include "sapling/sdl/render2d.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/heap_keep.hpp"
#include "sapling/core/log.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "sdl/geometry_queue.hpp"
#include "sdl/sdl_blend.hpp"
#include "sdl/sdl_error.hpp"
#include "sdl/sprite_batch.hpp"

#if !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#endif

namespace sapling::sdl {

namespace {

#if !defined(__EMSCRIPTEN__)
constexpr rlim_t kMiB = rlim_t{1} << 20U;

// How many more files the process could open now, counted up to `enough`.
int FreeDescriptors(int enough) {
  std::array<int, 16> held{};
  int n = 0;
  while (n < enough && n < static_cast<int>(held.size())) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      break;
    }
    held[static_cast<std::size_t>(n++)] = fd;
  }
  for (int i = 0; i < n; ++i) {
    ::close(held[static_cast<std::size_t>(i)]);
  }
  return n;
}

// The cores this process may run threads on, as the graphics driver counts
// them for its own threads.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

// Mesa's GL driver reserves address space for a thread per core as it makes
// its context, and under a smaller `ulimit -v` it ends the process inside
// (a double free, a segfault) instead of failing. Measured with its software
// driver it needs about 384 MiB on one core and 2.5 GiB on fifteen; below
// 128 MiB and 128 MiB a core (sixteen at most) it never starts, so the
// window is refused there with the reason. A limit a little above that may
// still end in the driver.
core::Error AddressSpaceShortfall() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return core::NoError();
  }
  const int cores = std::clamp(UsableCores(), 1, 16);
  const rlim_t need = (128 + 128 * static_cast<rlim_t>(cores)) * kMiB;
  if (limit.rlim_cur >= need) {
    return core::NoError();
  }
  return core::Error(
      "the address-space limit (ulimit -v) of " + std::to_string(limit.rlim_cur / kMiB) +
      " MiB is too small: the graphics driver needs at least " + std::to_string(need / kMiB) +
      " MiB with " + std::to_string(cores) + (cores == 1 ? " core" : " cores"));
}
#endif

#if !defined(__EMSCRIPTEN__)
// Whether the process is (nearly) out of file descriptors, or SDL's reason
// says a file could not be opened for want of one.
bool DescriptorsShort(const std::string& reason) {
  // The display connection, the driver and the files it opens.
  constexpr int kDescriptorsWanted = 8;
  return FreeDescriptors(kDescriptorsWanted) < kDescriptorsWanted ||
         reason.find(std::strerror(EMFILE)) != std::string::npos;
}
#endif

// "DISPLAY is not set" or "DISPLAY ":99" could not be opened".
std::string DisplayVariable(const char* name) {
  const char* const value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::string(name) + " is not set";
  }
  return std::string(name) + " \"" + value + "\" could not be opened";
}

// SDL's video drivers that show nothing, which it falls back to when no
// display opens.
bool IsHeadlessDriver(const char* driver) {
  return driver != nullptr &&
         (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

// What a failure to open the window comes down to when it is something the
// process lacks rather than something SDL or the driver refused, with SDL's
// own reason after it; `reason` as it is otherwise.
std::string WithWhatIsMissing(const std::string& reason) {
#if !defined(__EMSCRIPTEN__)
  if (DescriptorsShort(reason)) {
    rlimit limit{};
    const std::string most = getrlimit(RLIMIT_NOFILE, &limit) == 0
                                 ? " (ulimit -n is " + std::to_string(limit.rlim_cur) + ")"
                                 : "";
    return "too few file descriptors are left to open the display and the graphics driver" + most +
           "; SDL says: " + reason;
  }
#endif
  // With no display, SDL falls back to a video driver that shows nothing.
  const char* const driver = SDL_GetCurrentVideoDriver();
  const char* const asked = std::getenv("SDL_VIDEODRIVER");
  if (IsHeadlessDriver(driver) && (asked == nullptr || SDL_strcasecmp(asked, driver) != 0)) {
    return "no display to open a window on (" + DisplayVariable("DISPLAY") + ", " +
           DisplayVariable("WAYLAND_DISPLAY") + "); SDL fell back to its " + driver +
           " video driver, which shows nothing";
  }
  return reason;
}

// Whether SDL's reason for a failed window names Vulkan (its loader, its
// driver or its surface extensions), in any case.
bool IsAboutVulkan(const std::string& reason) {
  constexpr std::string_view kVulkan = "vulkan";
  return std::search(reason.begin(), reason.end(), kVulkan.begin(), kVulkan.end(),
                     [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == b;
                     }) != reason.end();
}

}  // namespace

bool IsHeapKept() noexcept { return core::detail::IsHeapKept(); }

SdlRenderer2D::SdlRenderer2D(SDL_Window* window, SDL_Renderer* renderer)
    : context(std::make_shared<SdlContext>(SdlContext{window, renderer})),
      dispatcher([this](const SDL_Event& event) { events.Dispatch(event); }),
      geometry(std::make_unique<detail::GeometryQueue>()),
      highDpi(window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_ALLOW_HIGHDPI) != 0) {}

SdlRenderer2D::~SdlRenderer2D() {
  Destroy();
  if (batch != nullptr && context->batch == batch.get()) {
    context->batch = nullptr;
  }
}

void SdlRenderer2D::Destroy() {
  viewKept = false;
  if (batch != nullptr) {
    batch->Drop();  // nothing it holds can be shown any more
  }
  // The renderer goes first: it belongs to the window. Textures see the
  // cleared context and stop touching SDL.
  if (context->renderer != nullptr) {
    SDL_Renderer* const renderer = std::exchange(context->renderer, nullptr);
    if (const core::Error err =
            detail::CaptureErrorOf([renderer] { SDL_DestroyRenderer(renderer); })) {
      core::Log("Failed to destroy SDL renderer: " + err.Message());
    }
  }
  if (context->window != nullptr) {
    SDL_Window* const window = std::exchange(context->window, nullptr);
    if (const core::Error err = detail::CaptureErrorOf([window] { SDL_DestroyWindow(window); })) {
      core::Log("Failed to destroy SDL window: " + err.Message());
    }
  }
}

core::Error SdlRenderer2D::Draw() {
  SDL_Renderer* const renderer = context->renderer;
  if (renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  if (core::Error err = Flush()) {
    return err;
  }
  if (logicalW > 0) {
    if (core::Error err = paintBars()) {
      return err;
    }
  }
  SDL_RenderPresent(renderer);
  viewKept = false;  // a new frame reads the output size again
  if (SDL_SetRenderDrawColor(renderer, clearColor.R, clearColor.G, clearColor.B, clearColor.A) <
      0) {
    return core::Error(detail::ResultErrorText());
  }
  if (SDL_RenderClear(renderer) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

core::Error SdlRenderer2D::DrawTexture2D(const rendering::DrawTexture2DInput& input) {
  // SdlTexture2D is final, so comparing the dynamic type is the whole test.
  if (input.Texture == nullptr || typeid(*input.Texture) != typeid(SdlTexture2D)) {
    return core::Error("Texture is not an SdlTexture2D!");
  }
  auto* const texture = static_cast<SdlTexture2D*>(input.Texture);
  SDL_Texture* const sdlTexture = texture->heldTexture();
  if (sdlTexture == nullptr || context->renderer == nullptr) {
    if (sdlTexture == nullptr) {
      static_cast<void>(texture->GetCenter());  // logs why, as every query of it does
    }
    return core::Error("texture or renderer has been destroyed");
  }

  const rendering::View& view = keptView();
  const core::Rect2D& rect = input.Rect;
  const SDL_Rect src{rendering::ToPixel(rect.X), rendering::ToPixel(rect.Y),
                     rendering::ToPixel(rect.W), rendering::ToPixel(rect.H)};
  const rendering::PixelRect placed = rendering::PlaceRect(input.Position, rect.W, rect.H, view);
  const SDL_Rect dst{placed.X, placed.Y, placed.W, placed.H};
  // Turns about the middle of what is drawn, in whole source pixels: for the
  // whole texture that is its center (a 33-pixel-wide one turns about 16).
  const core::Vector2 zoom = rendering::PixelsPerUnit(view);
  const int halfW = src.w / 2;
  const int halfH = src.h / 2;
  const SDL_Point pivot{rendering::ToPixel(halfW * zoom.X), rendering::ToPixel(halfH * zoom.Y)};

  if (batch != nullptr && SDL_GetRenderTarget(context->renderer) == nullptr) {
    // What SDL_RenderCopyEx would queue: the rectangles as floats and the
    // texture's own color and blend mode.
    detail::BatchCopy copy{src,
                           {static_cast<float>(dst.x), static_cast<float>(dst.y),
                            static_cast<float>(dst.w), static_cast<float>(dst.h)},
                           input.Rotation,
                           {static_cast<float>(pivot.x), static_cast<float>(pivot.y)},
                           SDL_FLIP_NONE,
                           {255, 255, 255, 255}};
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    if (SDL_GetTextureColorMod(sdlTexture, &copy.color.r, &copy.color.g, &copy.color.b) < 0 ||
        SDL_GetTextureAlphaMod(sdlTexture, &copy.color.a) < 0 ||
        SDL_GetTextureBlendMode(sdlTexture, &mode) < 0) {
      return core::Error(detail::ResultErrorText());
    }
    const core::Rect2D whole = texture->GetRect();
    return queueCopy(sdlTexture, static_cast<int>(whole.W), static_cast<int>(whole.H), mode, copy);
  }
  if (core::Error err = Flush()) {
    return err;
  }
  if (SDL_RenderCopyEx(context->renderer, sdlTexture, &src, &dst, input.Rotation, &pivot,
                       SDL_FLIP_NONE) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

namespace {

// Where the float copy can go: every value finite and inside float's range.
bool Drawable(const SDL_FRect& dst, const SDL_FPoint& center, double angle) noexcept {
  return std::isfinite(dst.x) && std::isfinite(dst.y) && std::isfinite(dst.w) &&
         std::isfinite(dst.h) && std::isfinite(center.x) && std::isfinite(center.y) &&
         std::isfinite(angle) && dst.w > 0 && dst.h > 0;
}

// Where a full draw lands in the window: the copy's rectangles, the point it
// turns about (from the destination's corner) and its flips.
struct FullPlace {
  SDL_Rect src{};
  SDL_FRect dst{};
  SDL_FPoint center{};
  int flip = SDL_FLIP_NONE;
};

// The full draw placed through `view`; false when there is nothing to see
// (a scale through zero, a value gone NaN), which is worth no line a frame.
bool PlaceFull(const rendering::DrawTexture2DExInput& input, const rendering::View& view,
               FullPlace& out) {
  const core::Vector2 zoom = rendering::PixelsPerUnit(view);
  const core::Rect2D& rect = input.Rect;
  const double scaleX = std::abs(input.Scale.X);
  const double scaleY = std::abs(input.Scale.Y);
  // A negative scale mirrors about the origin: the far edge comes first.
  const bool mirrorX = input.Scale.X < 0;
  const bool mirrorY = input.Scale.Y < 0;
  const double originX = mirrorX ? rect.W - input.Origin.X : input.Origin.X;
  const double originY = mirrorY ? rect.H - input.Origin.Y : input.Origin.Y;
  const double pivotX = mirrorX ? rect.W - input.Pivot.X : input.Pivot.X;
  const double pivotY = mirrorY ? rect.H - input.Pivot.Y : input.Pivot.Y;
  const core::Vector2 corner = rendering::WorldToWindow(
      {input.Position.X - originX * scaleX, input.Position.Y - originY * scaleY}, view);
  out.dst = {static_cast<float>(corner.X), static_cast<float>(corner.Y),
             static_cast<float>(rect.W * scaleX * zoom.X),
             static_cast<float>(rect.H * scaleY * zoom.Y)};
  out.center = {static_cast<float>(pivotX * scaleX * zoom.X),
                static_cast<float>(pivotY * scaleY * zoom.Y)};
  out.src = {rendering::ToPixel(rect.X), rendering::ToPixel(rect.Y), rendering::ToPixel(rect.W),
             rendering::ToPixel(rect.H)};
  out.flip = (input.FlipH != mirrorX ? SDL_FLIP_HORIZONTAL : 0) |
             (input.FlipV != mirrorY ? SDL_FLIP_VERTICAL : 0);
  return Drawable(out.dst, out.center, input.Rotation) && out.src.w > 0 && out.src.h > 0 &&
         std::isfinite(rect.X) && std::isfinite(rect.Y);
}

// A texture's own color and alpha mods and blend mode.
struct TextureLook {
  Uint8 r = 255;
  Uint8 g = 255;
  Uint8 b = 255;
  Uint8 a = 255;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
};

bool ReadLook(SDL_Texture* texture, TextureLook& look) {
  return SDL_GetTextureColorMod(texture, &look.r, &look.g, &look.b) == 0 &&
         SDL_GetTextureAlphaMod(texture, &look.a) == 0 &&
         SDL_GetTextureBlendMode(texture, &look.blend) == 0;
}

// One copy in `tint` and `want`: the texture's own state is changed only
// where it differs and put back afterwards, so the plain draw of the same
// texture is unaffected.
core::Error CopyTinted(SDL_Renderer* renderer, SDL_Texture* texture, const FullPlace& place,
                       double angle, rendering::Color tint, SDL_BlendMode want,
                       const TextureLook& had) {
  const bool recolor = had.r != tint.R || had.g != tint.G || had.b != tint.B;
  const bool fade = had.a != tint.A;
  const bool reblend = had.blend != want;
  core::Error err;
  if ((recolor && SDL_SetTextureColorMod(texture, tint.R, tint.G, tint.B) < 0) ||
      (fade && SDL_SetTextureAlphaMod(texture, tint.A) < 0) ||
      (reblend && SDL_SetTextureBlendMode(texture, want) < 0) ||
      SDL_RenderCopyExF(renderer, texture, &place.src, &place.dst, angle, &place.center,
                        static_cast<SDL_RendererFlip>(place.flip)) < 0) {
    err = core::Error(detail::ResultErrorText());
  }
  if (recolor) {
    SDL_SetTextureColorMod(texture, had.r, had.g, had.b);
  }
  if (fade) {
    SDL_SetTextureAlphaMod(texture, had.a);
  }
  if (reblend) {
    SDL_SetTextureBlendMode(texture, had.blend);
  }
  return err;
}

}  // namespace

core::Error SdlRenderer2D::DrawTexture2DEx(const rendering::DrawTexture2DExInput& input) {
  if (input.Texture == nullptr || typeid(*input.Texture) != typeid(SdlTexture2D)) {
    return core::Error("Texture is not an SdlTexture2D!");
  }
  auto* const texture = static_cast<SdlTexture2D*>(input.Texture);
  FullPlace place;
  if (!PlaceFull(input, keptView(), place)) {
    return core::NoError();
  }
  if (context->renderer == nullptr || texture->heldTexture() == nullptr) {
    return core::Error("texture or renderer has been destroyed");
  }
  SDL_Texture* const sdlTexture = texture->heldTexture();
  TextureLook had;
  if (!ReadLook(sdlTexture, had)) {
    return core::Error(detail::ResultErrorText());
  }
  const rendering::Color tint = input.Tint;
  const SDL_BlendMode want = detail::ToSdlBlend(input.Blend);
  if (batch != nullptr && had.blend == want && SDL_GetRenderTarget(context->renderer) == nullptr) {
    // The copy would draw in the tint: it goes into the corners instead,
    // and the texture is left as it is.
    const detail::BatchCopy copy{place.src,      place.dst,
                                 input.Rotation, place.center,
                                 place.flip,     SDL_Color{tint.R, tint.G, tint.B, tint.A}};
    const core::Rect2D whole = texture->GetRect();
    return queueCopy(sdlTexture, static_cast<int>(whole.W), static_cast<int>(whole.H), had.blend,
                     copy);
  }
  if (core::Error flushed = Flush()) {
    return flushed;
  }
  return CopyTinted(context->renderer, sdlTexture, place, input.Rotation, tint, want, had);
}

namespace {

// The texture an SdlRenderer2D keeps for a PixelImage. It holds the context,
// not the renderer, so an image that outlives its renderer frees nothing twice.
struct ImageMirror {
  std::shared_ptr<SdlContext> context;
  SDL_Texture* texture = nullptr;
  std::uint64_t version = 0;
  int width = 0;
  int height = 0;
  ImageMirror() = default;
  ImageMirror(const ImageMirror&) = delete;
  ImageMirror& operator=(const ImageMirror&) = delete;
  ~ImageMirror() {
    if (texture != nullptr && context->renderer != nullptr) {
      SDL_DestroyTexture(texture);
    }
  }
};

// Whether the image holds as many pixels as its size says.
bool ImageWhole(const rendering::PixelImage& image) {
  return image.Width > 0 && image.Height > 0 &&
         image.Pixels.size() ==
             static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4;
}

// A new texture for `image`, made the context's mirror of it.
core::Error MakeMirror(const std::shared_ptr<SdlContext>& context,
                       const rendering::PixelImage& image, ImageMirror*& out) {
  auto made = std::make_shared<ImageMirror>();
  made->context = context;
  SDL_ClearError();
  made->texture = SDL_CreateTexture(context->renderer, SDL_PIXELFORMAT_ABGR8888,
                                    SDL_TEXTUREACCESS_STATIC, image.Width, image.Height);
  if (made->texture == nullptr) {
    return core::Error(detail::HandleErrorText("SDL_CreateTexture returned no texture"));
  }
  made->width = image.Width;
  made->height = image.Height;
  made->version = image.Version - 1;  // uploaded next
  SDL_SetTextureBlendMode(made->texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(made->texture,
                          image.Nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  image.Mirror = made;
  image.MirrorOwner = context.get();
  out = made.get();
  return core::NoError();
}

// The context's texture for `image`, made when it has none of its size and
// uploaded again when the image's version moved.
core::Error MirrorOf(const std::shared_ptr<SdlContext>& context, const rendering::PixelImage& image,
                     ImageMirror*& out) {
  auto* mirror = image.MirrorOwner == context.get() && image.Mirror
                     ? static_cast<ImageMirror*>(image.Mirror.get())
                     : nullptr;
  if (mirror == nullptr || mirror->width != image.Width || mirror->height != image.Height ||
      mirror->texture == nullptr) {
    if (core::Error err = MakeMirror(context, image, mirror)) {
      return err;
    }
  }
  if (mirror->version != image.Version) {
    // ABGR8888 is R, G, B, A in memory order on every byte order SDL knows.
    if (SDL_UpdateTexture(mirror->texture, nullptr, image.Pixels.data(), image.Width * 4) < 0) {
      return core::Error(detail::ResultErrorText());
    }
    mirror->version = image.Version;
  }
  out = mirror;
  return core::NoError();
}

// Puts a text's quad corners in the window: from its position, turned about
// it, and widened by a stretched logical screen's own ratio (1 in every
// other mode), as the quads are in pixels at the vertical scale.
class QuadPlacer {
 public:
  QuadPlacer(const rendering::DrawQuadsInput& input, const rendering::View& view)
      : at(rendering::WorldToWindow(input.Position, view)) {
    if (input.SnapToPixel && input.Rotation == 0) {
      at = {std::trunc(at.X), std::trunc(at.Y)};  // as sprites are placed
    }
    const double radians = input.Rotation * 3.14159265358979323846 / 180.0;
    cosA = std::cos(radians);
    sinA = std::sin(radians);
    const core::Vector2 ppu = rendering::PixelsPerUnit(view);
    widen = ppu.Y != 0 && ppu.X != ppu.Y ? ppu.X / ppu.Y : 1.0;
  }

  [[nodiscard]] SDL_FPoint operator()(double x, double y) const noexcept {
    x *= widen;
    return SDL_FPoint{static_cast<float>(at.X + x * cosA - y * sinA),
                      static_cast<float>(at.Y + x * sinA + y * cosA)};
  }

 private:
  core::Vector2 at;
  double cosA = 1;
  double sinA = 0;
  double widen = 1;
};

// Whether a quad covers something: a positive, finite size at a finite place.
bool QuadShows(const rendering::TexturedQuad& q) noexcept {
  return q.Dest.W > 0 && q.Dest.H > 0 && std::isfinite(q.Dest.X) && std::isfinite(q.Dest.Y) &&
         std::isfinite(q.Dest.W) && std::isfinite(q.Dest.H);
}

// One quad's corners (top-left, top-right, bottom-right, bottom-left), its
// source in the image's coordinates and `color` at each.
void WriteQuad(const rendering::TexturedQuad& q, const QuadPlacer& place, float invW, float invH,
               SDL_Color color, const detail::QuadSlots& out) {
  const float u0 = static_cast<float>(q.Source.X) * invW;
  const float v0 = static_cast<float>(q.Source.Y) * invH;
  const float u1 = static_cast<float>(q.Source.X + q.Source.W) * invW;
  const float v1 = static_cast<float>(q.Source.Y + q.Source.H) * invH;
  const std::array<SDL_FPoint, 4> corners{
      place(q.Dest.X, q.Dest.Y), place(q.Dest.X + q.Dest.W, q.Dest.Y),
      place(q.Dest.X + q.Dest.W, q.Dest.Y + q.Dest.H), place(q.Dest.X, q.Dest.Y + q.Dest.H)};
  const std::array<float, 8> uv{u0, v0, u1, v0, u1, v1, u0, v1};
  for (std::size_t i = 0; i < 4; ++i) {
    out.xy[i * 2] = corners[i].x;
    out.xy[i * 2 + 1] = corners[i].y;
    out.colors[i] = color;
  }
  std::copy(uv.begin(), uv.end(), out.uv);
}

// Writes the quads that cover something into `queue`.
void QueueTextQuads(detail::GeometryQueue& queue, const rendering::DrawQuadsInput& input,
                    const QuadPlacer& place, const rendering::PixelImage& image) {
  const SDL_Color color{input.Tint.R, input.Tint.G, input.Tint.B, input.Tint.A};
  const float invW = 1.0F / static_cast<float>(image.Width);
  const float invH = 1.0F / static_cast<float>(image.Height);
  for (std::size_t i = 0; i < input.Count; ++i) {
    const rendering::TexturedQuad& q = input.Quads[i];
    if (QuadShows(q)) {
      WriteQuad(q, place, invW, invH, color, queue.NextQuad());
      queue.Commit();
    }
  }
}

}  // namespace

core::Error SdlRenderer2D::DrawQuads(const rendering::DrawQuadsInput& input) {
  const rendering::PixelImage* const image = input.Image;
  if (image == nullptr || input.Count == 0 || input.Quads == nullptr) {
    return core::NoError();
  }
  if (!ImageWhole(*image)) {
    return core::Error("image's pixels do not match its size");
  }
  if (!std::isfinite(input.Position.X) || !std::isfinite(input.Position.Y) ||
      !std::isfinite(input.Rotation)) {
    return core::NoError();
  }
  if (context->renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  // Sprites queued before go out first: the text's quads take the lists.
  if (core::Error err = Flush()) {
    return err;
  }
  ImageMirror* mirror = nullptr;
  if (core::Error err = MirrorOf(context, *image, mirror)) {
    return err;
  }
  QueueTextQuads(*geometry, input, QuadPlacer(input, GetView()), *image);
  if (geometry->Quads() == 0) {
    return core::NoError();
  }
  const SDL_BlendMode blend = detail::ToSdlBlend(input.Blend);
  SDL_SetTextureBlendMode(mirror->texture, blend);
  return geometry->SendQuads(context->renderer, mirror->texture, blend, detail::BatchOrder::Gles2);
}

core::Error SdlRenderer2D::GetPixelScale(double& scale) {
  // Text is rasterised at its height on screen: the logical screen's scale
  // counts as the camera's zoom does (a stretch's other axis is applied to
  // the quads, see DrawQuads).
  scale = rendering::PixelsPerUnit(GetView()).Y;
  return core::NoError();
}

core::Error SdlRenderer2D::SetCamera(std::shared_ptr<rendering::Camera2D> camera) {
  currentCamera = std::move(camera);
  viewKept = false;
  return Flush();
}

std::shared_ptr<rendering::Renderer2D> SdlRenderer2D::KeepAlive() {
  return weak_from_this().lock();
}

core::Error SdlRenderer2D::Flush() {
  if (batch == nullptr) {
    return core::NoError();
  }
  return batch->Flush(context->renderer);
}

core::Error SdlRenderer2D::queueCopy(SDL_Texture* texture, int width, int height, int blend,
                                     const detail::BatchCopy& copy) {
  const auto mode = static_cast<SDL_BlendMode>(blend);
  core::Error err;
  if (!batch->Joins(texture, mode)) {
    err = batch->Flush(context->renderer);
    batch->Start(texture, mode, width, height);
  }
  core::Error sent = batch->Add(context->renderer, copy);
  return err ? err : sent;
}

SDL_Renderer* SdlRenderer2D::GetRenderer() const noexcept {
  if (batch != nullptr) {
    batch->Settle(context->renderer);
  }
  return context->renderer;
}

core::Error SdlRenderer2D::Update() {
  // A handler may drop the last owner of this renderer: it stays alive until
  // its pump is over. Null when it is not owned by a shared_ptr at all.
  const std::shared_ptr<SdlRenderer2D> self = weak_from_this().lock();
  // A close of this renderer's own window is its quit, also when other
  // windows stay open (and SDL then sends no quit event).
  const Uint32 windowId = context->window != nullptr ? SDL_GetWindowID(context->window) : 0;
  if (core::Error err = Flush()) {
    return err;
  }
  // A resize arrives here: the output size is read again by the next draw.
  viewKept = false;
  core::Error err = PumpEvents(dispatcher, windowId);
  viewKept = false;
  return err;
}

void SdlRenderer2D::SetInputHandler(SdlEventHandler handler) {
  events.SetInputHandler(std::move(handler));
}

const SdlEventHandler& SdlRenderer2D::GetInputHandler() const noexcept {
  return events.GetInputHandler();
}

EventHandlerId SdlRenderer2D::AddEventHandler(SdlEventHandler handler) {
  return events.Add(std::move(handler));
}

void SdlRenderer2D::RemoveEventHandler(EventHandlerId id) noexcept { events.Remove(id); }

EventHandlerId SdlRenderer2D::AddResizeHandler(ResizeHandler handler) {
  if (!handler) {
    return 0;
  }
  // Weak: the handler lives in this renderer's own list, and a strong link
  // would keep the renderer alive through itself.
  return events.Add(
      [self = weak_from_this(), raw = this, resized = std::move(handler)](const SDL_Event& event) {
        if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED) {
          return;
        }
        // Not owned by a shared_ptr at all: the renderer still outlives its list.
        const std::shared_ptr<SdlRenderer2D> renderer = self.lock();
        SdlRenderer2D* const r = renderer ? renderer.get() : raw;
        if (r->context->window == nullptr ||
            event.window.windowID != SDL_GetWindowID(r->context->window)) {
          return;
        }
        std::int32_t w = 0;
        std::int32_t h = 0;
        if (r->GetOutputSize(w, h)) {
          return;
        }
        resized(w, h);
      });
}

core::Error SdlRenderer2D::SetClearColor(rendering::Color color) {
  clearColor = color;
  return Flush();
}

core::Error SdlRenderer2D::SetScreenSpace(bool on) {
  screenSpace = on;
  viewKept = false;
  return Flush();
}

core::Error SdlRenderer2D::GetOutputSize(std::int32_t& width, std::int32_t& height) {
  if (context->renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(context->renderer, &w, &h) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  width = w;
  height = h;
  return core::NoError();
}

rendering::View SdlRenderer2D::GetView() const { return keptView(); }

const rendering::View& SdlRenderer2D::keptView() const {
  const rendering::Camera2D* const camera = currentCamera.get();
  if (viewKept && viewScreenSpace == screenSpace &&
      (screenSpace ||
       (camera == viewCamera && (camera == nullptr || (camera->ReportsChanges() &&
                                                       camera->GetRevision() == viewRevision))))) {
    return drawView;
  }
  viewRevision = camera != nullptr ? camera->GetRevision() : 0;
  drawView = workOutView();
  viewCamera = camera;
  viewScreenSpace = screenSpace;
  viewKept = true;
  return drawView;
}

rendering::View SdlRenderer2D::workOutView() const {
  if (screenSpace) {
    rendering::View view;
    view.ScreenSpace = true;
    placeScreen(view);
    return view;
  }
  return GetWorldView();
}

rendering::View SdlRenderer2D::GetWorldView() const {
  rendering::View view;
  if (currentCamera) {
    view.Camera = currentCamera->GetModifiers();
    view.Anchor = currentCamera->GetAnchor();
  }
  placeScreen(view);
  return view;
}

core::Error SdlRenderer2D::SetVSync(bool on) {
  if (context->renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  if (core::Error err = Flush()) {
    return err;
  }
  if (SDL_RenderSetVSync(context->renderer, on ? 1 : 0) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

void SdlRenderer2D::placeScreen(rendering::View& view) const {
  // Only an anchored camera or a logical size needs the output's size, so
  // the plain draw asks SDL nothing more than before.
  const bool anchored = view.Anchor.X != 0 || view.Anchor.Y != 0;
  if ((logicalW == 0 && !anchored) || context->renderer == nullptr) {
    return;
  }
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(context->renderer, &w, &h) != 0) {
    return;
  }
  if (logicalW == 0) {
    view.OutputSize = {static_cast<double>(w), static_cast<double>(h)};
    return;
  }
  rendering::ApplyLayout(view, rendering::LayoutLogical(logicalW, logicalH, w, h, scaleMode),
                         logicalW, logicalH);
}

core::Error SdlRenderer2D::paintBars() {
  SDL_Renderer* const renderer = context->renderer;
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  const rendering::ScaleLayout layout =
      rendering::LayoutLogical(logicalW, logicalH, w, h, scaleMode);
  std::array<rendering::PixelRect, 4> bars{};
  const int count = rendering::Bars(layout.Area, w, h, bars);
  if (count == 0) {
    return core::NoError();
  }
  std::array<SDL_Rect, 4> rects{};
  for (int i = 0; i < count; ++i) {
    const rendering::PixelRect& b = bars[static_cast<std::size_t>(i)];
    rects[static_cast<std::size_t>(i)] = {b.X, b.Y, b.W, b.H};
  }
  // Opaque whatever the bar color's alpha, and the draw state put back for
  // whatever draws lines and shapes next.
  SDL_BlendMode had = SDL_BLENDMODE_NONE;
  if (SDL_GetRenderDrawBlendMode(renderer, &had) < 0 ||
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE) < 0 ||
      SDL_SetRenderDrawColor(renderer, barColor.R, barColor.G, barColor.B, barColor.A) < 0 ||
      SDL_RenderFillRects(renderer, rects.data(), count) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  if (SDL_SetRenderDrawBlendMode(renderer, had) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

core::Error SdlRenderer2D::SetLogicalSize(std::int32_t width, std::int32_t height,
                                          rendering::ScaleMode mode) {
  if ((width != 0 || height != 0) && (width <= 0 || height <= 0)) {
    return core::Error("Logical size must be positive, or 0 by 0 to turn it off: " +
                       std::to_string(width) + " by " + std::to_string(height));
  }
  logicalW = width;
  logicalH = height;
  scaleMode = mode;
  viewKept = false;
  return Flush();
}

rendering::ScaleLayout SdlRenderer2D::GetLayout() const {
  int w = 0;
  int h = 0;
  if (context->renderer == nullptr || SDL_GetRendererOutputSize(context->renderer, &w, &h) != 0) {
    return rendering::LayoutPlain(0, 0);
  }
  if (logicalW == 0) {
    return rendering::LayoutPlain(w, h);
  }
  return rendering::LayoutLogical(logicalW, logicalH, w, h, scaleMode);
}

core::Error SdlRenderer2D::GetWindowSize(std::int32_t& width, std::int32_t& height) const {
  if (context->window == nullptr) {
    return core::Error("window has been destroyed");
  }
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(context->window, &w, &h);
  width = w;
  height = h;
  return core::NoError();
}

core::Vector2 SdlRenderer2D::PointToPixel(core::Vector2 point) const {
  // Without high DPI the two are the same by construction: no SDL call, and
  // no passing mismatch while a resize is under way.
  if (!highDpi || context->window == nullptr || context->renderer == nullptr) {
    return point;
  }
  int ww = 0;
  int wh = 0;
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSize(context->window, &ww, &wh);
  if (SDL_GetRendererOutputSize(context->renderer, &pw, &ph) != 0) {
    return point;
  }
  return rendering::PointToPixel(point, ww, wh, pw, ph);
}

bool SdlRenderer2D::IsFullscreen() const noexcept {
  return context->window != nullptr &&
         (SDL_GetWindowFlags(context->window) & SDL_WINDOW_FULLSCREEN) != 0;
}

core::Error SdlRenderer2D::SetFullscreen(bool on) {
  SDL_Window* const window = context->window;
  if (window == nullptr) {
    return core::Error("window has been destroyed");
  }
  if (on == IsFullscreen()) {
    return core::NoError();
  }
  viewKept = false;
  if (core::Error err = Flush()) {
    return err;
  }
  if (on) {
    WindowedPlace place;
    SDL_GetWindowPosition(window, &place.x, &place.y);
    SDL_GetWindowSize(window, &place.w, &place.h);
    place.saved = true;
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) < 0) {
      return core::Error(detail::ResultErrorText());
    }
    windowed = place;
    return core::NoError();
  }
  if (SDL_SetWindowFullscreen(window, 0) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  // SDL restores its own idea of the windowed place, which a window manager
  // may have moved meanwhile: the place it had is put back explicitly.
  if (windowed.saved) {
    SDL_SetWindowSize(window, windowed.w, windowed.h);
    SDL_SetWindowPosition(window, windowed.x, windowed.y);
    windowed.saved = false;
  }
  return core::NoError();
}

namespace {

// Whether a window refused for `sdlReason` is asked for again without Vulkan.
// SDL drops the Vulkan flag anyway when it makes the accelerated renderer,
// so a display without a Vulkan driver still gets a window, one without it.
// Any other reason would only fail again, and the headless drivers are no
// display: there the failure stands, rather than a game running in a window
// nobody can see. Nor is it retried when the process lacks something (the
// reason was given one).
bool RetryWithoutVulkan(const std::string& sdlReason, const std::string& reason) {
  const char* const driver = SDL_GetCurrentVideoDriver();
  return IsAboutVulkan(sdlReason) && reason == sdlReason && driver != nullptr &&
         !IsHeadlessDriver(driver);
}

// The game's window, or null once why it could not be opened is logged.
SDL_Window* OpenWindow(const SdlRenderer2DInput& input) {
  const auto create = [&input](Uint32 flags) {
    return SDL_CreateWindow(input.WindowTitle.c_str(), SDL_WINDOWPOS_UNDEFINED,
                            SDL_WINDOWPOS_UNDEFINED, input.WindowWidth, input.WindowHeight, flags);
  };
  const Uint32 dpi = input.HighDpi ? SDL_WINDOW_ALLOW_HIGHDPI : 0;
#if defined(__EMSCRIPTEN__)
  // A browser canvas has no Vulkan to ask for: WebGL is the only way in.
  SDL_Window* window = create(dpi);
#else
  SDL_Window* window = create(SDL_WINDOW_VULKAN | dpi);
#endif
  if (window != nullptr) {
    return window;
  }
  // Taken first: asking for the video driver below sets an error of its own
  // when video never came up.
  const std::string sdlReason = detail::HandleErrorText("SDL_CreateWindow returned no window");
  std::string reason = WithWhatIsMissing(sdlReason);
  if (RetryWithoutVulkan(sdlReason, reason)) {
    core::Log("Creating the SDL window without Vulkan: " + sdlReason);
    SDL_ClearError();
    window = create(dpi);
    if (window != nullptr) {
      return window;
    }
    reason = WithWhatIsMissing(detail::HandleErrorText("SDL_CreateWindow returned no window"));
  }
  core::Log("Failed to create SDL window: " + reason);
  return nullptr;
}

// Puts the window in desktop full screen when the game asks, keeping in
// `place` where it goes when it leaves it; false once the failure is logged.
bool OpenFullscreen(SDL_Window* window, const SdlRenderer2DInput& input, SDL_Rect& place) {
  if (!input.Fullscreen) {
    return true;
  }
  SDL_GetWindowPosition(window, &place.x, &place.y);
  SDL_GetWindowSize(window, &place.w, &place.h);
  if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) < 0) {
    core::Log("Failed to set fullscreen: " + detail::ResultErrorText());
    return false;
  }
  return true;
}

// The window's accelerated renderer, or null once why is logged.
SDL_Renderer* MakeRenderer(SDL_Window* window) {
  SDL_ClearError();
  SDL_Renderer* const renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) {
    core::Log("Failed to create SDL renderer: " + WithWhatIsMissing(detail::HandleErrorText(
                                                      "SDL_CreateRenderer returned no renderer")));
  }
  return renderer;
}

}  // namespace

std::shared_ptr<SdlRenderer2D> NewSdlRenderer2D(const SdlRenderer2DInput& input) {
  // SDL's X11 backend drops a button press it handles within 10 ms of
  // handling the window's focus, times taken as the events are handled, not
  // as they happened: a game that pumps once a frame loses a real click made
  // in the frame the focus came (and the click that brought it). Every press
  // counts here; a hint the game or the environment set stays as it is.
  SDL_SetHintWithPriority(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1", SDL_HINT_DEFAULT);
#if !defined(__EMSCRIPTEN__)
  if (const core::Error shortfall = AddressSpaceShortfall()) {
    core::Log("Failed to create SDL window: " + shortfall.Message());
    return nullptr;
  }
#endif
  // Cleared first, so a failure reports its own reason and not a stale one.
  SDL_ClearError();
  SDL_Window* const window = OpenWindow(input);
  if (window == nullptr) {
    return nullptr;
  }
  SDL_Rect place{};
  if (!OpenFullscreen(window, input, place)) {
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_SetWindowResizable(window, SDL_TRUE);
  SDL_Renderer* const renderer = MakeRenderer(window);
  if (renderer == nullptr) {
    SDL_DestroyWindow(window);
    return nullptr;
  }
  auto made = std::make_shared<SdlRenderer2D>(window, renderer);
  made->windowed = {place.x, place.y, place.w, place.h, input.Fullscreen};
  const detail::BatchOrder order = detail::BatchOrderFor(renderer);
  if (input.BatchDraws && order != detail::BatchOrder::None &&
      detail::BatchAllowedBy(std::getenv("SAPLING_BATCH_DRAWS"))) {
    made->batch = std::make_unique<detail::SpriteBatch>(order, *made->geometry);
    made->context->batch = made->batch.get();
  }
  // Only once a renderer exists: a game whose window fails keeps its heap as
  // it was.
  core::detail::KeepHeapOnce(input.KeepHeap);
  return made;
}

}  // namespace sapling::sdl
