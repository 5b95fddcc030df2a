#include "sapling/node/node.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <typeinfo>

#include "sapling/core/log.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"

namespace sapling::node {

namespace {

// Bumped by every change that can change some node's IsProcessing answer (a
// mode set, a parent link made or cleared), so a walk can ask its own node
// once and reuse the answer for its children until something changes.
// Relaxed atomic: a tree lives on one thread, but separate trees on separate
// threads must not race on it; they only cost each other a fresh ask.
std::atomic<std::uint64_t> processEpoch{1};

void bumpProcessEpoch() noexcept { processEpoch.fetch_add(1, std::memory_order_relaxed); }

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

// The first line of the child a few entries ahead (a null entry is fine:
// prefetching never faults).
inline void prefetchChild(const std::vector<std::shared_ptr<INode>>& entries, std::size_t i,
                          std::size_t count) noexcept {
  if (i + kPrefetchAhead < count) {
    prefetch(entries[i + kPrefetchAhead].get());
  }
}

}  // namespace

// What few nodes use: update callbacks after the first, and the ready and
// draw lists.
struct Node::Extras {
  detail::CallbackList<> moreUpdates;  // update callbacks after firstUpdate
  detail::CallbackList<> onReadyMethods;
  detail::CallbackList<rendering::Renderer2D&> onDraw2dMethods;
};

namespace {

// Dropping a node drops its children, and theirs: done as nested destructors
// that would take one stack frame per level. The outermost destruction on
// the thread keeps a work list here instead, and the nested ones queue their
// children on it. A plain pointer, so it is safe to use from any destructor
// at exit.
thread_local std::vector<std::shared_ptr<INode>>* pendingRelease = nullptr;

// Queues `list` so that its first entry is released first, each subtree
// before the next sibling: the order the nested destructors had.
void queueRelease(std::vector<std::shared_ptr<INode>>& pending,
                  std::vector<std::shared_ptr<INode>>& list) {
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i]) {
      pending.push_back(std::move(list[i]));
    }
  }
  list.clear();
}

void releaseChildren(std::vector<std::shared_ptr<INode>>& entries,
                     std::vector<std::shared_ptr<INode>>& released) {
  if (pendingRelease != nullptr) {
    queueRelease(*pendingRelease, entries);
    queueRelease(*pendingRelease, released);
    return;
  }
  std::vector<std::shared_ptr<INode>> pending;
  queueRelease(pending, entries);
  queueRelease(pending, released);
  if (pending.empty()) {
    return;
  }
  pendingRelease = &pending;
  while (!pending.empty()) {
    std::shared_ptr<INode> next = std::move(pending.back());
    pending.pop_back();
    next.reset();  // may queue its own children
  }
  pendingRelease = nullptr;
}

}  // namespace

Node::Node() = default;

Node::~Node() {
  if (!children) {
    return;
  }
  // Children may outlive us through other holders; their link must not dangle.
  for (const auto* list : {&children->entries, &children->released}) {
    for (const std::shared_ptr<INode>& entry : *list) {
      auto* const child = static_cast<Node*>(entry.get());
      if (child != nullptr && child->parent == this) {
        child->clearParent();
      }
    }
  }
  releaseChildren(children->entries, children->released);
}

Node::Extras& Node::extras() {
  if (!more) {
    more = std::make_unique<Extras>();
  }
  return *more;
}

Node::ChildList& Node::childList() {
  if (!children) {
    children = std::make_unique<ChildList>();
  }
  return *children;
}

core::Error Node::Free() {
  if (parent == nullptr) {
    return core::NoError();
  }
  Node* const formerParent = parent;
  // Cleared first: removeChild may drop the last reference to this node.
  clearParent();
  if (auto err = formerParent->removeChild(this)) {
    setParent(formerParent);
    return err;
  }
  return core::NoError();
}

const std::string& Node::GetName() const { return Name; }

ProcessMode Node::GetProcessMode() const { return processMode; }

bool Node::IsProcessing() const {
  // The recursive rule "Default asks the parent", walked as a loop.
  for (const Node* node = this;;) {
    switch (node->processMode) {
      case ActiveProcessMode:
        return true;
      case DefaultProcessMode:
        if (node->parent == nullptr) {
          return true;
        }
        node = node->parent;
        break;
      default:
        return false;
    }
  }
}

void Node::SetProcessMode(ProcessMode mode) {
  processMode = mode;
  bumpProcessEpoch();
}

core::Error Node::Update() { return detail::TreePasses::UpdateNode(*this); }

core::Error Node::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawNode(*this, renderer);
}

core::Error Node::runUpdateCallbacks() {
  // Counted before the first runs: what it registers waits for the next walk.
  // The first callback lives in the node itself and never moves.
  const std::size_t count = (flags & kHasMoreUpdates) != 0 ? more->moreUpdates.Size() : 0;
  if (auto err = firstUpdate()) {
    return err;
  }
  if (count == 0) {
    return core::NoError();
  }
  return more->moreUpdates.RunFirst(count);
}

core::Error Node::runDrawCallbacks(rendering::Renderer2D& renderer) {
  if ((flags & kHasDraw) == 0) {
    return core::NoError();
  }
  return more->onDraw2dMethods.Run(renderer);
}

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

namespace detail {

enum class TreePasses::Tail : std::uint8_t {
  Node,    // the node's own callbacks
  Camera,  // the update callbacks, then the camera copy
  Sprite,  // the draw callbacks, then the texture
};

struct TreePasses::Frame {
  Node* node;
  std::size_t next;
  std::size_t count;
  // The node's own IsProcessing, asked when a leaf child needs it and kept
  // while nothing that could change it has happened.
  std::uint64_t askedAt;
  bool processing;
  Tail tail;
};

std::vector<TreePasses::Frame>& TreePasses::workList() noexcept {
  thread_local std::vector<Frame> frames;
  return frames;
}

void TreePasses::Classify(Node& child) noexcept {
  // The exact kind: anything else, a subclass of these included, gets the
  // virtual call, so an override is never skipped.
  const std::type_info& type = typeid(child);
  const bool plain = type == typeid(Node) || type == typeid(Node2D);
  const bool sprite = type == typeid(Sprite2D);
  const bool camera = type == typeid(Camera2D);
  child.updatePath = plain || sprite ? Node::UpdatePath::Plain
                     : camera        ? Node::UpdatePath::Camera
                                     : Node::UpdatePath::Virtual;
  child.drawPath = sprite            ? Node::DrawPath::Sprite
                   : plain || camera ? Node::DrawPath::Plain
                                     : Node::DrawPath::Virtual;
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

core::Error TreePasses::DrawSprite(Sprite2D& top, rendering::Renderer2D& renderer) {
  if (!top.visible) {
    return core::NoError();
  }
  const std::shared_ptr<Node> hold = top.weak_from_this().lock();
  return draw(top, Tail::Sprite, renderer);
}

void TreePasses::beginWalk(Node& node) noexcept { ++node.children->walking; }

void TreePasses::endWalk(Node& node) {
  Node::ChildList& list = *node.children;
  if (--list.walking == 0 && list.holes > 0) {
    node.compact();
    // Released only after the list is whole again, since a child's
    // destructor may run arbitrary code.
    std::vector<std::shared_ptr<INode>> released;
    released.swap(list.released);
  }
}

core::Error TreePasses::unwind(std::size_t base, core::Error err) {
  // The walks end innermost first, as returning through nested calls would.
  std::vector<Frame>& work = workList();
  while (work.size() > base) {
    Node* const node = work.back().node;
    work.pop_back();
    endWalk(*node);
  }
  return err;
}

core::Error TreePasses::finishUpdate(Node& node, Tail tail) {
  // Asked only now, after the children: one of them may have paused us.
  if (node.firstUpdate && node.IsProcessing()) {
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
  if (!top.hasChildren()) {
    return finishUpdate(top, tail);
  }
  std::vector<Frame>& work = workList();
  const std::size_t base = work.size();
  beginWalk(top);
  work.push_back(Frame{&top, 0, top.children->entries.size(), 0, false, tail});
  while (work.size() > base) {
    // Re-read by index after every callback: a nested pass may have grown
    // the list, and the child vector may have grown too.
    const std::size_t at = work.size() - 1;
    Node& node = *work[at].node;
    const Node::ChildList& list = *node.children;
    const std::size_t count = work[at].count;
    std::size_t i = work[at].next;
    std::uint64_t askedAt = work[at].askedAt;
    bool processing = work[at].processing;
    Node* descend = nullptr;
    for (; i < count; ++i) {
      prefetchChild(list.entries, i, count);
      Node* const child = static_cast<Node*>(list.entries[i].get());
      if (child == nullptr) {
        continue;  // freed during this walk
      }
      if ((child->flags & Node::kUpdateLeaf) != 0) {
        // Its whole pass is one callback, run when it processes.
        bool childProcessing = false;
        switch (child->processMode) {
          case ActiveProcessMode:
            childProcessing = true;
            break;
          case DefaultProcessMode: {
            // Its parent is this node (it isn't shared): it processes when we do.
            const std::uint64_t now = processEpoch.load(std::memory_order_relaxed);
            if (now != askedAt) {
              processing = node.IsProcessing();
              askedAt = now;
            }
            childProcessing = processing;
            break;
          }
          default:
            break;
        }
        if (childProcessing) {
          if (auto err = child->firstUpdate()) {
            return unwind(base, std::move(err));
          }
        }
      } else if (child->updatePath != Node::UpdatePath::Virtual) {
        const Tail childTail =
            child->updatePath == Node::UpdatePath::Camera ? Tail::Camera : Tail::Node;
        if (child->hasChildren()) {
          descend = child;
          work[at].next = i + 1;
          work[at].askedAt = askedAt;
          work[at].processing = processing;
          beginWalk(*child);
          work.push_back(Frame{child, 0, child->children->entries.size(), 0, false, childTail});
          break;
        }
        if (auto err = finishUpdate(*child, childTail)) {
          return unwind(base, std::move(err));
        }
      } else if (auto err = child->Update()) {
        return unwind(base, std::move(err));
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
      return unwind(base, std::move(err));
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
  return core::NoError();
}

core::Error TreePasses::draw(Node& top, Tail tail, rendering::Renderer2D& renderer) {
  if (!top.hasChildren()) {
    return finishDraw(top, tail, renderer);
  }
  std::vector<Frame>& work = workList();
  const std::size_t base = work.size();
  beginWalk(top);
  work.push_back(Frame{&top, 0, top.children->entries.size(), 0, false, tail});
  while (work.size() > base) {
    const std::size_t at = work.size() - 1;
    Node& node = *work[at].node;
    const Node::ChildList& list = *node.children;
    const std::size_t count = work[at].count;
    std::size_t i = work[at].next;
    Node* descend = nullptr;
    Tail descendTail = Tail::Node;
    for (; i < count; ++i) {
      if (i + kPrefetchAhead < count) {
        // A sprite's own fields start on the line after its node part.
        const auto* const ahead =
            reinterpret_cast<const char*>(list.entries[i + kPrefetchAhead].get());
        if (ahead != nullptr) {  // null: freed during this walk
          prefetch(ahead);
          prefetch(ahead + sizeof(Node));
        }
      }
      Node* const child = static_cast<Node*>(list.entries[i].get());
      if (child == nullptr) {
        continue;  // freed during this walk
      }
      if (child->drawPath == Node::DrawPath::Sprite) {
        auto* const sprite = static_cast<Sprite2D*>(child);
        if (!sprite->visible) {
          continue;
        }
        if (sprite->hasChildren()) {
          descend = sprite;
          descendTail = Tail::Sprite;
          break;
        }
        // Most sprites are leaves without draw callbacks: just the texture.
        if (auto err = (sprite->flags & Node::kHasDraw) != 0
                           ? finishDraw(*sprite, Tail::Sprite, renderer)
                           : sprite->drawTexture(renderer)) {
          return unwind(base, std::move(err));
        }
      } else if (child->drawPath == Node::DrawPath::Plain) {
        if (child->hasChildren()) {
          descend = child;
          break;
        }
        // A plain node without children or draw callbacks draws nothing.
        if (auto err = child->runDrawCallbacks(renderer)) {
          return unwind(base, std::move(err));
        }
      } else if (auto err = child->Draw(renderer)) {
        return unwind(base, std::move(err));
      }
    }
    if (descend != nullptr) {
      work[at].next = i + 1;
      beginWalk(*descend);
      work.push_back(Frame{descend, 0, descend->children->entries.size(), 0, false, descendTail});
      continue;
    }
    const Tail nodeTail = work[at].tail;
    work.pop_back();
    endWalk(node);
    if (auto err = finishDraw(node, nodeTail, renderer)) {
      return unwind(base, std::move(err));
    }
  }
  return core::NoError();
}

}  // namespace detail

void Node::OnReady(ReadyCallback callback) {
  if (callback) {
    extras().onReadyMethods.Add(std::move(callback));
  }
}

void Node::OnUpdate(UpdateCallback callback) {
  if (!callback) {
    return;
  }
  if (!firstUpdate) {
    firstUpdate = std::move(callback);
  } else {
    extras().moreUpdates.Add(std::move(callback));
    flags |= kHasMoreUpdates;
  }
  refreshLeaf();
}

void Node::OnDraw2D(DrawCallback callback) {
  if (callback) {
    extras().onDraw2dMethods.Add(std::move(callback));
    flags |= kHasDraw;
  }
}

void Node::AddChild(std::shared_ptr<INode> child) {
  if (!child) {
    core::Log("Node(" + Name + ") AddChild: child is null, not attached");
    return;
  }
  if (wouldMakeCycle(static_cast<Node*>(child.get()))) {
    core::Log("Node(" + Name + ") AddChild: '" + child->GetName() +
              "' is this node or one of its ancestors, not attached");
    return;
  }
  internalAddChild(this, std::move(child));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the copy keeps the child alive
void Node::internalAddChild(INode* parentNode, std::shared_ptr<INode> child) {
  // Every INode is a Node: INode can only be constructed by Node.
  Node* const raw = static_cast<Node*>(child.get());
  detail::TreePasses::Classify(*raw);
  ChildList& list = childList();
  // Past what the place can hold, the node is searched for instead.
  raw->slotInParent = static_cast<std::uint32_t>(
      std::min<std::size_t>(list.entries.size(), std::numeric_limits<std::uint32_t>::max()));
  // A copy, not a move: `child` must keep holding the node through ready.
  list.entries.push_back(child);
  refreshLeaf();  // not a leaf any more
  // `child` keeps the node alive while its ready callbacks run, even if one
  // of them frees it again.
  if (auto err = raw->ready(parentNode)) {
    core::Fatal("Node(" + Name + ") AddChild: " + err.Message());
  }
}

core::Error Node::ready(INode* parentNode) {
  if (parent != nullptr) {
    flags |= kSharedChild;
  }
  setParent(static_cast<Node*>(parentNode));
  refreshLeaf();
  if (!more) {
    return core::NoError();
  }
  return more->onReadyMethods.Run();
}

bool Node::wouldMakeCycle(const Node* child) const {
  if (child == this) {
    return true;
  }
  if (!child->hasChildren()) {
    return false;
  }
  // Is this node somewhere inside child's subtree? Iterative: trees can be deep.
  std::vector<const Node*> stack{child};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    for (const std::shared_ptr<INode>& entry : node->children->entries) {
      const auto* const raw = static_cast<const Node*>(entry.get());
      if (raw == nullptr) {
        continue;
      }
      if (raw == this) {
        return true;
      }
      if (raw->hasChildren()) {
        stack.push_back(raw);
      }
    }
  }
  return false;
}

std::shared_ptr<INode> Node::GetChild(std::size_t index) const {
  if (!children) {
    return nullptr;
  }
  const ChildList& list = *children;
  const std::vector<std::shared_ptr<INode>>& entries = list.entries;
  if (list.holes == 0 || index < list.firstHole) {
    return index < entries.size() ? entries[index] : nullptr;
  }
  if (index >= entries.size() - list.holes) {
    return nullptr;
  }
  // Past a hole: count live entries from the last place found, or from the
  // first hole (everything before it is live).
  std::size_t live = list.firstHole;
  std::size_t at = list.firstHole;
  if (list.cursorValid && list.cursorLive <= index) {
    live = list.cursorLive;
    at = list.cursorEntry;
  }
  for (; at < entries.size(); ++at) {
    if (!entries[at]) {
      continue;
    }
    if (live == index) {
      list.cursorLive = live;
      list.cursorEntry = at;
      list.cursorValid = true;
      return entries[at];
    }
    ++live;
  }
  return nullptr;
}

std::size_t Node::GetChildCount() const noexcept {
  return children ? children->entries.size() - children->holes : 0;
}

core::Error Node::removeChild(const INode* target) {
  if (target != nullptr && children) {
    ChildList& list = *children;
    std::vector<std::shared_ptr<INode>>& entries = list.entries;
    // A node listed once knows its place; one attached in several places
    // (or twice here) is searched for, so the first entry goes.
    const auto* const node = static_cast<const Node*>(target);
    std::size_t at = entries.size();
    if ((node->flags & kSharedChild) == 0 && node->slotInParent < entries.size() &&
        entries[node->slotInParent].get() == target) {
      at = node->slotInParent;
    } else {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].get() == target) {
          at = i;
          break;
        }
      }
    }
    if (at < entries.size()) {
      std::shared_ptr<INode> removed = std::move(entries[at]);
      list.firstHole = list.holes == 0 ? at : std::min(list.firstHole, at);
      ++list.holes;
      list.cursorValid = false;
      if (list.walking > 0) {
        // A walk over our children is running: leave the entry's place and
        // keep the node alive until the walk ends.
        list.released.push_back(std::move(removed));
        return core::NoError();
      }
      while (!entries.empty() && !entries.back()) {
        entries.pop_back();
        --list.holes;
      }
      if (list.holes * 2 > entries.size()) {
        compact();
      }
      // Released only after the list is consistent again, since the child's
      // destructor may run arbitrary code.
      return core::NoError();
    }
  }
  const std::string name = target != nullptr ? target->GetName() : std::string();
  return core::Error("Could not remove child '" + name + "', child not found on parent!");
}

void Node::compact() {
  ChildList& list = *children;
  std::vector<std::shared_ptr<INode>>& entries = list.entries;
  std::size_t kept = list.holes > 0 ? list.firstHole : entries.size();
  for (std::size_t i = kept; i < entries.size(); ++i) {
    if (entries[i]) {
      static_cast<Node*>(entries[i].get())->slotInParent = static_cast<std::uint32_t>(
          std::min<std::size_t>(kept, std::numeric_limits<std::uint32_t>::max()));
      entries[kept++] = std::move(entries[i]);
    }
  }
  entries.resize(kept);
  list.holes = 0;
  list.cursorValid = false;
}

void Node::refreshLeaf() noexcept {
  const bool leaf = updatePath == UpdatePath::Plain &&
                    (flags & (kHasMoreUpdates | kSharedChild)) == 0 && !children && firstUpdate;
  flags = static_cast<std::uint8_t>(leaf ? flags | kUpdateLeaf : flags & ~kUpdateLeaf);
}

void Node::setParent(Node* node) noexcept {
  parent = node;
  if (dynamic_cast<const Node2D*>(node) != nullptr) {
    flags |= kPositionedParent;
  } else {
    flags &= static_cast<std::uint8_t>(~kPositionedParent);
  }
  bumpProcessEpoch();
}

void Node::clearParent() noexcept {
  parent = nullptr;
  flags &= static_cast<std::uint8_t>(~kPositionedParent);
  bumpProcessEpoch();
}

std::shared_ptr<Node> NewNode() { return std::make_shared<Node>(); }

}  // namespace sapling::node
