#pragma once

#include <cstdint>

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

  // Zoom and offset in one call. A change shows from the next draw on: the
  // renderer asks for them on every draw, or, for a camera that counts its
  // changes (ReportsChanges), whenever the count has moved since it asked.
  [[nodiscard]] virtual Camera2DModifiers GetModifiers() = 0;
  [[nodiscard]] virtual core::Vector2 GetOffset() = 0;
  [[nodiscard]] virtual double GetZoom() = 0;
  // Written by the camera node after each update pass over its subtree.
  virtual void SetOffset(core::Vector2 offset) = 0;
  virtual void SetZoom(double zoom) = 0;
  // Where Offset shows, as a fraction of the view: (0, 0) its top-left
  // corner (the default, and StandardCamera2D's), (0.5, 0.5) its center
  // (CenteredCamera2D). The view moves by Anchor times the output size, so
  // zoom works about that point.
  [[nodiscard]] virtual core::Vector2 GetAnchor();

  // Whether this camera bumps GetRevision whenever GetModifiers or
  // GetAnchor would answer differently. The cameras of this library do; a
  // camera of a game's own does not unless it says so, and is asked on
  // every draw.
  [[nodiscard]] bool ReportsChanges() const noexcept { return reportsChanges; }
  // Moves on every change of a camera that reports its changes; plain
  // reads, so the renderer can test it per sprite for nothing.
  [[nodiscard]] std::uint64_t GetRevision() const noexcept { return revision; }

 protected:
  Camera2D() = default;
  // For a camera that calls Changed() on every change of its modifiers or
  // anchor.
  explicit Camera2D(bool countsChanges) noexcept : reportsChanges(countsChanges) {}
  void Changed() noexcept { ++revision; }
  Camera2D(const Camera2D& other) noexcept : reportsChanges(other.reportsChanges) {}
  // Taking another camera's values is a change of this one.
  Camera2D& operator=(const Camera2D& other) noexcept {
    reportsChanges = other.reportsChanges;
    ++revision;
    return *this;
  }

 private:
  std::uint64_t revision = 0;
  bool reportsChanges = false;
};

}  // namespace sapling::rendering
