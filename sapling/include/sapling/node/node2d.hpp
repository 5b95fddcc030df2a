#pragma once

#include <memory>

#include "sapling/core/vector2.hpp"
#include "sapling/node/node.hpp"

namespace sapling::node {

// A Node2D's draw order within its layer. Reads and writes as an int; a
// value other than 0 also tells the node's tree that its draw pass must
// sort, so a tree that never uses it draws in plain tree order at no cost.
class ZOrder {
 public:
  explicit ZOrder(Node2D* owner) noexcept : owner(owner) {}
  ZOrder(const ZOrder&) = delete;
  ~ZOrder() = default;
  // Copies the value only: each keeps its own node.
  ZOrder& operator=(const ZOrder& other) noexcept {
    if (this != &other) {
      *this = other.value;
    }
    return *this;
  }
  ZOrder& operator=(int z) noexcept;
  // NOLINTNEXTLINE(google-explicit-constructor): reads as the int it holds
  operator int() const noexcept { return value; }
  ZOrder& operator+=(int by) noexcept { return *this = value + by; }
  ZOrder& operator-=(int by) noexcept { return *this = value - by; }
  ZOrder& operator++() noexcept { return *this = value + 1; }
  ZOrder& operator--() noexcept { return *this = value - 1; }

 private:
  Node2D* owner;
  int value = 0;
};

// A node with a position (relative to its parent, in world units) and a
// rotation (degrees, clockwise on screen).
class Node2D : public Node {
 public:
  Node2D() noexcept { markPositioned(); }
  Node2D(const Node2D&) = delete;
  Node2D& operator=(const Node2D&) = delete;
  ~Node2D() override = default;

  // On a line of its own, shared with Rotation and a sprite's fields: a
  // sprite's draw then reads its first line and this one, nothing between.
  alignas(64) core::Vector2 Position;
  double Rotation = 0;
  // Draw order within a layer: lower first; equal values keep tree order.
  // Absolute, not added to the parent's. 0 everywhere draws in tree order.
  // Read when the draw pass reaches the node: a change made during a draw
  // pass counts from the next one.
  ZOrder ZIndex{this};

  [[nodiscard]] core::Vector2 GetPosition() const noexcept { return Position; }

  // Position plus the positions of the chain of positioned ancestors; a plain
  // Node parent ends the chain. Rotation does not enter it. Computed afresh on
  // every call, summed from the top down so the result matches
  // parent-global + Position to the last bit. Inline for the short chains
  // every sprite draw asks about; a longer one is summed by a loop.
  [[nodiscard]] core::Vector2 GetGlobalPosition() const noexcept {
    const Node2D* const parent = positionedParent();
    if (parent == nullptr) {
      return Position;
    }
    const Node2D* const grandparent = parent->positionedParent();
    if (grandparent == nullptr) {
      return parent->Position.Add(Position);
    }
    return deepGlobalPosition();
  }

 private:
  friend class ZOrder;
  [[nodiscard]] core::Vector2 deepGlobalPosition() const noexcept;
};

inline ZOrder& ZOrder::operator=(int z) noexcept {
  value = z;
  if (z != 0) {
    owner->markSortedDraw();
  }
  return *this;
}

inline const Node2D* Node::positionedParent() const noexcept {
  // Set only when the parent is a Node2D, of which Node is the only base.
  return (flags & kPositionedParent) != 0 ? static_cast<const Node2D*>(parent) : nullptr;
}

// A new, detached Node2D at (0, 0) with rotation 0.
[[nodiscard]] std::shared_ptr<Node2D> NewNode2D();

}  // namespace sapling::node
