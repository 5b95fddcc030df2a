#pragma once

#include <memory>

#include "sapling/rendering/camera2d.hpp"

namespace sapling::rendering {

// The plain camera: a zoom and an offset, stored as given (no value is refused).
class StandardCamera2D final : public Camera2D {
 public:
  // Counts its changes, so the renderer reads it once per change.
  StandardCamera2D() noexcept : Camera2D(true) {}
  [[nodiscard]] Camera2DModifiers GetModifiers() override;
  [[nodiscard]] core::Vector2 GetOffset() override;
  [[nodiscard]] double GetZoom() override;
  void SetOffset(core::Vector2 offset) override;
  void SetZoom(double zoom) override;

 private:
  double zoom = 1;
  core::Vector2 offset;
};

// A fresh camera with zoom 1 and offset (0, 0).
[[nodiscard]] std::shared_ptr<Camera2D> NewStandardCamera();

}  // namespace sapling::rendering
