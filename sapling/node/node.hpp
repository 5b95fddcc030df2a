#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/inode.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::node {

class Node2D;

// Callbacks return an error to stop the walk they are in; the pass then
// returns that error unchanged.
using ReadyCallback = std::function<core::Error()>;
using UpdateCallback = std::function<core::Error()>;
using DrawCallback = std::function<core::Error(rendering::Renderer2D&)>;

namespace detail {

// An ordered list of callbacks that may be added to while it is being run.
// Each callback lives in its own allocation, so growing the list never moves
// a callback that is running; a walk covers the callbacks there when it
// began, so one added during a walk first runs in the next walk (nested
// walks that begin later see it, as they should).
template <class... Args>
class CallbackList {
 public:
  using Callback = std::function<core::Error(Args...)>;

  void Add(Callback callback) {
    if (callback) {
      items.push_back(std::make_unique<Callback>(std::move(callback)));
    }
  }

  [[nodiscard]] bool Empty() const noexcept { return items.empty(); }
  [[nodiscard]] std::size_t Size() const noexcept { return items.size(); }

  // Runs the first `count` callbacks in order, stopping at the first error.
  [[nodiscard]] core::Error RunFirst(std::size_t count, Args... args) {
    for (std::size_t i = 0; i < count; ++i) {
      // Indexed afresh each time: a callback may have grown the list.
      if (auto err = (*items[i])(args...)) {
        return err;
      }
    }
    return core::NoError();
  }

  [[nodiscard]] core::Error Run(Args... args) { return RunFirst(items.size(), args...); }

 private:
  std::vector<std::unique_ptr<Callback>> items;
};

}  // namespace detail

// The base of the scene tree: a name, ordered children, a non-owning link to
// the parent, a processing mode and three callback lists.
//
// Nodes are shared: a parent's child list holds its children, and anyone else
// may hold them too. Passes are safe against callbacks that change the tree:
// a child freed during a pass is skipped from then on (and kept alive until
// its parent's walk ends), a child added during a pass is first visited in the
// next pass, and a callback registered during a walk first runs in the next.
//
// Layout: the passes visit every node every frame, so what they read of a
// leaf (its child list, mode, flags and first update callback) shares the
// node's first cache line; the node is aligned so that line is whole. The
// rest, and everything rarely used, lives after it or out of line.
class alignas(64) Node : public INode, public Drawable {
 public:
  Node();
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  [[nodiscard]] core::Error Free() override;
  [[nodiscard]] const std::string& GetName() const override;
  [[nodiscard]] ProcessMode GetProcessMode() const override;
  [[nodiscard]] bool IsProcessing() const final;
  void SetProcessMode(ProcessMode mode) override;
  [[nodiscard]] core::Error Update() override;
  [[nodiscard]] core::Error Draw(rendering::Renderer2D& renderer) override;

  // Callbacks run in registration order; a null callback is ignored.
  void OnReady(ReadyCallback callback);
  void OnUpdate(UpdateCallback callback);
  void OnDraw2D(DrawCallback callback);

  // Attaches `child` as the last child and runs its ready callbacks at once.
  // A ready callback that fails ends the process with a fatal log line. A null
  // child, or one that would make the tree a cycle (this node itself or one of
  // its ancestors), is refused with a log line and nothing changes.
  void AddChild(std::shared_ptr<INode> child);

  // The index-th child in order, or null when there is none.
  [[nodiscard]] std::shared_ptr<INode> GetChild(std::size_t index) const;
  [[nodiscard]] std::size_t GetChildCount() const noexcept;
  // The parent, or null. It does not own the parent: it is cleared when the
  // parent is destroyed.
  [[nodiscard]] INode* GetParent() const noexcept { return parent; }

  // Parent side of Free: removes the first entry that is `target` itself.
  [[nodiscard]] core::Error removeChild(const INode* target);

 protected:
  // The parent when it is a positioned node, cached at attachment so asking
  // "is my parent positioned?" costs one test of the node's first line.
  [[nodiscard]] const Node2D* positionedParent() const noexcept {
    return (flags & kPositionedParent) != 0 ? parent2d : nullptr;
  }
  // Whether the plain node draw pass has anything to do here.
  [[nodiscard]] bool hasDrawWork() const noexcept {
    return hasChildren() || (flags & kHasDraw) != 0;
  }

 private:
  // The children, out of line so a leaf pays one pointer for them. An entry
  // freed during a walk is left null, its node kept in `released`, until the
  // outermost walk ends.
  struct ChildList {
    std::vector<std::shared_ptr<INode>> entries;
    std::vector<std::shared_ptr<INode>> released;
    std::uint32_t walking = 0;
  };
  struct Extras;
  class WalkGuard;

  // Which pass code a child runs, worked out when it is attached from its
  // exact kind, so the parent's walk can skip the virtual call for the kinds
  // of this directory that don't change the pass.
  enum : std::uint8_t {
    kUpdatePlain = 1U << 0,       // Update is Node::Update
    kDrawPlain = 1U << 1,         // Draw is Node::Draw
    kDrawSprite = 1U << 2,        // Draw is Sprite2D::Draw
    kHasMoreUpdates = 1U << 3,    // more than one update callback (in extras)
    kHasDraw = 1U << 4,           // some draw callback registered
    kPositionedParent = 1U << 5,  // parent2d is set
    // Attached while already attached elsewhere: its parent link may name
    // another node than the one walking it, so walks ask it the long way.
    kSharedChild = 1U << 6,
    // A leaf whose update pass is its one update callback: Update is ours, it
    // has never had children, it has exactly one update callback and is not
    // shared. Kept by refreshLeaf whenever one of those changes.
    kUpdateLeaf = 1U << 7,
  };

  [[nodiscard]] core::Error ready(INode* parent) override;
  void internalAddChild(INode* parent, std::shared_ptr<INode> child);
  [[nodiscard]] bool wouldMakeCycle(const Node* child) const;
  void refreshLeaf() noexcept;
  void setParent(Node* node) noexcept;
  void clearParent() noexcept;
  [[nodiscard]] bool hasChildren() const noexcept {
    return children != nullptr && !children->entries.empty();
  }
  [[nodiscard]] core::Error updateChildren();
  [[nodiscard]] core::Error drawChildren(rendering::Renderer2D& renderer);
  [[nodiscard]] core::Error runUpdateCallbacks();
  [[nodiscard]] core::Error runDrawCallbacks(rendering::Renderer2D& renderer);
  [[nodiscard]] Extras& extras();
  [[nodiscard]] ChildList& childList();

  // First cache line: what the passes read of every node.
  std::unique_ptr<ChildList> children;  // made on the first AddChild
  ProcessMode processMode = DefaultProcessMode;
  std::uint8_t flags = 0;
  UpdateCallback firstUpdate;  // the first update callback; the rest are in extras

  // Colder: the links, the name and the rarely used lists.
  Node* parent = nullptr;
  const Node2D* parent2d = nullptr;
  std::unique_ptr<Extras> more;  // made when first needed

 public:
  // Used in messages; set it directly.
  std::string Name;
};

// A new, detached node with an empty name, in DefaultProcessMode.
[[nodiscard]] std::shared_ptr<Node> NewNode();

}  // namespace sapling::node
