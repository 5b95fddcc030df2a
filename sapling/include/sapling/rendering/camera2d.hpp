#pragma once

#include "sapling/core/vector2.hpp"

namespace sapling::rendering {

// What a renderer needs of a camera: world positions are shifted by -Offset,
// then scaled by Zoom.
struct Camera2DModifiers {
  double Zoom = 1;
  core::Vector2 Offset;
};

// A camera the renderer draws through. Offset is the world position shown at
// the view's anchor: the window's top-left corner unless the camera says
// otherwise.
class Camera2D {
 public:
  virtual ~Camera2D();

  // Zoom and offset in one call: the renderer asks for them on every draw,
  // so a change shows from the next draw on.
  [[nodiscard]] virtual Camera2DModifiers GetModifiers() = 0;
  [[nodiscard]] virtual core::Vector2 GetOffset() = 0;
  [[nodiscard]] virtual double GetZoom() = 0;
  // Written by the camera node after each update pass over its subtree.
  virtual void SetOffset(core::Vector2 offset) = 0;
  virtual void SetZoom(double zoom) = 0;
  // Where Offset shows, as a fraction of the view: (0, 0) its top-left
  // corner (the default, and StandardCamera2D's), (0.5, 0.5) its centre
  // (CenteredCamera2D). The view moves by Anchor times the output size, so
  // zoom works about that point.
  [[nodiscard]] virtual core::Vector2 GetAnchor();

 protected:
  Camera2D() = default;
  Camera2D(const Camera2D&) = default;
  Camera2D& operator=(const Camera2D&) = default;
};

}  // namespace sapling::rendering
