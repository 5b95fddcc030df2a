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
// A callback added during a run lands in `pending` and joins the list when
// the outermost run ends, so it first runs in the next walk, and the
// callbacks being run are never moved under their own feet.
template <class... Args>
class CallbackList {
 public:
  using Callback = std::function<core::Error(Args...)>;

  void Add(Callback callback) {
    if (!callback) {
      return;
    }
    if (running > 0) {
      pending.push_back(std::move(callback));
    } else {
      items.push_back(std::move(callback));
    }
  }

  [[nodiscard]] bool Empty() const noexcept { return items.empty() && pending.empty(); }
  [[nodiscard]] std::size_t Size() const noexcept { return items.size() + pending.size(); }

  [[nodiscard]] core::Error Run(Args... args) {
    ++running;
    core::Error err;
    for (auto& callback : items) {
      err = callback(args...);
      if (err) {
        break;
      }
    }
    if (--running == 0 && !pending.empty()) {
      mergePending();
    }
    return err;
  }

 private:
  void mergePending() {
    items.insert(items.end(), std::make_move_iterator(pending.begin()),
                 std::make_move_iterator(pending.end()));
    pending.clear();
  }

  std::vector<Callback> items;
  std::vector<Callback> pending;
  std::uint32_t running = 0;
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
class Node : public INode, public Drawable {
 public:
  Node();
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Used in messages; set it directly.
  std::string Name;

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
  // "is my parent positioned?" costs one pointer test.
  [[nodiscard]] const Node2D* positionedParent() const noexcept { return parent2d; }

 private:
  struct ChildEntry {
    std::shared_ptr<INode> node;
    Node* raw;     // the same object, as a Node; every INode is one
    bool removed;  // freed while this node's children were being walked
  };

  // Keeps removals during a walk from shifting the entries being walked.
  class WalkGuard;

  [[nodiscard]] core::Error ready(INode* parent) override;
  void internalAddChild(INode* parent, std::shared_ptr<INode> child);
  [[nodiscard]] bool wouldMakeCycle(const Node* child) const;
  void clearParent() noexcept;
  void compactChildren();

  std::vector<ChildEntry> children;
  Node* parent = nullptr;
  const Node2D* parent2d = nullptr;
  std::uint32_t walking = 0;
  std::uint32_t removedCount = 0;
  ProcessMode processMode = DefaultProcessMode;
  detail::CallbackList<> onReadyMethods;
  detail::CallbackList<> onUpdateMethods;
  detail::CallbackList<rendering::Renderer2D&> onDraw2dMethods;
};

// A new, detached node with an empty name, in DefaultProcessMode.
[[nodiscard]] std::shared_ptr<Node> NewNode();

}  // namespace sapling::node
