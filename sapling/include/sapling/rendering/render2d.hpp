#pragma once

#include <memory>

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

  // Shapes (see shape2d.hpp), through the current camera like textures and
  // callable from draw callbacks. A renderer without them answers each with
  // an error naming what it cannot draw.
  [[nodiscard]] virtual core::Error DrawRect(const DrawRectInput& input);
  [[nodiscard]] virtual core::Error DrawLine(const DrawLineInput& input);
  [[nodiscard]] virtual core::Error DrawCircle(const DrawCircleInput& input);
  [[nodiscard]] virtual core::Error DrawPolygon(const DrawPolygonInput& input);
  // The colour Draw clears the back buffer to for the next frame; opaque
  // black until set.
  [[nodiscard]] virtual core::Error SetClearColor(Color color);

 protected:
  Renderer2D() = default;
  Renderer2D(const Renderer2D&) = default;
  Renderer2D& operator=(const Renderer2D&) = default;
};

}  // namespace sapling::rendering
