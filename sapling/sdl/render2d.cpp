#include "sapling/sdl/render2d.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "sapling/core/log.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "sdl/sdl_error.hpp"

namespace sapling::sdl {

std::int32_t T(double value) noexcept {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr auto lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (value <= lo) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= hi) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

namespace {

// The distance between two converted edges, saturated like T itself.
std::int32_t Span(std::int32_t from, std::int32_t to) noexcept {
  const std::int64_t span = static_cast<std::int64_t>(to) - from;
  if (span > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (span < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(span);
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

SdlRenderer2D::SdlRenderer2D(SDL_Window* window, SDL_Renderer* renderer)
    : context(std::make_shared<SdlContext>(SdlContext{window, renderer})),
      dispatcher([this](const SDL_Event& event) { dispatch(event); }) {}

SdlRenderer2D::~SdlRenderer2D() { Destroy(); }

void SdlRenderer2D::Destroy() {
  // The renderer goes first: it belongs to the window. Textures see the
  // cleared context and stop touching SDL.
  if (context->renderer != nullptr) {
    SDL_Renderer* const renderer = std::exchange(context->renderer, nullptr);
    const std::string err = detail::CaptureErrorOf([renderer] { SDL_DestroyRenderer(renderer); });
    if (!err.empty()) {
      core::Log("Failed to destroy SDL renderer: " + err);
    }
  }
  if (context->window != nullptr) {
    SDL_Window* const window = std::exchange(context->window, nullptr);
    const std::string err = detail::CaptureErrorOf([window] { SDL_DestroyWindow(window); });
    if (!err.empty()) {
      core::Log("Failed to destroy SDL window: " + err);
    }
  }
}

core::Error SdlRenderer2D::Draw() {
  SDL_Renderer* const renderer = context->renderer;
  if (renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  SDL_RenderPresent(renderer);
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
  // The draw's one query of the texture; a failed query is logged there. The
  // pivot itself comes from the drawn rectangle (below).
  static_cast<void>(texture->GetCenter());

  rendering::Camera2DModifiers m{1, {0, 0}};
  if (currentCamera) {
    m = currentCamera->GetModifiers();
  }

  const core::Rect2D& rect = input.Rect;
  const SDL_Rect src{T(rect.X), T(rect.Y), T(rect.W), T(rect.H)};
  const auto toScreen = [&m](double world, double offset) { return T((world - offset) * m.Zoom); };
  const std::int32_t left = toScreen(input.Position.X, m.Offset.X);
  const std::int32_t top = toScreen(input.Position.Y, m.Offset.Y);
  const std::int32_t right = toScreen(input.Position.X + rect.W, m.Offset.X);
  const std::int32_t bottom = toScreen(input.Position.Y + rect.H, m.Offset.Y);
  // The size the camera gives, widened only where it would fall short of the
  // next tile's edge: every edge goes through the same conversion, so tiles
  // that meet in the world meet on screen, and nothing else changes size.
  const SDL_Rect dst{left, top, std::max(T(rect.W * m.Zoom), Span(left, right)),
                     std::max(T(rect.H * m.Zoom), Span(top, bottom))};
  // Turns about the middle of what is drawn, in whole source pixels: for the
  // whole texture that is its centre (a 33-pixel-wide one turns about 16).
  const int halfW = src.w / 2;
  const int halfH = src.h / 2;
  const SDL_Point pivot{T(halfW * m.Zoom), T(halfH * m.Zoom)};

  if (context->renderer == nullptr || texture->GetSdlTexture() == nullptr) {
    return core::Error("texture or renderer has been destroyed");
  }
  if (SDL_RenderCopyEx(context->renderer, texture->GetSdlTexture(), &src, &dst, input.Rotation,
                       &pivot, SDL_FLIP_NONE) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

core::Error SdlRenderer2D::SetCamera(std::shared_ptr<rendering::Camera2D> camera) {
  currentCamera = std::move(camera);
  return core::NoError();
}

core::Error SdlRenderer2D::Update() {
  // A handler may drop the last owner of this renderer: it stays alive until
  // its pump is over. Null when it is not owned by a shared_ptr at all.
  const std::shared_ptr<SdlRenderer2D> self = weak_from_this().lock();
  // A close of this renderer's own window is its quit, also when other
  // windows stay open (and SDL then sends no quit event).
  const Uint32 windowId = context->window != nullptr ? SDL_GetWindowID(context->window) : 0;
  return PumpEvents(dispatcher, windowId);
}

void SdlRenderer2D::dispatch(const SDL_Event& event) {
  // Each handler is held while it runs: it may replace or remove itself.
  if (inputHandler) {
    const std::shared_ptr<const SdlEventHandler> running = inputHandler;
    (*running)(event);
  }
  if (eventHandlers.empty()) {
    return;
  }
  // The walk count goes back down however a handler leaves, a throw too.
  struct Walk {
    SdlRenderer2D& r;
    explicit Walk(SdlRenderer2D& renderer) : r(renderer) { ++r.walks; }
    ~Walk() {
      if (--r.walks == 0 && r.holes) {
        r.holes = false;
        std::erase_if(r.eventHandlers, [](const AddedHandler& h) { return h.handler == nullptr; });
      }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
  } const walk(*this);
  // By index: a handler may add another, which grows the list under us.
  // NOLINTNEXTLINE(modernize-loop-convert): iterators would not survive that
  for (std::size_t i = 0; i < eventHandlers.size(); ++i) {
    const std::shared_ptr<const SdlEventHandler> each = eventHandlers[i].handler;
    if (each) {
      (*each)(event);
    }
  }
}

void SdlRenderer2D::SetInputHandler(SdlEventHandler handler) {
  std::shared_ptr<const SdlEventHandler> next;
  if (handler) {
    next = std::make_shared<const SdlEventHandler>(std::move(handler));
  }
  // The old one is released only after the field holds the new one: its
  // captures' destructors may come back here.
  const std::shared_ptr<const SdlEventHandler> old = std::exchange(inputHandler, std::move(next));
}

const SdlEventHandler& SdlRenderer2D::GetInputHandler() const noexcept {
  static const SdlEventHandler none;
  return inputHandler ? *inputHandler : none;
}

EventHandlerId SdlRenderer2D::AddEventHandler(SdlEventHandler handler) {
  if (!handler) {
    return 0;
  }
  eventHandlers.push_back({++lastId, std::make_shared<const SdlEventHandler>(std::move(handler))});
  return lastId;
}

void SdlRenderer2D::RemoveEventHandler(EventHandlerId id) noexcept {
  const auto found =
      std::lower_bound(eventHandlers.begin(), eventHandlers.end(), id,
                       [](const AddedHandler& h, EventHandlerId wanted) { return h.id < wanted; });
  if (found == eventHandlers.end() || found->id != id || found->handler == nullptr) {
    return;
  }
  // Taken out before it is released: its captures' destructors may add or
  // remove handlers, and must find the list whole.
  const std::shared_ptr<const SdlEventHandler> removed = std::move(found->handler);
  if (walks > 0) {
    holes = true;
  } else {
    eventHandlers.erase(found);
  }
}

core::Error SdlRenderer2D::SetVSync(bool on) {
  if (context->renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  if (SDL_RenderSetVSync(context->renderer, on ? 1 : 0) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

std::shared_ptr<SdlRenderer2D> NewSdlRenderer2D(const SdlRenderer2DInput& input) {
  // Cleared first, so a failure reports its own reason and not a stale one.
  SDL_ClearError();
  const auto create = [&input](Uint32 flags) {
    return SDL_CreateWindow(input.WindowTitle.c_str(), SDL_WINDOWPOS_UNDEFINED,
                            SDL_WINDOWPOS_UNDEFINED, input.WindowWidth, input.WindowHeight, flags);
  };
  SDL_Window* window = create(SDL_WINDOW_VULKAN);
  if (window == nullptr) {
    // Taken first: asking for the video driver below sets an error of its
    // own when video never came up.
    std::string reason = detail::HandleErrorText("SDL_CreateWindow returned no window");
    // SDL drops the Vulkan flag anyway when it makes the accelerated
    // renderer, so a display without a Vulkan driver still gets a window,
    // one without it. Any other reason would only fail again, and the
    // headless drivers are no display: there the failure stands, rather than
    // a game running in a window nobody can see.
    const char* const driver = SDL_GetCurrentVideoDriver();
    if (IsAboutVulkan(reason) && driver != nullptr && SDL_strcmp(driver, "offscreen") != 0 &&
        SDL_strcmp(driver, "dummy") != 0) {
      core::Log("Creating the SDL window without Vulkan: " + reason);
      SDL_ClearError();
      window = create(0);
      if (window == nullptr) {
        reason = detail::HandleErrorText("SDL_CreateWindow returned no window");
      }
    }
    if (window == nullptr) {
      core::Log("Failed to create SDL window: " + reason);
      return nullptr;
    }
  }
  if (input.Fullscreen && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) < 0) {
    core::Log("Failed to set fullscreen: " + detail::ResultErrorText());
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_SetWindowResizable(window, SDL_TRUE);
  SDL_ClearError();
  SDL_Renderer* const renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) {
    core::Log("Failed to create SDL renderer: " +
              detail::HandleErrorText("SDL_CreateRenderer returned no renderer"));
    SDL_DestroyWindow(window);
    return nullptr;
  }
  return std::make_shared<SdlRenderer2D>(window, renderer);
}

}  // namespace sapling::sdl
