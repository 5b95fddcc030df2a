/*
 * Ties a camera to the renderer it can be made current on. Either pointer may be null when the
 * node is made; that is reported only when Enable is called.
 */
#include "sapling/node/camera2d.hpp"

#include <utility>

#include "node/node_pool.hpp"
#include "node/passes.hpp"

namespace sapling::node {

Camera2D::Camera2D(std::shared_ptr<rendering::Renderer2D> rendererIn,
                   std::shared_ptr<rendering::Camera2D> cameraIn)
    : camera(std::move(cameraIn)), renderer(std::move(rendererIn)) {}

core::Error Camera2D::Update() { return detail::TreePasses::UpdateCamera(*this); }

// Makes this camera the renderer's current one, passing on any error from SetCamera.
core::Error Camera2D::Enable() {
  if (!camera) {
    return core::Error("camera is nil");
  }
  if (!renderer) {
    return core::Error("renderer is nil");
  }
  return renderer->SetCamera(camera);
}

std::shared_ptr<Camera2D> NewCamera2D(std::shared_ptr<rendering::Renderer2D> renderer,
                                      std::shared_ptr<rendering::Camera2D> camera) {
  return detail::MakeNode<Camera2D>(std::move(renderer), std::move(camera));
}

}  // namespace sapling::node
