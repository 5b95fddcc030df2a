#include "node/passes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <typeinfo>

#include "node/after_update.hpp"
#include "node/child_list.hpp"
#include "node/node_extras.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/node/animated_sprite2d.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/shape2d.hpp"
#include "sapling/node/sprite2d.hpp"

namespace sapling::node::detail {

namespace {

// Children live wherever the allocator put them, and a walk does little per
// child, so it asks for the nodes a few entries ahead before it needs them.
constexpr std::size_t kPrefetchAhead = 16;
constexpr std::size_t kUpdateAhead = 48;
// The sorted items are read in draw order, all over their buffer, and each
// takes little time: asked for further ahead.
constexpr std::size_t kPrefetchItemsAhead = 32;
constexpr std::size_t kCacheLine = 64;

inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// A sprite's own fields start on the line after its node part and take the
// next one too (its drawing fields, tested on every draw).
// A freed entry is null: asking for a line near address 0 is harmless (a
// prefetch never faults) and cheaper than testing for it; the addresses are
// worked out as numbers, so no null pointer is offset.
inline void prefetchNode(const void* node) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(node);  // NOLINT: an address, never read
  prefetch(node);
  prefetch(reinterpret_cast<const void*>(at + sizeof(Node)));               // NOLINT: as above
  prefetch(reinterpret_cast<const void*>(at + sizeof(Node) + kCacheLine));  // NOLINT: as above
}

constexpr std::uint32_t kNoHeld = UINT32_MAX;

// An entry's hint: the child is an animated sprite, whose update reads its
// animation line too.
constexpr std::uint8_t kAnimationLineHint = 1;

// (layer, z) as one unsigned number that sorts the same way.
inline std::uint64_t sortKey(int layer, int z) noexcept {
  const auto high = static_cast<std::uint32_t>(layer) ^ 0x80000000U;
  const auto low = static_cast<std::uint32_t>(z) ^ 0x80000000U;
  return (std::uint64_t{high} << 32U) | low;
}

// The renderer's screen-space switch as the passes on this thread left it.
thread_local bool screenNow = false;

}  // namespace

// ---------------------------------------------------------------------------
// The walk.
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
  Label,   // the draw callbacks, then the text
  Shape,   // the draw callbacks, then the shape
  // The animation step, then the update callbacks.
  Animated,
};

struct TreePasses::Frame {
  Node* node;
  std::size_t next;
  std::size_t count;
  Tail tail;
  // What the sorting draw carries down: whether this subtree draws in screen
  // space, its layer, the ZIndex its plain nodes draw at, and where the
  // node's walk is held.
  bool screen = false;
  int layer = 0;
  int z = 0;
  std::uint32_t held = kNoHeld;
};

std::vector<TreePasses::Frame>& TreePasses::workList() noexcept {
  thread_local std::vector<Frame> frames;
  return frames;
}

namespace {

// The built-in kinds the passes know, by exact type: anything else, a
// subclass of these included, gets the virtual call, so an override is never
// skipped.
struct ExactKind {
  bool layer;
  bool plain;
  bool animated;
  bool sprite;
  bool camera;
  bool label;
  bool shape;
};

ExactKind ExactKindOf(const std::type_info& type) noexcept {
  ExactKind kind{};
  kind.layer = type == typeid(ScreenLayer);
  kind.plain = type == typeid(Node) || type == typeid(Node2D) || kind.layer;
  // An animated sprite draws as a sprite does; only its update differs.
  kind.animated = type == typeid(AnimatedSprite2D);
  kind.sprite = type == typeid(Sprite2D) || kind.animated;
  kind.camera = type == typeid(Camera2D);
  kind.label = type == typeid(Label);
  kind.shape = type == typeid(Shape2D);
  return kind;
}

// `leaf`: a node that has never had children, with exactly one update
// callback, whose whole update pass is that callback, run when it processes.
UpdatePath UpdatePathOf(const ExactKind& kind, bool leaf) noexcept {
  if (kind.animated) {
    return UpdatePath::Animated;  // with or without callbacks and children
  }
  if (kind.plain || kind.sprite || kind.label || kind.shape) {
    return leaf ? UpdatePath::Callback : UpdatePath::Plain;
  }
  return kind.camera ? UpdatePath::Camera : UpdatePath::Virtual;
}

DrawPath DrawPathOf(const ExactKind& kind) noexcept {
  if (kind.layer) {
    return DrawPath::Layer;
  }
  if (kind.sprite) {
    return DrawPath::Sprite;
  }
  if (kind.label) {
    return DrawPath::Label;
  }
  if (kind.shape) {
    return DrawPath::Shape;
  }
  return kind.plain || kind.camera ? DrawPath::Plain : DrawPath::Virtual;
}

}  // namespace

void TreePasses::Classify(Node& node) noexcept {
  const ExactKind kind = ExactKindOf(typeid(node));
  const bool leaf = !node.children && node.firstUpdate && (node.flags & Node::kHasMoreUpdates) == 0;
  node.updatePath = UpdatePathOf(kind, leaf);
  node.drawPath = DrawPathOf(kind);
}

std::uint8_t TreePasses::EntryHint(const Node& node) noexcept {
  return typeid(node) == typeid(AnimatedSprite2D) ? kAnimationLineHint : 0;
}

bool TreePasses::hasChildren(const Node& node) noexcept {
  return node.children != nullptr && !node.children->Empty();
}

int TreePasses::zOf(const Node& node, int inherited) noexcept {
  // Only Node2D marks itself positioned, so the cast is sound.
  return (node.flags & Node::kPositioned) != 0
             ? static_cast<int>(static_cast<const Node2D&>(node).ZIndex)
             : inherited;
}

void TreePasses::beginWalk(Node& node) noexcept { node.children->BeginWalk(); }

void TreePasses::endWalk(Node& node) { node.children->EndWalk(); }

// Ends the walks that a pass began and has not ended, innermost first, as
// returning through nested calls would. It runs however the pass is left:
// returned from on an error, or unwound by an exception out of a callback,
// which would otherwise leave its lists marked as walked for good (freed
// nodes never released) and its frames on the thread's list. A sorting
// draw's walks are held past their frames and ended by its own guard.
class TreePasses::WalkGuard {
 public:
  WalkGuard(std::vector<Frame>& workIn, std::size_t baseIn, bool endsWalksIn) noexcept
      : work(workIn), base(baseIn), endsWalks(endsWalksIn) {}
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;
  ~WalkGuard() {
    while (work.size() > base) {
      Node* const node = work.back().node;
      work.pop_back();
      if (endsWalks) {
        endWalk(*node);  // may release nodes, whose destructors may start passes of their own
      }
    }
  }

 private:
  std::vector<Frame>& work;
  std::size_t base;
  bool endsWalks;
};

// A policy answers three questions for the walk:
//   descend(child, parent frame, slot, child's frame): whether to walk the
//     child's children now (with the child's frame filled in);
//   visit(child, parent frame, slot): otherwise, run `child` on the spot;
//     an error stops the walk;
//   leave(frame): the node's children are done; its own part.
// The two halves of a child's step are separate so that the error a visit
// returns is checked where it is made and never kept, moved or dropped in a
// value of the walk's: the plain passes' cost per node shows any of that.
// It also says how to look ahead (`prefetchAt`, `kAhead` entries) and whether the walk's lists are
// ended with their frames (`kEndsWalks`).
template <class Policy>
core::Error TreePasses::walk(const Frame& top, Policy policy) {
  // The policy is the walk's own copy, so what it holds (the renderer) stays
  // in a register across the callbacks instead of being read again after each.
  std::vector<Frame>& work = workList();
  const std::size_t base = work.size();
  const WalkGuard guard(work, base, Policy::kEndsWalks);
  // Listed before it is marked, so the guard ends every walk begun.
  work.push_back(top);
  policy.enter(work.back());
  while (work.size() > base) {
    // Re-read by index after every callback: a nested pass may have grown
    // the list, and the child vector may have grown too.
    const std::size_t at = work.size() - 1;
    const ChildList& list = *work[at].node->children;
    const std::size_t count = work[at].count;
    std::size_t i = work[at].next;
    bool descend = false;
    Frame child{};
    for (; i < count; ++i) {
      if (i + Policy::kAhead < count) {
        Policy::prefetchAt(list, i + Policy::kAhead);
      }
      Node* const node = static_cast<Node*>(list.Slot(i));
      if (node == nullptr) {
        continue;  // freed during this walk
      }
      if (policy.descend(*node, work[at], i, child)) {
        descend = true;
        break;
      }
      if (auto err = policy.visit(*node, work[at], i)) {
        return err;
      }
    }
    if (descend) {
      work[at].next = i + 1;
      work.push_back(child);
      policy.enter(work.back());
      continue;
    }
    // The children are done: this walk ends, then the node's own part runs.
    const Frame done = work[at];
    work.pop_back();
    if (auto err = policy.leave(done)) {
      return err;
    }
  }
  return core::NoError();
}

// ---------------------------------------------------------------------------
// The callback runners.

core::Error TreePasses::runUpdateCallbacks(Node& node) {
  // Counted before the first runs: what it registers waits for the next walk.
  // The first callback lives in the node itself and never moves.
  const std::size_t count =
      (node.flags & Node::kHasMoreUpdates) != 0 ? node.more->moreUpdates.Size() : 0;
  if (auto err = node.firstUpdate()) {
    return err;
  }
  if (count == 0) {
    return core::NoError();
  }
  return node.more->moreUpdates.RunFirst(count);
}

core::Error TreePasses::runDrawCallbacks(Node& node, rendering::Renderer2D& renderer) {
  if ((node.flags & Node::kHasDraw) == 0) {
    return core::NoError();
  }
  return node.more->onDraw2dMethods.Run(renderer);
}

core::Error TreePasses::finishUpdate(Node& node, Tail tail, double delta) {
  if (tail == Tail::Animated) {
    // As an update callback would be, but first: the callbacks see its frame.
    if (!node.processing()) {
      return core::NoError();
    }
    if (auto err = static_cast<AnimatedSprite2D&>(node).animate(delta)) {
      return err;
    }
    return node.firstUpdate ? runUpdateCallbacks(node) : core::NoError();
  }
  // Asked only now, after the children: one of them may have paused us.
  if (node.firstUpdate && node.processing()) {
    if (auto err = runUpdateCallbacks(node)) {
      return err;
    }
  }
  if (tail == Tail::Camera) {
    static_cast<Camera2D&>(node).followCamera();
  }
  return core::NoError();
}

core::Error TreePasses::finishDraw(Node& node, Tail tail, rendering::Renderer2D& renderer) {
  if (auto err = runDrawCallbacks(node, renderer)) {
    return err;
  }
  if (tail == Tail::Sprite) {
    return static_cast<Sprite2D&>(node).drawTexture(renderer);
  }
  if (tail == Tail::Label) {
    return static_cast<Label&>(node).drawText(renderer);
  }
  if (tail == Tail::Shape) {
    return static_cast<Shape2D&>(node).DrawShape(renderer);
  }
  return core::NoError();
}

// ---------------------------------------------------------------------------
// The update policy.

class TreePasses::UpdatePolicy {
 public:
  static constexpr bool kEndsWalks = true;
  static constexpr std::size_t kAhead = kUpdateAhead;

  // The pass's time step, read once for the whole walk.
  explicit UpdatePolicy(double deltaIn) noexcept : delta(deltaIn) {}

  static void prefetchAt(const ChildList& list, std::size_t i) noexcept {
    const auto* const node = static_cast<const Node*>(list.Slot(i));
    prefetch(node);  // null: freed, and prefetching never faults
    // An animated sprite reads a second line. Its list says so: reading the
    // node to find out would wait for the line just asked for.
    if (list.Hint(i) == kAnimationLineHint && node != nullptr) {
      prefetch(static_cast<const AnimatedSprite2D*>(node)->animationLine());
    }
  }

  static void enter(Frame& frame) noexcept { beginWalk(*frame.node); }

  static bool descend(Node& child, const Frame& /*parent*/, std::size_t /*slot*/,
                      Frame& into) noexcept {
    if (child.updatePath == UpdatePath::Callback || child.updatePath == UpdatePath::Virtual ||
        !hasChildren(child)) {
      return false;
    }
    into = Frame{&child, 0, child.children->Slots(), tailOf(child)};
    return true;
  }

  core::Error visit(Node& child, const Frame& /*parent*/, std::size_t /*slot*/) const {
    if (child.updatePath == UpdatePath::Callback) {
      if (child.processing()) {
        return child.firstUpdate();
      }
      return core::NoError();
    }
    if (child.updatePath == UpdatePath::Virtual) {
      return child.Update();
    }
    return finishUpdate(child, tailOf(child), delta);
  }

  static Tail tailOf(const Node& child) noexcept {
    return child.updatePath == UpdatePath::Camera     ? Tail::Camera
           : child.updatePath == UpdatePath::Animated ? Tail::Animated
                                                      : Tail::Node;
  }

  core::Error leave(const Frame& frame) const {
    endWalk(*frame.node);
    return finishUpdate(*frame.node, frame.tail, delta);
  }

 private:
  double delta;
};

core::Error TreePasses::update(Node& top, Tail tail) {
  const double delta = core::FrameDelta();
  if (!hasChildren(top)) {
    return finishUpdate(top, tail, delta);
  }
  return walk(Frame{&top, 0, top.children->Slots(), tail}, UpdatePolicy(delta));
}

core::Error TreePasses::UpdateNode(Node& top) {
  // Whoever called us may let go of the node during the pass.
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  const UpdatePassScope scope;
  return update(top, Tail::Node);
}

core::Error TreePasses::UpdateCamera(Camera2D& top) {
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  const UpdatePassScope scope;
  return update(top, Tail::Camera);
}

core::Error TreePasses::UpdateAnimated(AnimatedSprite2D& top) {
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return update(top, Tail::Animated);
}

// ---------------------------------------------------------------------------
// The draw policy.
//
// Sorted, it draws nothing while walking: it lists items, each one node's
// draw at a (layer, ZIndex), in tree order, then sorts them stably and runs
// them. An item is a sprite's texture, a sprite's draw callbacks and
// texture, a node's draw callbacks, or a kind made elsewhere's own Draw
// (its subtree is its business, sorted within its own pass). Lists walked
// are held: marked as walked until the items have run, so a node freed by a
// callback stays alive (and its entry a hole, which is how it is skipped).

// Plain: a sprite whose texture draw needs none of its drawing fields, with
// what that draw hands over kept in the item, so running the sorted items
// reads them in a row instead of visiting each node again in draw order.
// That copy is the node's state only until the first callback or own Draw
// runs: from there on a plain item is drawn from its node, as the rest.
enum class TreePasses::ItemKind : std::uint8_t {
  Plain,
  Texture,
  SpriteAll,
  Callbacks,
  Own,
  LabelAll,
  Shape,
  ShapeAll
};

struct alignas(64) TreePasses::Item {
  Node* node;
  std::uint32_t held;  // the held walk of the list the node is in; kNoHeld: the top
  std::uint32_t slot;  // the node's entry in that list
  ItemKind kind;
  bool screen;
  // Plain only: the texture, global position and rotation at collection.
  rendering::Texture2D* texture;
  core::Vector2 position;
  double rotation;
};

struct TreePasses::Held {
  Node* node;
  std::uint32_t parent;  // the held walk of the list this node is in
  std::uint32_t slot;
  std::uint64_t checkedAt;  // WalkRemovals() when `attached` was worked out
  bool attached;
};

// The sorted draw's buffers, per thread, capacity kept. Items, held walks
// and the sorted order are stacks: a pass started by a callback meanwhile
// uses the space above ours and gives it back.
class TreePasses::SortedState {
 public:
  static SortedState& Get() noexcept {
    thread_local SortedState state;
    return state;
  }
  std::vector<Item> items;
  std::vector<std::uint64_t> keys;  // one per item, apart: the sort reads only these
  std::vector<Held> held;
  std::vector<std::uint32_t> order;
  // Scratch for one sort; no callback runs while it is in use. Keys within
  // 32 bits of each other (one layer) sort as 8-byte entries.
  template <class Key>
  struct Entry {
    Key key;
    std::uint32_t index;
  };
  std::vector<Entry<std::uint32_t>> narrowA;
  std::vector<Entry<std::uint32_t>> narrowB;
  std::vector<Entry<std::uint64_t>> wideA;
  std::vector<Entry<std::uint64_t>> wideB;
  std::vector<std::uint32_t> path;
  std::array<std::uint32_t, 2048> counts{};

  // Whether the node a held walk belongs to is still where the walk found
  // it, all the way up. Worked out again only after a removal, and then
  // once per held walk: the answer is kept with the count it was made at.
  bool heldAttached(std::uint32_t h, std::uint64_t now) {
    path.clear();
    while (h != kNoHeld && held[h].checkedAt != now) {
      path.push_back(h);
      h = held[h].parent;
    }
    bool ok = h == kNoHeld || held[h].attached;
    for (std::size_t k = path.size(); k-- > 0;) {
      Held& entry = held[path[k]];
      ok = ok && (entry.parent == kNoHeld ||
                  held[entry.parent].node->children->Slot(entry.slot) == entry.node);
      entry.attached = ok;
      entry.checkedAt = now;
    }
    return ok;
  }

  // Whether `item`'s node is still listed where the walk found it, now that
  // the removals count `now`.
  bool stillListed(const Item& item, std::uint64_t now) {
    return heldAttached(item.held, now) &&
           held[item.held].node->children->Slot(item.slot) == item.node;
  }
};

template <bool Sorted>
class TreePasses::DrawPolicy {
 public:
  static constexpr bool kEndsWalks = !Sorted;
  // Collecting for the sort takes less per node than drawing it, so it
  // asks further ahead to cover the same time.
  static constexpr std::size_t kAhead = Sorted ? 2 * kPrefetchAhead : kPrefetchAhead;

  explicit DrawPolicy(rendering::Renderer2D& rendererIn) noexcept : renderer(rendererIn) {}

  static void prefetchAt(const ChildList& list, std::size_t i) noexcept {
    prefetchNode(list.Slot(i));
  }

  void enter(Frame& frame) {
    if constexpr (Sorted) {
      std::vector<Held>& held = state->held;
      const auto parentHeld = frame.held;
      frame.held = static_cast<std::uint32_t>(held.size());
      // Listed before it is marked, so the guard ends every walk begun.
      held.push_back(Held{frame.node, parentHeld, static_cast<std::uint32_t>(frame.next),
                          removalsAtStart, true});
    }
    frame.next = 0;
    beginWalk(*frame.node);
  }

  // `parent` is the walk's own frame: read before any callback runs, which
  // may grow the work list under it.
  bool descend(Node& child, const Frame& parent, std::size_t slot, Frame& into) const {
    if (child.drawPath == DrawPath::Sprite) {
      if (!static_cast<Sprite2D&>(child).visible || !hasChildren(child)) {
        return false;
      }
      into = childFrame(child, Tail::Sprite, parent, slot);
      return true;
    }
    if (child.drawPath == DrawPath::Label) {
      if (!static_cast<Label&>(child).visible || !hasChildren(child)) {
        return false;
      }
      into = childFrame(child, Tail::Label, parent, slot);
      return true;
    }
    if (child.drawPath == DrawPath::Shape) {
      if (!static_cast<Shape2D&>(child).visible || !hasChildren(child)) {
        return false;
      }
      into = childFrame(child, Tail::Shape, parent, slot);
      return true;
    }
    if ((child.drawPath == DrawPath::Plain || (Sorted && child.drawPath == DrawPath::Layer)) &&
        hasChildren(child)) {
      into = childFrame(child, Tail::Node, parent, slot);
      return true;
    }
    return false;
  }

  core::Error visit(Node& child, const Frame& parent, std::size_t slot) {
    if (child.drawPath == DrawPath::Sprite) {
      return visitSprite(static_cast<Sprite2D&>(child), parent, slot);
    }
    if (child.drawPath == DrawPath::Label) {
      return visitLabel(child, parent, slot);
    }
    if (child.drawPath == DrawPath::Shape) {
      return visitShape(static_cast<Shape2D&>(child), parent, slot);
    }
    if (child.drawPath == DrawPath::Plain || (Sorted && child.drawPath == DrawPath::Layer)) {
      return visitPlain(child, parent, slot);
    }
    return visitOwn(child, parent, slot);
  }

  core::Error leave(const Frame& frame) {
    if constexpr (Sorted) {
      // The walk stays marked until the items have run.
      Node& node = *frame.node;
      const bool callbacks = (node.flags & Node::kHasDraw) != 0;
      const Held& held = state->held[frame.held];
      if (frame.tail == Tail::Sprite && !callbacks) {
        pushTexture(static_cast<Sprite2D&>(node), held.parent, held.slot,
                    sortKey(frame.layer, frame.z), frame.screen);
      } else if (frame.tail == Tail::Sprite) {
        addAt(node, ItemKind::SpriteAll, held.parent, held.slot, frame);
      } else if (frame.tail == Tail::Label) {
        addAt(node, ItemKind::LabelAll, held.parent, held.slot, frame);
      } else if (frame.tail == Tail::Shape) {
        addAt(node, callbacks ? ItemKind::ShapeAll : ItemKind::Shape, held.parent, held.slot,
              frame);
      } else if (callbacks) {
        addAt(node, ItemKind::Callbacks, held.parent, held.slot, frame);
      }
      return core::NoError();
    } else {
      endWalk(*frame.node);
      return finishDraw(*frame.node, frame.tail, renderer);
    }
  }

  // The commonest child of all, kept in `visit` itself.
  [[gnu::always_inline]] core::Error visitSprite(Sprite2D& sprite, const Frame& parent,
                                                 std::size_t slot) {
    if (!sprite.visible) {
      return core::NoError();
    }
    // Most sprites are leaves without draw callbacks: just the texture.
    const bool callbacks = (sprite.flags & Node::kHasDraw) != 0;
    if constexpr (Sorted) {
      if (callbacks) {
        add(sprite, ItemKind::SpriteAll, parent, slot, zOf(sprite, parent.z));
      } else {
        pushTexture(sprite, parent.held, slot, sortKey(parent.layer, zOf(sprite, parent.z)),
                    parent.screen);
      }
      return core::NoError();
    } else {
      return callbacks ? finishDraw(sprite, Tail::Sprite, renderer) : sprite.drawTexture(renderer);
    }
  }

  core::Error visitLabel(Node& child, const Frame& parent, std::size_t slot) {
    if (!static_cast<Label&>(child).visible) {
      return core::NoError();
    }
    if constexpr (Sorted) {
      add(child, ItemKind::LabelAll, parent, slot, zOf(child, parent.z));
      return core::NoError();
    } else {
      return finishDraw(child, Tail::Label, renderer);
    }
  }

  // A plain node without children or draw callbacks draws nothing.
  core::Error visitPlain(Node& child, const Frame& parent, std::size_t slot) {
    if ((child.flags & Node::kHasDraw) == 0) {
      return core::NoError();
    }
    if constexpr (Sorted) {
      const Frame own = childFrame(child, Tail::Node, parent, slot);
      addAt(child, ItemKind::Callbacks, parent.held, slot, own);
      return core::NoError();
    } else {
      (void)parent;
      (void)slot;
      return runDrawCallbacks(child, renderer);
    }
  }

  // A kind made elsewhere, and (drawing in tree order) a screen layer
  // reached through a second parent: its own Draw.
  core::Error visitOwn(Node& child, const Frame& parent, std::size_t slot) {
    if constexpr (Sorted) {
      add(child, ItemKind::Own, parent, slot, zOf(child, parent.z));
      return core::NoError();
    } else {
      (void)parent;
      (void)slot;
      return child.Draw(renderer);
    }
  }

  // Out of line, so the sprite's road through `visit` stays as short as it was.
  [[gnu::noinline]] core::Error visitShape(Shape2D& shape, const Frame& parent, std::size_t slot) {
    if (!shape.visible) {
      return core::NoError();
    }
    const bool callbacks = (shape.flags & Node::kHasDraw) != 0;
    if constexpr (Sorted) {
      add(shape, callbacks ? ItemKind::ShapeAll : ItemKind::Shape, parent, slot,
          zOf(shape, parent.z));
      return core::NoError();
    } else {
      return callbacks ? finishDraw(shape, Tail::Shape, renderer) : shape.DrawShape(renderer);
    }
  }

  // The frame a node's subtree is walked in: its layer, its space, and the
  // ZIndex its plain descendants draw at. `next` carries the node's slot to
  // enter, which turns it into the walk's first entry.
  static Frame childFrame(Node& node, Tail tail, const Frame& parent, std::size_t slot) {
    Frame frame{&node, slot, hasChildren(node) ? node.children->Slots() : 0, tail};
    if constexpr (!Sorted) {
      return frame;  // in tree order nothing is carried down
    }
    frame.held = parent.held;
    if (node.drawPath == DrawPath::Layer) {
      frame.screen = true;
      frame.layer = static_cast<ScreenLayer&>(node).Layer;
      frame.z = 0;
    } else {
      frame.screen = parent.screen;
      frame.layer = parent.layer;
      frame.z = zOf(node, parent.z);
    }
    return frame;
  }

  void add(Node& node, ItemKind kind, const Frame& parent, std::size_t slot, int z) {
    push(node, kind, parent.held, slot, sortKey(parent.layer, z), parent.screen);
  }

  void addAt(Node& node, ItemKind kind, std::uint32_t held, std::size_t slot, const Frame& at) {
    push(node, kind, held, slot, sortKey(at.layer, at.z), at.screen);
  }

  void push(Node& node, ItemKind kind, std::uint32_t held, std::size_t slot, std::uint64_t key,
            bool screen) {
    (void)pushItem(node, kind, held, slot, key, screen);
  }

  // Written in place, field by field: an item built aside and copied in is
  // read back in wide loads from narrow stores, which stall.
  Item& pushItem(Node& node, ItemKind kind, std::uint32_t held, std::size_t slot, std::uint64_t key,
                 bool screen) {
    Item& item = state->items.emplace_back();
    item.node = &node;
    item.held = held;
    item.slot = static_cast<std::uint32_t>(slot);
    item.kind = kind;
    item.screen = screen;
    state->keys.push_back(key);
    return item;
  }

  // A sprite's texture alone: plain, with its draw worked out now, when it
  // has a texture and no drawing field set.
  void pushTexture(Sprite2D& sprite, std::uint32_t held, std::size_t slot, std::uint64_t key,
                   bool screen) {
    Item& item = pushItem(sprite, ItemKind::Texture, held, slot, key, screen);
    rendering::Texture2D* const texture = sprite.texture.get();
    if (texture != nullptr && !sprite.usesDrawingFields()) {
      item.kind = ItemKind::Plain;
      item.texture = texture;
      item.position = sprite.GetGlobalPosition();
      item.rotation = sprite.Rotation;
    }
  }

  rendering::Renderer2D& renderer;
  std::uint64_t removalsAtStart = Sorted ? ChildList::WalkRemovals() : 0;
  // Looked up once: a thread_local behind a function is a guarded call.
  SortedState* state = Sorted ? &SortedState::Get() : nullptr;
};

core::Error TreePasses::draw(Node& top, Tail tail, rendering::Renderer2D& renderer) {
  if ((top.flags & Node::kSortedDraw) != 0) {
    return drawSorted(top, tail, renderer);
  }
  if (!hasChildren(top)) {
    return finishDraw(top, tail, renderer);
  }
  DrawPolicy<false> policy(renderer);
  return walk(Frame{&top, 0, top.children->Slots(), tail}, policy);
}

namespace {

// A pass sends what the renderer holds back before it returns, so a failure
// to draw is this Draw()'s error, in this frame. The pass's own error comes
// first.
core::Error flushed(core::Error err, rendering::Renderer2D& renderer) {
  core::Error sent = renderer.Flush();
  return err ? std::move(err) : std::move(sent);
}

// The top node and the renderer, held until the pass returns: a draw
// callback may drop the last owner of either.
struct DrawHold {
  std::shared_ptr<Node> node;
  std::shared_ptr<rendering::Renderer2D> renderer;
};

DrawHold HoldForDraw(Node& top, rendering::Renderer2D& renderer) {
  return {top.weak_from_this().lock(), renderer.KeepAlive()};
}

}  // namespace

core::Error TreePasses::DrawNode(Node& top, rendering::Renderer2D& renderer) {
  const DrawHold hold = HoldForDraw(top, renderer);
  return flushed(draw(top, Tail::Node, renderer), renderer);
}

core::Error TreePasses::DrawSprite(Sprite2D& top, rendering::Renderer2D& renderer) {
  if (!top.visible) {
    return core::NoError();
  }
  const DrawHold hold = HoldForDraw(top, renderer);
  return flushed(draw(top, Tail::Sprite, renderer), renderer);
}

core::Error TreePasses::DrawLabel(Label& top, rendering::Renderer2D& renderer) {
  if (!top.visible) {
    return core::NoError();
  }
  const DrawHold hold = HoldForDraw(top, renderer);
  return flushed(draw(top, Tail::Label, renderer), renderer);
}

core::Error TreePasses::DrawShape(Shape2D& top, rendering::Renderer2D& renderer) {
  if (!top.visible) {
    return core::NoError();
  }
  const DrawHold hold = HoldForDraw(top, renderer);
  return flushed(draw(top, Tail::Shape, renderer), renderer);
}

namespace {

// Ends the held walks and drops the items of one sorted draw, and puts the
// renderer back in the space the pass found it in, however the pass is left.
class SortedGuard {
 public:
  SortedGuard(rendering::Renderer2D& rendererIn, bool screenAtStartIn) noexcept
      : renderer(rendererIn), screenAtStart(screenAtStartIn) {}
  SortedGuard(const SortedGuard&) = delete;
  SortedGuard& operator=(const SortedGuard&) = delete;
  ~SortedGuard() {
    if (screenNow != screenAtStart) {
      // Only reached on the way out of an error or an exception: the first
      // error is the one the pass reports.
      if (!renderer.SetScreenSpace(screenAtStart)) {
        screenNow = screenAtStart;
      }
    }
  }

 private:
  rendering::Renderer2D& renderer;
  bool screenAtStart;
};

}  // namespace

core::Error TreePasses::drawSorted(Node& top, Tail tail, rendering::Renderer2D& renderer) {
  SortedState& state = SortedState::Get();
  const std::size_t itemBase = state.items.size();
  const std::size_t heldBase = state.held.size();
  const std::size_t orderBase = state.order.size();
  const bool screenAtStart = screenNow;
  struct Release {
    std::size_t itemBase, heldBase, orderBase;
    ~Release() {
      SortedState& state = SortedState::Get();
      state.items.resize(itemBase);
      state.keys.resize(itemBase);
      state.order.resize(orderBase);
      while (state.held.size() > heldBase) {
        Node* const node = state.held.back().node;
        state.held.pop_back();
        endWalk(*node);  // innermost first; may release nodes
      }
    }
  } const release{itemBase, heldBase, orderBase};
  const SortedGuard screenGuard(renderer, screenAtStart);

  DrawPolicy<true> policy(renderer);
  Frame topFrame{&top, 0, hasChildren(top) ? top.children->Slots() : 0, tail};
  if (top.drawPath == DrawPath::Layer) {
    topFrame.screen = true;
    topFrame.layer = static_cast<ScreenLayer&>(top).Layer;
  } else {
    topFrame.screen = screenAtStart;
    topFrame.z = zOf(top, 0);
  }
  if (hasChildren(top)) {
    if (auto err = walk(topFrame, policy)) {
      return err;
    }
  } else if (tail == Tail::Sprite || tail == Tail::Label || tail == Tail::Shape ||
             (top.flags & Node::kHasDraw) != 0) {
    const ItemKind kind = tail == Tail::Sprite  ? ItemKind::SpriteAll
                          : tail == Tail::Label ? ItemKind::LabelAll
                          : tail == Tail::Shape ? ItemKind::ShapeAll
                                                : ItemKind::Callbacks;
    policy.addAt(top, kind, kNoHeld, 0, topFrame);
  }

  sortItems(itemBase, orderBase);
  if (auto err = emitSorted(orderBase, heldBase, renderer)) {
    return err;
  }
  if (screenNow != screenAtStart) {
    if (auto err = renderer.SetScreenSpace(screenAtStart)) {
      return err;
    }
    screenNow = screenAtStart;
  }
  return core::NoError();
}

namespace {

// The running totals of a histogram: each count becomes where its first
// entry goes.
inline void startsFromCounts(std::array<std::uint32_t, 2048>& counts) noexcept {
  std::uint32_t sum = 0;
  for (std::uint32_t& count : counts) {
    const std::uint32_t here = count;
    count = sum;
    sum += here;
  }
}

// A stable radix sort of `a` (keys already less the smallest) by 11-bit
// digits up to the spread's highest bit, `b` the same size as scratch. A
// digit that is the same for every entry leaves the order as it is, so its
// round is skipped. The sorted entries end in `a`.
template <class Entry>
void radixSort(std::vector<Entry>& a, std::vector<Entry>& b, std::uint64_t spread,
               std::array<std::uint32_t, 2048>& counts) {
  constexpr unsigned kBits = 11;
  constexpr std::uint64_t kMask = (1U << kBits) - 1;
  const std::size_t n = a.size();
  for (unsigned shift = 0; shift < 64 && (spread >> shift) != 0; shift += kBits) {
    counts.fill(0);
    for (const Entry& entry : a) {
      ++counts[(entry.key >> shift) & kMask];
    }
    if (counts[(a[0].key >> shift) & kMask] == n) {
      continue;  // one digit for all
    }
    startsFromCounts(counts);
    for (const Entry& entry : a) {
      b[counts[(entry.key >> shift) & kMask]++] = entry;
    }
    a.swap(b);
  }
}

}  // namespace

void TreePasses::sortItems(std::size_t itemBase, std::size_t orderBase) {
  // The order: items sorted stably by key. All keys equal (a tree that once
  // had a ZIndex, all back at 0) is tree order as it stands; keys within one
  // round's reach (one layer, ZIndex spread under 2048) are counted and
  // scattered straight into the order; wider ones take a radix sort over
  // the spread, in 32-bit keys when the spread fits.
  SortedState& state = SortedState::Get();
  const std::size_t n = state.items.size() - itemBase;
  state.order.resize(orderBase + n);
  const std::uint64_t* const keys = state.keys.data() + itemBase;
  std::uint32_t* const order = state.order.data() + orderBase;
  const auto first = static_cast<std::uint32_t>(itemBase);
  std::uint64_t minKey = UINT64_MAX;
  std::uint64_t maxKey = 0;
  for (std::size_t i = 0; i < n; ++i) {
    minKey = std::min(minKey, keys[i]);
    maxKey = std::max(maxKey, keys[i]);
  }
  auto& counts = state.counts;
  if (minKey >= maxKey) {
    for (std::size_t i = 0; i < n; ++i) {
      order[i] = first + static_cast<std::uint32_t>(i);
    }
    return;
  }
  const std::uint64_t spread = maxKey - minKey;
  if (spread < counts.size()) {
    counts.fill(0);
    for (std::size_t i = 0; i < n; ++i) {
      ++counts[keys[i] - minKey];
    }
    startsFromCounts(counts);
    for (std::size_t i = 0; i < n; ++i) {
      order[counts[keys[i] - minKey]++] = first + static_cast<std::uint32_t>(i);
    }
    return;
  }
  const auto sortAs = [&](auto& a, auto& b) {
    using Key = decltype(a[0].key);
    a.resize(n);
    b.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = {static_cast<Key>(keys[i] - minKey), first + static_cast<std::uint32_t>(i)};
    }
    radixSort(a, b, spread, counts);
    for (std::size_t i = 0; i < n; ++i) {
      order[i] = a[i].index;
    }
  };
  if (spread <= UINT32_MAX) {
    sortAs(state.narrowA, state.narrowB);
  } else {
    sortAs(state.wideA, state.wideB);
  }
}

core::Error TreePasses::runItem(Node& node, ItemKind kind, rendering::Renderer2D& renderer) {
  // Most items are a sprite's texture alone.
  if (kind == ItemKind::Texture || kind == ItemKind::Plain) {
    return static_cast<Sprite2D&>(node).drawTexture(renderer);
  }
  switch (kind) {
    case ItemKind::SpriteAll:
      return finishDraw(node, Tail::Sprite, renderer);
    case ItemKind::Callbacks:
      return runDrawCallbacks(node, renderer);
    case ItemKind::Own:
      return node.Draw(renderer);
    case ItemKind::LabelAll:
      return finishDraw(node, Tail::Label, renderer);
    case ItemKind::ShapeAll:
      if (auto err = runDrawCallbacks(node, renderer)) {
        return err;
      }
      [[fallthrough]];
    case ItemKind::Shape:
      return static_cast<Shape2D&>(node).DrawShape(renderer);
    case ItemKind::Plain:
    case ItemKind::Texture:
      break;
  }
  return core::NoError();
}

core::Error TreePasses::emitItem(const Item& item, bool& asCollected,
                                 rendering::Renderer2D& renderer) {
  if (item.screen != screenNow) {
    if (auto err = renderer.SetScreenSpace(item.screen)) {
      return err;
    }
    screenNow = item.screen;
  }
  if (item.kind == ItemKind::Plain && asCollected) {
    // Sprite2D::drawTexture's plain copy, from the item (a copy: a nested
    // pass may move the buffer).
    const rendering::DrawTexture2DInput input{item.texture, item.texture->GetRect(), item.position,
                                              item.rotation};
    return renderer.DrawTexture2D(input);
  }
  if (item.kind != ItemKind::Plain && item.kind != ItemKind::Texture) {
    asCollected = false;  // before it runs: what it changes shows in what follows
  }
  // Checked where it is made, as in the walk: no value of ours per item.
  return runItem(*item.node, item.kind, renderer);
}

core::Error TreePasses::emitSorted(std::size_t orderBase, std::size_t /*heldBase*/,
                                   rendering::Renderer2D& renderer) {
  SortedState& state = SortedState::Get();
  const std::size_t end = state.order.size();
  const std::uint64_t collected = ChildList::WalkRemovals();
  // Until a callback or a kind made elsewhere has run, every node is as the
  // walk found it, and a plain item draws from what it holds.
  bool asCollected = true;
  for (std::size_t i = orderBase; i < end; ++i) {
    if (i + kPrefetchItemsAhead < end) {
      prefetch(&state.items[state.order[i + kPrefetchItemsAhead]]);
    }
    const Item item = state.items[state.order[i]];
    const std::uint64_t now = ChildList::WalkRemovals();
    if (now != collected && item.held != kNoHeld && !state.stillListed(item, now)) {
      continue;  // freed since the walk
    }
    if (auto err = emitItem(item, asCollected, renderer)) {
      return err;
    }
  }
  return core::NoError();
}

}  // namespace sapling::node::detail
