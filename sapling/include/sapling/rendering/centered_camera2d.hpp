#pragma once

#include <memory>

#include "sapling/rendering/camera2d.hpp"

namespace sapling::rendering {

// A camera whose offset is the world point at the center of the view, and
// which zooms about that center: a camera node using it keeps its own
// position in the middle of the window, whatever the window's size.
// Values are stored as given, as StandardCamera2D stores them.
class CenteredCamera2D final : public Camera2D {
 public:
  // Counts its changes, so the renderer reads it once per change.
  CenteredCamera2D() noexcept : Camera2D(true) {}
  [[nodiscard]] Camera2DModifiers GetModifiers() override;
  // (0.5, 0.5): the offset shows at the center.
  [[nodiscard]] core::Vector2 GetAnchor() override;
  [[nodiscard]] core::Vector2 GetOffset() override;
  [[nodiscard]] double GetZoom() override;
  void SetOffset(core::Vector2 offset) override;
  void SetZoom(double zoom) override;

 private:
  double zoom = 1;
  core::Vector2 offset;
};

// A fresh centered camera with zoom 1 and (0, 0) at the view's center.
[[nodiscard]] std::shared_ptr<Camera2D> NewCenteredCamera();

}  // namespace sapling::rendering
