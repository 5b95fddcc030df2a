#pragma once

#include <cstddef>
#include <memory>

#include "sapling/core/vector2.hpp"
#include "sapling/node/node.hpp"

namespace sapling::node {

// A Node2D's draw order within its layer. Reads and writes as an int; a
// value other than 0 also tells the node's tree that its draw pass must
// sort, so a tree that never uses it draws in plain tree order at no cost.
//
// It lives only as Node2D::ZIndex and finds its node from its own address,
// so it takes four bytes beside Rotation: a sprite's drawing fields then
// fit the same two cache lines as its position and texture.
class ZOrder {
 public:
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
  friend class Node2D;  // the only place one is made
  ZOrder() noexcept = default;
  [[nodiscard]] Node2D* owner() noexcept;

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

  // On a line of its own, shared with Rotation, ZIndex and a sprite's first
  // fields: a sprite's draw reads its first line, this one and the next.
  alignas(64) core::Vector2 Position;
  double Rotation = 0;
  // Draw order within a layer: lower first; equal values keep tree order.
  // Absolute, not added to the parent's. 0 everywhere draws in tree order.
  // Read when the draw pass reaches the node: a change made during a draw
  // pass counts from the next one.
  ZOrder ZIndex;

  [[nodiscard]] core::Vector2 GetPosition() const noexcept { return Position; }

  // Position plus the positions of the chain of positioned ancestors; a plain
  // Node parent ends the chain. Rotation does not enter it. Computed afresh on
  // every call, summed from the top down so the result matches
  // parent-global + Position to the last bit. Inline for the short chains
  // every sprite draw asks about; a longer one is summed by a loop.
  [[nodiscard]] core::Vector2 GetGlobalPosition() const noexcept {
    const Node2D* const above = positionedParent();
    if (above == nullptr) {
      return Position;
    }
    const Node2D* const grandparent = above->positionedParent();
    if (grandparent == nullptr) {
      return above->Position.Add(Position);
    }
    return deepGlobalPosition();
  }

 private:
  friend class ZOrder;
  [[nodiscard]] core::Vector2 deepGlobalPosition() const noexcept;
};

inline Node2D* ZOrder::owner() noexcept {
  // Node2D has no virtual base, so its members sit at fixed offsets; the
  // offset is only asked of a type that is not standard-layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr std::size_t kAt = offsetof(Node2D, ZIndex);
#pragma GCC diagnostic pop
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return reinterpret_cast<Node2D*>(reinterpret_cast<char*>(this) - kAt);
}

inline ZOrder& ZOrder::operator=(int z) noexcept {
  value = z;
  if (z != 0) {
    owner()->markSortedDraw();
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
