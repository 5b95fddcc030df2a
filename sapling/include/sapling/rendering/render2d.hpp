#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/shape2d.hpp"
#include "sapling/rendering/texture2d.hpp"

namespace sapling::rendering {

// One texture draw. Texture is borrowed for the length of the call only, so
// building this record per sprite per frame costs no reference counting.
struct DrawTexture2DInput {
  Texture2D* Texture = nullptr;
  core::Rect2D Rect;       // the part of the texture, in texture pixels
  core::Vector2 Position;  // world position of the top-left corner
  double Rotation = 0;     // degrees, clockwise on screen
};

// One texture draw with the full vocabulary: a part of the texture, placed by
// a point of it, scaled, turned, mirrored, tinted and blended.
struct DrawTexture2DExInput {
  Texture2D* Texture = nullptr;  // borrowed for the call, as above
  core::Rect2D Rect;             // the part of the texture, in texture pixels
  core::Vector2 Position;        // world position of Origin
  // Both in texture pixels from Rect's top-left corner: Origin lands on
  // Position and the scale stretches about it; the draw turns about Pivot.
  core::Vector2 Origin;
  core::Vector2 Pivot;
  core::Vector2 Scale{1, 1};  // a negative factor mirrors about Origin
  double Rotation = 0;        // degrees, clockwise on screen
  bool FlipH = false;         // mirrored within its own rectangle
  bool FlipV = false;
  Color Tint;  // multiplies the color; A fades
  BlendMode Blend = BlendMode::Blend;
};

// An image kept in memory that a renderer mirrors into a texture of its own
// and uploads again only after it changed: a glyph atlas. Pixels are
// straight (not premultiplied) RGBA, one byte each, row after row.
struct PixelImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Pixels;  // Width * Height * 4
  std::uint64_t Version = 0;         // raised by whoever changes the pixels or the size
  bool Nearest = false;              // scaled with nearest pixels rather than smoothly
  // What a renderer made of the image, and which renderer made it: a
  // renderer's own business, dropped with the image.
  mutable std::shared_ptr<void> Mirror;
  mutable const void* MirrorOwner = nullptr;
};

// One rectangle of a PixelImage placed on the output.
struct TexturedQuad {
  core::Rect2D Source;  // in image pixels
  core::Rect2D Dest;    // in output pixels, from the point Position lands on
};

// A batch of quads from one image, all placed from one world position, so a
// line of text is one call. Quads and Image are borrowed for the call.
struct DrawQuadsInput {
  const PixelImage* Image = nullptr;
  const TexturedQuad* Quads = nullptr;
  std::size_t Count = 0;
  core::Vector2 Position;  // world position the quads hang from
  double Rotation = 0;     // degrees, clockwise on screen, about Position
  Color Tint;              // multiplies the image; A fades
  BlendMode Blend = BlendMode::Blend;
  // Rounds Position's output pixel to a whole one (when not turned), so
  // quads of whole pixels land on whole pixels: sharp text.
  bool SnapToPixel = true;
};

// The renderer the scene draws through.
class Renderer2D {
 public:
  virtual ~Renderer2D();

  // Releases the window and everything the renderer made.
  virtual void Destroy() = 0;
  // Finishes the frame: shows it and clears the back buffer for the next one.
  [[nodiscard]] virtual core::Error Draw() = 0;
  // Draws one texture through the current camera.
  [[nodiscard]] virtual core::Error DrawTexture2D(const DrawTexture2DInput& input) = 0;
  // Makes `camera` the current camera (null: draw in plain world units). The
  // renderer keeps sharing it and reads it on every draw.
  [[nodiscard]] virtual core::Error SetCamera(std::shared_ptr<Camera2D> camera) = 0;
  // Handles pending window events; a request to quit comes back as an error.
  [[nodiscard]] virtual core::Error Update() = 0;

  // While on, draws ignore the current camera and land in window pixels (a
  // screen layer: HUDs, menus, cursors). A renderer without it answers with
  // an error.
  [[nodiscard]] virtual core::Error SetScreenSpace(bool on);

  // The calls below have defaults that answer with an error naming what the
  // renderer lacks, so a renderer written before them still builds and says
  // so when a game needs one.

  // Draws a texture with a region, origin, scale, flips, tint and blend,
  // through the current camera. Nothing is drawn, and no error returned,
  // for a zero-size rectangle, a zero scale or any value that is not finite.
  [[nodiscard]] virtual core::Error DrawTexture2DEx(const DrawTexture2DExInput& input);
  // The color Draw clears the next frame to; opaque black until set.
  [[nodiscard]] virtual core::Error SetClearColor(Color color);
  // Whether presenting waits for the display's vertical blank.
  [[nodiscard]] virtual core::Error SetVSync(bool on);
  // What is drawn into, in pixels: the window's drawable size.
  [[nodiscard]] virtual core::Error GetOutputSize(std::int32_t& width, std::int32_t& height);
  // Draws quads of a PixelImage through the current camera (its position;
  // the quads are already in output pixels). Nothing is drawn, and no error
  // returned, for an empty batch or a position that is not finite.
  [[nodiscard]] virtual core::Error DrawQuads(const DrawQuadsInput& input);
  // Output pixels per world unit for a draw made now: the camera's zoom, or
  // 1 in screen space. Text asks it to rasterise at the size it is shown.
  [[nodiscard]] virtual core::Error GetPixelScale(double& scale);
  // Shapes (see shape2d.hpp), through the current camera like textures, or in
  // window pixels in screen space; callable from draw callbacks. Without
  // them each answers "This renderer cannot draw rectangles" (lines,
  // circles, polygons).
  [[nodiscard]] virtual core::Error DrawRect(const DrawRectInput& input);
  [[nodiscard]] virtual core::Error DrawLine(const DrawLineInput& input);
  [[nodiscard]] virtual core::Error DrawCircle(const DrawCircleInput& input);
  [[nodiscard]] virtual core::Error DrawPolygon(const DrawPolygonInput& input);
  // Sends whatever draws the renderer still holds back (a batch of sprites
  // waiting to go out as one call) and returns their failure, if any. The
  // tree's draw pass calls it before it returns, so a failure is that
  // Draw()'s error, in the same frame. A renderer that sends every draw at
  // once has nothing to do: the default returns no error.
  [[nodiscard]] virtual core::Error Flush();
  // An owner of this renderer for the length of a tree's draw pass, so that
  // a draw callback that drops the game's last owner leaves the pass a live
  // renderer (it goes when the pass returns). A renderer that is not shared
  // answers null, the default.
  [[nodiscard]] virtual std::shared_ptr<Renderer2D> KeepAlive();

 protected:
  Renderer2D() = default;
  Renderer2D(const Renderer2D&) = default;
  Renderer2D& operator=(const Renderer2D&) = default;
};

}  // namespace sapling::rendering
