#pragma once

// The update and draw passes, private to the library. They alone know the
// built-in node kinds: a child of one of them is run here without a virtual
// call, anything else (a game's own subclass included) gets its own Update
// or Draw. Which of the two a child gets is decided when it is attached.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::node {

class AnimatedSprite2D;
class Camera2D;
class Label;
class Shape2D;
class Sprite2D;

namespace detail {

// How a parent's walk runs a child's update pass.
enum class UpdatePath : std::uint8_t {
  Virtual,   // a kind made elsewhere: its own Update
  Plain,     // the node pass
  Camera,    // the node pass, then the camera node's copy
  Callback,  // a plain leaf whose whole pass is its one update callback
  Animated,  // the node pass with the animation step before the callbacks
};

// How a parent's walk runs a child's draw pass.
enum class DrawPath : std::uint8_t {
  Virtual,  // its own Draw
  Plain,    // the node pass
  Sprite,   // the node pass, then the texture
  Shape,    // the node pass, then the shape
  Layer,    // the node pass, in screen space, in a layer of its own
  Label,    // the node pass, then the text
};

// The passes walk the tree with a work list of their own instead of the
// call stack, so a tree as deep as memory allows can be walked. A pass keeps
// the node it was started on alive until it returns, whoever else lets go of
// it meanwhile.
//
// There is one walk, typed once (`walk`), and two policies that say what a
// walk does with a child and with a node whose children are done: the
// update policy runs update callbacks, the draw policy draws. The draw
// policy has two modes. Immediate draws as it goes, in tree order: the
// path of every tree that has never had a ZIndex other than 0 or a screen
// layer. Sorted collects what is to be drawn, keeping every list it walks
// marked so nothing collected can be released, then draws it stably sorted
// by (layer, ZIndex).
class TreePasses {
 public:
  [[nodiscard]] static core::Error UpdateNode(Node& top);
  [[nodiscard]] static core::Error UpdateCamera(Camera2D& top);
  [[nodiscard]] static core::Error UpdateAnimated(AnimatedSprite2D& top);
  [[nodiscard]] static core::Error DrawNode(Node& top, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error DrawSprite(Sprite2D& top, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error DrawLabel(Label& top, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error DrawShape(Shape2D& top, rendering::Renderer2D& renderer);

  // Sets the node's update and draw paths from its exact kind and its shape;
  // called when it is attached and when its shape changes (its first child,
  // an update callback).
  static void Classify(Node& node) noexcept;
  // The byte a parent's list keeps beside the node's entry: what the walks
  // ask for ahead besides the node's first line. Fixed by the exact kind.
  [[nodiscard]] static std::uint8_t EntryHint(const Node& node) noexcept;

 private:
  enum class Tail : std::uint8_t;
  struct Frame;
  class WalkGuard;
  class UpdatePolicy;
  template <bool Sorted>
  class DrawPolicy;
  enum class ItemKind : std::uint8_t;
  struct Item;
  struct Held;
  class SortedState;

  static std::vector<Frame>& workList() noexcept;
  template <class Policy>
  [[nodiscard]] static core::Error walk(const Frame& top, Policy policy);
  [[nodiscard]] static core::Error update(Node& top, Tail tail);
  [[nodiscard]] static core::Error draw(Node& top, Tail tail, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error drawSorted(Node& top, Tail tail,
                                              rendering::Renderer2D& renderer);
  static void sortItems(std::size_t itemBase, std::size_t orderBase);
  [[nodiscard]] static core::Error emitSorted(std::size_t orderBase, std::size_t heldBase,
                                              rendering::Renderer2D& renderer);
  // One sorted item drawn; `asCollected` turns false once the item may have
  // changed the tree.
  // Inline in the loop of emitSorted: a call per item costs the sorted draw.
  [[nodiscard, gnu::always_inline]] static inline core::Error emitItem(
      const Item& item, bool& asCollected, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error runItem(Node& node, ItemKind kind,
                                           rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error runUpdateCallbacks(Node& node);
  [[nodiscard]] static core::Error runDrawCallbacks(Node& node, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error finishUpdate(Node& node, Tail tail, double delta);
  [[nodiscard]] static core::Error finishDraw(Node& node, Tail tail,
                                              rendering::Renderer2D& renderer);
  [[nodiscard]] static bool hasChildren(const Node& node) noexcept;
  [[nodiscard]] static int zOf(const Node& node, int inherited) noexcept;
  static void beginWalk(Node& node) noexcept;
  static void endWalk(Node& node);
};

}  // namespace detail
}  // namespace sapling::node
