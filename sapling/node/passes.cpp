#include "node/passes.hpp"

#include <typeinfo>

#include "node/child_list.hpp"
#include "sapling/node/animated_sprite2d.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/shape2d.hpp"
#include "sapling/node/sprite2d.hpp"

namespace sapling::node::detail {

namespace {

// Children live wherever the allocator put them, and a walk does little per
// child, so it asks for the nodes a few entries ahead before it needs them.
constexpr std::size_t kPrefetchAhead = 16;

inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------
// The passes.
//
// Each walk over a child list is one frame of a work list: the node, the next
// entry and the number of entries when the walk began (children added during
// it wait for the next pass; a freed one is a null entry, skipped). A child
// of a built-in kind with children of its own gets a frame above its
// parent's; one without is finished on the spot. A kind made elsewhere gets
// its own virtual Update or Draw, which may start a pass of its own: that
// pass, like one started from a callback, uses the frames above the current
// ones and leaves them as it found them, so frames are addressed by index.
// The list belongs to the thread and keeps its capacity: no allocation per
// frame once the deepest walk has been seen.

enum class TreePasses::Tail : std::uint8_t {
  Node,    // the node's own callbacks
  Camera,  // the update callbacks, then the camera copy
  Sprite,  // the draw callbacks, then the texture
  Shape,   // the draw callbacks, then the shape
};

struct TreePasses::Frame {
  Node* node;
  std::size_t next;
  std::size_t count;
  Tail tail;
};

std::vector<TreePasses::Frame>& TreePasses::workList() noexcept {
  thread_local std::vector<Frame> frames;
  return frames;
}

void TreePasses::Classify(Node& node) noexcept {
  // The exact kind: anything else, a subclass of these included, gets the
  // virtual call, so an override is never skipped.
  const std::type_info& type = typeid(node);
  const bool plain = type == typeid(Node) || type == typeid(Node2D);
  // An animated sprite draws as a sprite; its animation is its first update callback.
  const bool sprite = type == typeid(Sprite2D) || type == typeid(AnimatedSprite2D);
  const bool camera = type == typeid(Camera2D);
  const bool shape = type == typeid(Shape2D);
  // A leaf that has never had children, with exactly one update callback:
  // its whole update pass is that callback, run when it processes.
  const bool leaf = !node.children && node.firstUpdate && (node.flags & Node::kHasMoreUpdates) == 0;
  node.updatePath = (plain || sprite || shape) && leaf ? UpdatePath::Callback
                    : plain || sprite || shape         ? UpdatePath::Plain
                    : camera                           ? UpdatePath::Camera
                                                       : UpdatePath::Virtual;
  node.drawPath = sprite            ? DrawPath::Sprite
                  : shape           ? DrawPath::Shape
                  : plain || camera ? DrawPath::Plain
                                    : DrawPath::Virtual;
}

bool TreePasses::hasChildren(const Node& node) noexcept {
  return node.children != nullptr && !node.children->Empty();
}

core::Error TreePasses::UpdateNode(Node& top) {
  // Whoever called us may let go of the node during the pass.
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return update(top, Tail::Node);
}

core::Error TreePasses::UpdateCamera(Camera2D& top) {
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return update(top, Tail::Camera);
}

core::Error TreePasses::DrawNode(Node& top, rendering::Renderer2D& renderer) {
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return draw(top, Tail::Node, renderer);
}

core::Error TreePasses::DrawShape(Shape2D& top, rendering::Renderer2D& renderer) {
  if (!top.IsVisible()) {
    return core::NoError();
  }
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return draw(top, Tail::Shape, renderer);
}

core::Error TreePasses::DrawSprite(Sprite2D& top, rendering::Renderer2D& renderer) {
  if (!top.visible) {
    return core::NoError();
  }
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return draw(top, Tail::Sprite, renderer);
}

void TreePasses::beginWalk(Node& node) noexcept { node.children->BeginWalk(); }

void TreePasses::endWalk(Node& node) { node.children->EndWalk(); }

// Ends the walks that a pass began and has not ended, innermost first, as
// returning through nested calls would. It runs however the pass is left:
// returned from on an error, or unwound by an exception out of a callback,
// which would otherwise leave its lists marked as walked for good (freed
// nodes never released) and its frames on the thread's list.
class TreePasses::WalkGuard {
 public:
  WalkGuard(std::vector<Frame>& work, std::size_t base) noexcept : work(work), base(base) {}
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;
  ~WalkGuard() {
    while (work.size() > base) {
      Node* const node = work.back().node;
      work.pop_back();
      endWalk(*node);  // may release nodes, whose destructors may start passes of their own
    }
  }

 private:
  std::vector<Frame>& work;
  std::size_t base;
};

core::Error TreePasses::finishUpdate(Node& node, Tail tail) {
  // Asked only now, after the children: one of them may have paused us.
  if (node.firstUpdate && node.processing()) {
    if (auto err = node.runUpdateCallbacks()) {
      return err;
    }
  }
  if (tail == Tail::Camera) {
    static_cast<Camera2D&>(node).followCamera();
  }
  return core::NoError();
}

core::Error TreePasses::update(Node& top, Tail tail) {
  if (!hasChildren(top)) {
    return finishUpdate(top, tail);
  }
  std::vector<Frame>& work = workList();
  const std::size_t base = work.size();
  const WalkGuard guard(work, base);
  // Listed before it is marked, so the guard ends every walk begun.
  work.push_back(Frame{&top, 0, top.children->Slots(), tail});
  beginWalk(top);
  while (work.size() > base) {
    // Re-read by index after every callback: a nested pass may have grown
    // the list, and the child vector may have grown too.
    const std::size_t at = work.size() - 1;
    Node& node = *work[at].node;
    const ChildList& list = *node.children;
    const std::size_t count = work[at].count;
    std::size_t i = work[at].next;
    Node* descend = nullptr;
    for (; i < count; ++i) {
      if (i + kPrefetchAhead < count) {
        prefetch(list.Slot(i + kPrefetchAhead));  // null: freed, and prefetching never faults
      }
      Node* const child = static_cast<Node*>(list.Slot(i));
      if (child == nullptr) {
        continue;  // freed during this walk
      }
      if (child->updatePath == UpdatePath::Callback) {
        if (child->processing()) {
          if (auto err = child->firstUpdate()) {
            return err;
          }
        }
      } else if (child->updatePath != UpdatePath::Virtual) {
        const Tail childTail = child->updatePath == UpdatePath::Camera ? Tail::Camera : Tail::Node;
        if (hasChildren(*child)) {
          descend = child;
          work[at].next = i + 1;
          work.push_back(Frame{child, 0, child->children->Slots(), childTail});
          beginWalk(*child);
          break;
        }
        if (auto err = finishUpdate(*child, childTail)) {
          return err;
        }
      } else if (auto err = child->Update()) {
        return err;
      }
    }
    if (descend != nullptr) {
      continue;
    }
    // The children are done: this walk ends, then the node's own part runs.
    const Tail nodeTail = work[at].tail;
    work.pop_back();
    endWalk(node);
    if (auto err = finishUpdate(node, nodeTail)) {
      return err;
    }
  }
  return core::NoError();
}

core::Error TreePasses::finishDraw(Node& node, Tail tail, rendering::Renderer2D& renderer) {
  if (auto err = node.runDrawCallbacks(renderer)) {
    return err;
  }
  if (tail == Tail::Sprite) {
    return static_cast<Sprite2D&>(node).drawTexture(renderer);
  }
  if (tail == Tail::Shape) {
    return static_cast<Shape2D&>(node).DrawShape(renderer);
  }
  return core::NoError();
}

core::Error TreePasses::draw(Node& top, Tail tail, rendering::Renderer2D& renderer) {
  if (!hasChildren(top)) {
    return finishDraw(top, tail, renderer);
  }
  std::vector<Frame>& work = workList();
  const std::size_t base = work.size();
  const WalkGuard guard(work, base);
  // Listed before it is marked, so the guard ends every walk begun.
  work.push_back(Frame{&top, 0, top.children->Slots(), tail});
  beginWalk(top);
  while (work.size() > base) {
    const std::size_t at = work.size() - 1;
    Node& node = *work[at].node;
    const ChildList& list = *node.children;
    const std::size_t count = work[at].count;
    std::size_t i = work[at].next;
    Node* descend = nullptr;
    Tail descendTail = Tail::Node;
    for (; i < count; ++i) {
      if (i + kPrefetchAhead < count) {
        // A sprite's own fields start on the line after its node part.
        const auto* const ahead = reinterpret_cast<const char*>(list.Slot(i + kPrefetchAhead));
        if (ahead != nullptr) {  // null: freed during this walk
          prefetch(ahead);
          prefetch(ahead + sizeof(Node));
        }
      }
      Node* const child = static_cast<Node*>(list.Slot(i));
      if (child == nullptr) {
        continue;  // freed during this walk
      }
      if (child->drawPath == DrawPath::Sprite) {
        auto* const sprite = static_cast<Sprite2D*>(child);
        if (!sprite->visible) {
          continue;
        }
        if (hasChildren(*sprite)) {
          descend = sprite;
          descendTail = Tail::Sprite;
          break;
        }
        // Most sprites are leaves without draw callbacks: just the texture.
        if (auto err = (sprite->flags & Node::kHasDraw) != 0
                           ? finishDraw(*sprite, Tail::Sprite, renderer)
                           : sprite->drawTexture(renderer)) {
          return err;
        }
      } else if (child->drawPath == DrawPath::Shape) {
        // As a sprite: hidden with its subtree, descended into without a call.
        auto* const shape = static_cast<Shape2D*>(child);
        if (!shape->IsVisible()) {
          continue;
        }
        if (hasChildren(*shape)) {
          descend = shape;
          descendTail = Tail::Shape;
          break;
        }
        if (auto err = finishDraw(*shape, Tail::Shape, renderer)) {
          return err;
        }
      } else if (child->drawPath == DrawPath::Plain) {
        if (hasChildren(*child)) {
          descend = child;
          break;
        }
        // A plain node without children or draw callbacks draws nothing.
        if (auto err = child->runDrawCallbacks(renderer)) {
          return err;
        }
      } else if (auto err = child->Draw(renderer)) {
        return err;
      }
    }
    if (descend != nullptr) {
      work[at].next = i + 1;
      work.push_back(Frame{descend, 0, descend->children->Slots(), descendTail});
      beginWalk(*descend);
      continue;
    }
    const Tail nodeTail = work[at].tail;
    work.pop_back();
    endWalk(node);
    if (auto err = finishDraw(node, nodeTail, renderer)) {
      return err;
    }
  }
  return core::NoError();
}

}  // namespace sapling::node::detail
