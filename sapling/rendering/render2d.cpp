/*
 * Fallbacks for a renderer that lacks an optional feature. The drawing, setting and query calls
 * ignore their arguments and return an error naming what is missing, so the caller learns of it
 * instead of getting a silently incomplete picture. Flush and KeepAlive differ: they answer with
 * success and with null.
 */
#include "sapling/rendering/render2d.hpp"

namespace sapling::rendering {

Renderer2D::~Renderer2D() = default;

core::Error Renderer2D::SetScreenSpace(bool /*on*/) {
  return core::Error("This renderer cannot draw in screen space");
}

core::Error Renderer2D::DrawTexture2DEx(const DrawTexture2DExInput& /*input*/) {
  return core::Error("This renderer cannot draw regions, flips, scales, tints or blend modes");
}

core::Error Renderer2D::SetClearColor(Color /*color*/) {
  return core::Error("This renderer cannot set a clear color");
}

core::Error Renderer2D::SetVSync(bool /*on*/) {
  return core::Error("This renderer cannot set vsync");
}

// Neither reference is written, so after this error the caller's width and height hold whatever
// they held before.
core::Error Renderer2D::GetOutputSize(std::int32_t& /*width*/, std::int32_t& /*height*/) {
  return core::Error("This renderer cannot report its output size");
}

core::Error Renderer2D::DrawQuads(const DrawQuadsInput& /*input*/) {
  return core::Error("This renderer cannot draw quads of an image (text)");
}

// Success rather than an error: the draws above queue nothing, so there is nothing to send.
core::Error Renderer2D::Flush() { return core::NoError(); }

std::shared_ptr<Renderer2D> Renderer2D::KeepAlive() { return nullptr; }

core::Error Renderer2D::GetPixelScale(double& /*scale*/) {
  return core::Error("This renderer cannot report its pixel scale");
}

core::Error Renderer2D::DrawRect(const DrawRectInput& /*input*/) {
  return core::Error("This renderer cannot draw rectangles");
}

core::Error Renderer2D::DrawLine(const DrawLineInput& /*input*/) {
  return core::Error("This renderer cannot draw lines");
}

core::Error Renderer2D::DrawCircle(const DrawCircleInput& /*input*/) {
  return core::Error("This renderer cannot draw circles");
}

core::Error Renderer2D::DrawPolygon(const DrawPolygonInput& /*input*/) {
  return core::Error("This renderer cannot draw polygons");
}

}  // namespace sapling::rendering
