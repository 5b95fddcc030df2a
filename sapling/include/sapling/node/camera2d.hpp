#pragma once

#include <memory>

#include "sapling/core/error.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::node {

// A Node2D that drives a camera: after each update pass over its subtree it
// copies its global position and Zoom into the camera, whatever its process
// mode. Enable makes that camera the renderer's current one.
class Camera2D : public Node2D {
 public:
  Camera2D(std::shared_ptr<rendering::Renderer2D> renderer,
           std::shared_ptr<rendering::Camera2D> camera);

  double Zoom = 1;

  // The node pass, then the copy into the camera. When the pass fails the
  // camera is left untouched; without a camera there is nothing to copy.
  [[nodiscard]] core::Error Update() override;

  // Makes the camera current on the renderer: "camera is nil" without a
  // camera, "renderer is nil" without a renderer.
  [[nodiscard]] core::Error Enable();

  [[nodiscard]] const std::shared_ptr<rendering::Camera2D>& GetCamera() const noexcept {
    return camera;
  }

 private:
  friend class detail::TreePasses;  // runs followCamera after the walk

  // The copy into the camera that follows the node pass.
  void followCamera() {
    if (camera) {
      camera->SetOffset(GetGlobalPosition());
      camera->SetZoom(Zoom);
    }
  }

  std::shared_ptr<rendering::Camera2D> camera;
  std::shared_ptr<rendering::Renderer2D> renderer;
};

// A new, detached camera node at (0, 0) with Zoom 1. Neither argument is tested.
[[nodiscard]] std::shared_ptr<Camera2D> NewCamera2D(std::shared_ptr<rendering::Renderer2D> renderer,
                                                    std::shared_ptr<rendering::Camera2D> camera);

}  // namespace sapling::node
