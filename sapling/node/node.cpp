#include "sapling/node/node.hpp"

#include <algorithm>
#include <atomic>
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
constexpr std::ptrdiff_t kCacheLine = 64;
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

class Node::WalkGuard {
 public:
  explicit WalkGuard(ChildList& list) noexcept : list_(list) { ++list_.walking; }
  ~WalkGuard() {
    if (--list_.walking == 0 && !list_.released.empty()) {
      list_.entries.erase(std::remove(list_.entries.begin(), list_.entries.end(), nullptr),
                          list_.entries.end());
      // Released only after the list is whole again, since a child's
      // destructor may run arbitrary code.
      std::vector<std::shared_ptr<INode>> released;
      released.swap(list_.released);
    }
  }
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;

 private:
  ChildList& list_;
};

Node::Node() = default;

Node::~Node() {
  // Children may outlive us through other holders; their link must not dangle.
  if (children) {
    for (const std::shared_ptr<INode>& entry : children->entries) {
      auto* const child = static_cast<Node*>(entry.get());
      if (child != nullptr && child->parent == this) {
        child->clearParent();
      }
    }
  }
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

core::Error Node::Update() {
  if (hasChildren()) {
    if (auto err = updateChildren()) {
      return err;
    }
  }
  // Asked only now, after the children: one of them may have paused us.
  if (firstUpdate && IsProcessing()) {
    return runUpdateCallbacks();
  }
  return core::NoError();
}

core::Error Node::updateChildren() {
  ChildList& list = *children;
  WalkGuard guard(list);
  // Our own IsProcessing, asked when a child needs it and kept while nothing
  // that could change it has happened.
  std::uint64_t askedAt = 0;
  bool processing = false;
  // Children added during the walk wait for the next pass; entries are
  // re-read by index because the vector may grow under us.
  const std::size_t count = list.entries.size();
  for (std::size_t i = 0; i < count; ++i) {
    prefetchChild(list.entries, i, count);
    auto* const child = static_cast<Node*>(list.entries[i].get());
    if (child == nullptr) {
      continue;  // freed during this walk
    }
    const std::uint8_t childFlags = child->flags;
    if ((childFlags & kUpdateLeaf) != 0) {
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
            processing = IsProcessing();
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
          return err;
        }
      }
    } else if ((childFlags & kUpdatePlain) != 0) {
      if (auto err = child->Node::Update()) {
        return err;
      }
    } else if (auto err = child->Update()) {
      return err;
    }
  }
  return core::NoError();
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

core::Error Node::Draw(rendering::Renderer2D& renderer) {
  if (hasChildren()) {
    if (auto err = drawChildren(renderer)) {
      return err;
    }
  }
  return runDrawCallbacks(renderer);
}

core::Error Node::drawChildren(rendering::Renderer2D& renderer) {
  ChildList& list = *children;
  WalkGuard guard(list);
  const std::size_t count = list.entries.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kPrefetchAhead < count) {
      // A sprite's own fields start on its third line.
      const auto* const ahead =
          reinterpret_cast<const char*>(list.entries[i + kPrefetchAhead].get());
      if (ahead != nullptr) {  // null: freed during this walk
        prefetch(ahead);
        prefetch(ahead + 2 * kCacheLine);
      }
    }
    auto* const child = static_cast<Node*>(list.entries[i].get());
    if (child == nullptr) {
      continue;  // freed during this walk
    }
    const std::uint8_t childFlags = child->flags;
    if ((childFlags & kDrawSprite) != 0) {
      auto* const sprite = static_cast<Sprite2D*>(child);
      if (!sprite->visible) {
        continue;
      }
      // Sprite2D::Draw, with its walk skipped when there is nothing to walk.
      if (auto err = sprite->hasDrawWork() ? sprite->Sprite2D::Draw(renderer)
                                           : sprite->drawTexture(renderer)) {
        return err;
      }
    } else if ((childFlags & kDrawPlain) != 0) {
      // A plain node without children or draw callbacks draws nothing.
      if (child->hasDrawWork()) {
        if (auto err = child->Node::Draw(renderer)) {
          return err;
        }
      }
    } else if (auto err = child->Draw(renderer)) {
      return err;
    }
  }
  return core::NoError();
}

core::Error Node::runDrawCallbacks(rendering::Renderer2D& renderer) {
  if ((flags & kHasDraw) == 0) {
    return core::NoError();
  }
  return more->onDraw2dMethods.Run(renderer);
}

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
  // The exact kind decides which pass code the walks may run for it directly;
  // anything else, kinds made elsewhere included, gets the virtual call.
  const std::type_info& type = typeid(*raw);
  std::uint8_t kind = 0;
  if (type == typeid(Node) || type == typeid(Node2D) || type == typeid(Sprite2D)) {
    kind |= kUpdatePlain;
  }
  if (type == typeid(Sprite2D)) {
    kind |= kDrawSprite;
  } else if (type == typeid(Node) || type == typeid(Node2D) || type == typeid(Camera2D)) {
    kind |= kDrawPlain;
  }
  raw->flags =
      static_cast<std::uint8_t>((raw->flags & ~(kUpdatePlain | kDrawPlain | kDrawSprite)) | kind);
  // A copy, not a move: `child` must keep holding the node through ready.
  childList().entries.push_back(child);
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
  if (children->released.empty()) {
    return index < children->entries.size() ? children->entries[index] : nullptr;
  }
  for (const std::shared_ptr<INode>& entry : children->entries) {
    if (!entry) {
      continue;
    }
    if (index == 0) {
      return entry;
    }
    --index;
  }
  return nullptr;
}

std::size_t Node::GetChildCount() const noexcept {
  return children ? children->entries.size() - children->released.size() : 0;
}

core::Error Node::removeChild(const INode* target) {
  if (target != nullptr && children) {
    std::vector<std::shared_ptr<INode>>& entries = children->entries;
    const auto it =
        std::find_if(entries.begin(), entries.end(),
                     [target](const std::shared_ptr<INode>& e) { return e.get() == target; });
    if (it != entries.end()) {
      if (children->walking > 0) {
        // A walk over our children is on the stack: leave the entry's place
        // and keep the node alive until the walk ends.
        children->released.push_back(std::move(*it));
        return core::NoError();
      }
      // Released only after the vector is consistent again, since the child's
      // destructor may run arbitrary code.
      std::shared_ptr<INode> released = std::move(*it);
      entries.erase(it);
      return core::NoError();
    }
  }
  const std::string name = target != nullptr ? target->GetName() : std::string();
  return core::Error("Could not remove child '" + name + "', child not found on parent!");
}

void Node::refreshLeaf() noexcept {
  const bool leaf = (flags & (kUpdatePlain | kHasMoreUpdates | kSharedChild)) == kUpdatePlain &&
                    !children && firstUpdate;
  flags = static_cast<std::uint8_t>(leaf ? flags | kUpdateLeaf : flags & ~kUpdateLeaf);
}

void Node::setParent(Node* node) noexcept {
  parent = node;
  parent2d = dynamic_cast<const Node2D*>(node);
  if (parent2d != nullptr) {
    flags |= kPositionedParent;
  } else {
    flags &= static_cast<std::uint8_t>(~kPositionedParent);
  }
  bumpProcessEpoch();
}

void Node::clearParent() noexcept {
  parent = nullptr;
  parent2d = nullptr;
  flags &= static_cast<std::uint8_t>(~kPositionedParent);
  bumpProcessEpoch();
}

std::shared_ptr<Node> NewNode() { return std::make_shared<Node>(); }

}  // namespace sapling::node
