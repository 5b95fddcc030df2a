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

class Node;
class Node2D;

// Callbacks return an error to stop the walk they are in; the pass then
// returns that error unchanged.
using ReadyCallback = std::function<core::Error()>;
using UpdateCallback = std::function<core::Error()>;
using DrawCallback = std::function<core::Error(rendering::Renderer2D&)>;

namespace detail {

class ChildList;
class TreePasses;
enum class UpdatePath : std::uint8_t;
enum class DrawPath : std::uint8_t;

// What the passes read of every node, placed by Node (as a base, between
// its interfaces and the rest) so that it fills the node's first cache line.
struct PassFields {
  PassFields() noexcept;
  ~PassFields();
  PassFields(const PassFields&) = delete;
  PassFields& operator=(const PassFields&) = delete;

  std::unique_ptr<ChildList> children;  // made on the first AddChild
  ProcessMode processMode = DefaultProcessMode;
  std::uint8_t flags = 0;
  UpdatePath updatePath{};  // set by TreePasses::Classify
  DrawPath drawPath{};
  // Where this node's entry is in its parent's list, kept while it is listed
  // once (a shared node's is searched for); here because it fits.
  std::uint32_t slotInParent = 0;
  std::function<core::Error()> firstUpdate;  // the first update callback; the rest are in extras
};

}  // namespace detail

// The base of the scene tree: a name, ordered children, a non-owning link to
// the parent, a processing mode and three callback lists.
//
// Nodes are shared: a parent's child list holds its children, and anyone else
// may hold them too (one on the stack works, it is just not kept alive by
// anything). The New... makers put nodes made one after another next to each
// other in memory, so the passes over a tree made in a row read memory in
// order; a node of a game's own kind made by std::make_shared works the
// same, only lying wherever the heap puts it. Nodes may be made and dropped
// on any thread. Passes are safe against
// callbacks that change the tree: a child freed during a pass is skipped from
// then on (and kept alive until its parent's walk ends), a child added during
// a pass is first visited in the next pass, and a callback registered during
// a walk first runs in the next.
//
// A callback may also throw: the exception leaves the pass as an error would
// have, with every walk the pass began ended, so nodes freed meanwhile are
// released and the tree is walked normally by the next pass.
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
  // its ancestors), is refused with a log line and nothing changes. Ancestors
  // are followed through child lists and through parent links alike, so a
  // node that removeChild left linked to its old parent cannot adopt that
  // parent either. The check costs the smaller of this node's depth and the
  // size of child's subtree. This node is kept alive until AddChild returns,
  // even if a ready callback drops its last owner.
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
  // For Node2D's constructor: its children then know their parent is positioned.
  void markPositioned() noexcept { flags |= kPositioned; }
  // From here up: the draw passes over these subtrees sort by layer and ZIndex.
  void markSortedDraw() noexcept;

 private:
  friend class detail::TreePasses;

  using ChildList = detail::ChildList;
  struct Extras;
  class CycleSearch;

  enum : std::uint8_t {
    kHasMoreUpdates = 1U << 0,    // more than one update callback (in extras)
    kHasDraw = 1U << 1,           // some draw callback registered
    kPositioned = 1U << 2,        // this node is a Node2D
    kPositionedParent = 1U << 3,  // the parent is a Node2D
    // Attached while already attached elsewhere: its place in a list is
    // searched for, since it may be listed more than once.
    kSharedChild = 1U << 4,
    // The IsProcessing answer, kept current: set again whenever this node's
    // mode or parent link changes, and passed down to the children that
    // follow it (see passProcessingDown).
    kProcessing = 1U << 5,
    kHasStrays = 1U << 6,  // see Extras::strays
    // This node or one below it has had a ZIndex other than 0 or is a
    // screen layer: its draw pass sorts. Never cleared (sorting a tree that
    // needs none only costs time); set up the parent links when it is set
    // and passed to a new parent on attachment.
    kSortedDraw = 1U << 7,
  };

  [[nodiscard]] core::Error ready(INode* parent) override;
  void internalAddChild(INode* parent, std::shared_ptr<INode> child);
  [[nodiscard]] bool wouldMakeCycle(const Node* child) const;
  void setParent(Node* node);
  void clearParent();
  [[nodiscard]] bool processing() const noexcept { return (flags & kProcessing) != 0; }
  [[nodiscard]] bool answerUnder(const Node* parentNode) const noexcept;
  void passProcessingDown();
  [[nodiscard]] Node* nextFollower(std::size_t& next) const;
  [[nodiscard]] std::size_t resumeAfter(const Node* child) const;
  static void keepPlace(INode& child, std::uint32_t place) noexcept;
  [[nodiscard]] bool hasChildren() const noexcept;
  [[nodiscard]] Extras& extras();
  [[nodiscard]] ChildList& childList();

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
