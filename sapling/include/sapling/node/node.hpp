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

class Camera2D;
class Node;
class Node2D;
class Sprite2D;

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

// A node's children. A removed entry is left null (a hole) and the list
// compacted later: at the end of the outermost walk over it, or once holes
// are half of it. A node freed during a walk is kept in `released` until the
// outermost walk ends.
struct ChildList {
  std::vector<std::shared_ptr<INode>> entries;
  std::vector<std::shared_ptr<INode>> released;
  std::size_t holes = 0;
  std::size_t firstHole = 0;  // no hole before it (meaningful when holes > 0)
  // Where the last GetChild found its child, so reading the children in
  // order past holes costs one step each.
  mutable std::size_t cursorLive = 0;
  mutable std::size_t cursorEntry = 0;
  mutable bool cursorValid = false;
  std::uint32_t walking = 0;
};

// How a parent's walk runs a child of this kind, set when it is attached
// (see TreePasses::Classify).
enum class UpdatePath : std::uint8_t {
  Virtual,  // a kind made elsewhere: its own Update
  Plain,    // Node::Update
  Camera,   // Node::Update, then the camera node's copy
};
enum class DrawPath : std::uint8_t {
  Virtual,  // its own Draw
  Plain,    // Node::Draw
  Sprite,   // Sprite2D::Draw
};

// What the passes read of every node, placed by Node (as a base, between
// its interfaces and the rest) so that it fills the node's first cache line.
struct PassFields {
  std::unique_ptr<ChildList> children;  // made on the first AddChild
  ProcessMode processMode = DefaultProcessMode;
  std::uint8_t flags = 0;
  UpdatePath updatePath = UpdatePath::Virtual;
  DrawPath drawPath = DrawPath::Virtual;
  // Where this node's entry is in its parent's list, kept while it is listed
  // once (a shared node's is searched for); here because it fits.
  std::uint32_t slotInParent = 0;
  std::function<core::Error()> firstUpdate;  // the first update callback; the rest are in extras
};

// The update and draw passes. They walk the tree with a work list of their
// own instead of the call stack, so a tree as deep as memory allows can be
// walked, and they alone know which built-in kinds they may run without a
// virtual call. A pass keeps the node it was started on alive until it
// returns, whoever else lets go of it meanwhile.
class TreePasses {
 public:
  [[nodiscard]] static core::Error UpdateNode(Node& top);
  [[nodiscard]] static core::Error UpdateCamera(Camera2D& top);
  [[nodiscard]] static core::Error DrawNode(Node& top, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error DrawSprite(Sprite2D& top, rendering::Renderer2D& renderer);

  // Which pass code the walks run for `child`, from its exact kind; called
  // when it is attached.
  static void Classify(Node& child) noexcept;

 private:
  enum class Tail : std::uint8_t;
  struct Frame;
  static std::vector<Frame>& workList() noexcept;
  [[nodiscard]] static core::Error update(Node& top, Tail tail);
  [[nodiscard]] static core::Error draw(Node& top, Tail tail, rendering::Renderer2D& renderer);
  [[nodiscard]] static core::Error finishUpdate(Node& node, Tail tail);
  [[nodiscard]] static core::Error finishDraw(Node& node, Tail tail,
                                              rendering::Renderer2D& renderer);
  static void beginWalk(Node& node) noexcept;
  static void endWalk(Node& node);
  [[nodiscard]] static core::Error unwind(std::size_t base, core::Error err);
};

}  // namespace detail

// The base of the scene tree: a name, ordered children, a non-owning link to
// the parent, a processing mode and three callback lists.
//
// Nodes are shared: a parent's child list holds its children, and anyone else
// may hold them too (nodes are made by std::make_shared; one on the stack
// works, it is just not kept alive by anything). Passes are safe against
// callbacks that change the tree: a child freed during a pass is skipped from
// then on (and kept alive until its parent's walk ends), a child added during
// a pass is first visited in the next pass, and a callback registered during
// a walk first runs in the next.
//
// Layout: the passes visit every node every frame, so what they read of a
// leaf (its child list, mode, flags and first update callback) shares the
// node's first cache line with the two interface pointers; the node is
// aligned so that line is whole. The rest, and everything rarely used, lives
// on the second line or out of line.
class alignas(64) Node : public INode,
                         public Drawable,
                         private detail::PassFields,
                         public std::enable_shared_from_this<Node> {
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
  // Constant time for a node listed once (the usual case).
  [[nodiscard]] core::Error removeChild(const INode* target);

 protected:
  // The parent when it is a positioned node, cached at attachment so asking
  // "is my parent positioned?" costs one test of the node's first line.
  // (Defined with Node2D, which it needs whole.)
  [[nodiscard]] const Node2D* positionedParent() const noexcept;
  // Whether the plain node draw pass has anything to do here.
  [[nodiscard]] bool hasDrawWork() const noexcept {
    return hasChildren() || (flags & kHasDraw) != 0;
  }

 private:
  friend class detail::TreePasses;

  using ChildList = detail::ChildList;
  using UpdatePath = detail::UpdatePath;
  using DrawPath = detail::DrawPath;
  struct Extras;

  enum : std::uint8_t {
    kHasMoreUpdates = 1U << 0,    // more than one update callback (in extras)
    kHasDraw = 1U << 1,           // some draw callback registered
    kPositionedParent = 1U << 2,  // the parent is a Node2D
    // Attached while already attached elsewhere: its parent link may name
    // another node than the one walking it, so walks ask it the long way,
    // and its place in a list is searched for.
    kSharedChild = 1U << 3,
    // A leaf whose update pass is its one update callback: Update is ours, it
    // has never had children, it has exactly one update callback and is not
    // shared. Kept by refreshLeaf whenever one of those changes.
    kUpdateLeaf = 1U << 4,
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
  [[nodiscard]] core::Error runUpdateCallbacks();
  [[nodiscard]] core::Error runDrawCallbacks(rendering::Renderer2D& renderer);
  [[nodiscard]] Extras& extras();
  [[nodiscard]] ChildList& childList();
  void compact();

  // Second line, colder: the links, the name and the rarely used lists.
  Node* parent = nullptr;
  std::unique_ptr<Extras> more;  // made when first needed

 public:
  // Used in messages; set it directly.
  std::string Name;
};

// A new, detached node with an empty name, in DefaultProcessMode.
[[nodiscard]] std::shared_ptr<Node> NewNode();

}  // namespace sapling::node
