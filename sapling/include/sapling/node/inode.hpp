#pragma once

#include <cstdint>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::node {

// When a node's own update callbacks run. Any value other than these three
// behaves as paused.
enum ProcessMode : std::uint8_t {
  DefaultProcessMode = 0,  // process when the parent does; a node without a parent processes
  PausedProcessMode = 1,   // never process
  ActiveProcessMode = 2,   // always process, whatever the parent does
};

class Node;

// How the tree holds children and parents. Only Node (and the kinds built on
// it) implement it, so a parent link always reaches a whole node.
class INode {
 public:
  virtual ~INode();
  INode(const INode&) = delete;
  INode& operator=(const INode&) = delete;

  // Detaches this node from its parent. A node without a parent is left as it is.
  [[nodiscard]] virtual core::Error Free() = 0;
  [[nodiscard]] virtual const std::string& GetName() const = 0;
  [[nodiscard]] virtual ProcessMode GetProcessMode() const = 0;
  // Whether this node's own update callbacks run in the current pass.
  [[nodiscard]] virtual bool IsProcessing() const = 0;
  virtual void SetProcessMode(ProcessMode mode) = 0;
  // The update pass over this subtree: children first, then own callbacks.
  [[nodiscard]] virtual core::Error Update() = 0;

 private:
  friend class Node;
  INode() = default;
  // Records the parent and runs the ready callbacks; called on attachment.
  [[nodiscard]] virtual core::Error ready(INode* parent) = 0;
};

// The draw capability: a node that can draw itself (and its subtree).
class Drawable {
 public:
  virtual ~Drawable();
  [[nodiscard]] virtual core::Error Draw(rendering::Renderer2D& renderer) = 0;

 protected:
  Drawable() = default;
  Drawable(const Drawable&) = default;
  Drawable& operator=(const Drawable&) = default;
};

}  // namespace sapling::node
