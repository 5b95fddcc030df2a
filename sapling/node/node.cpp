#include "sapling/node/node.hpp"

#include <algorithm>
#include <unordered_map>

#include "node/child_list.hpp"
#include "node/node_extras.hpp"
#include "node/node_pool.hpp"
#include "node/passes.hpp"
#include "sapling/core/log.hpp"

namespace sapling::node {

namespace detail {

PassFields::PassFields() noexcept = default;
PassFields::~PassFields() = default;

}  // namespace detail

Node::Node() { flags = kProcessing; }  // no parent, DefaultProcessMode: processes

Node::~Node() {
  // Children and strays may outlive us through other holders; their link
  // must not dangle.
  if (children) {
    children->ForEachHeld([this](INode& entry) {
      auto& child = static_cast<Node&>(entry);
      if (child.parent == this) {
        child.clearParent();
      }
    });
  }
  if (more) {
    for (const std::weak_ptr<Node>& weak : more->strays) {
      if (const std::shared_ptr<Node> stray = weak.lock(); stray && stray->parent == this) {
        stray->clearParent();
      }
    }
  }
  children.reset();  // iteratively, however deep the subtree
}

Node::Extras& Node::extras() {
  if (!more) {
    more = std::make_unique<Extras>();
  }
  return *more;
}

void Node::keepPlace(INode& child, std::uint32_t place) noexcept {
  static_cast<Node&>(child).slotInParent = place;
}

Node::ChildList& Node::childList() {
  if (!children) {
    children = std::make_unique<ChildList>(&Node::keepPlace);
  }
  return *children;
}

bool Node::hasChildren() const noexcept { return children != nullptr && !children->Empty(); }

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

bool Node::IsProcessing() const { return processing(); }

void Node::SetProcessMode(ProcessMode mode) {
  processMode = mode;
  passProcessingDown();
}

// ---------------------------------------------------------------------------
// The processing answer. Active: true; Default: the parent's answer, or true
// without a parent; anything else: false. Each node keeps its answer, and a
// change is passed down to the children that follow it (Default, linked to
// it), and theirs, stopping wherever an answer stays the same: so asking
// costs one test, and a change costs the nodes whose answer it changes.

bool Node::answerUnder(const Node* parentNode) const noexcept {
  switch (processMode) {
    case ActiveProcessMode:
      return true;
    case DefaultProcessMode:
      return parentNode == nullptr || parentNode->processing();
    default:
      return false;
  }
}

// The next child at or after `next` (entries, then strays) whose answer
// follows ours, and `next` moved past it; null at the end.
Node* Node::nextFollower(std::size_t& next) const {
  const std::size_t slots = children ? children->Slots() : 0;
  for (; next < slots; ++next) {
#if defined(__GNUC__)
    // As the passes do: wide lists are spread over memory, ask ahead.
    if (next + 16 < slots) {
      __builtin_prefetch(children->Slot(next + 16), 1);
    }
#endif
    auto* const child = static_cast<Node*>(children->Slot(next));
    // A child listed once links to the node that lists it; a shared one may
    // link elsewhere, and then follows that parent instead.
    if (child != nullptr && child->processMode == DefaultProcessMode &&
        ((child->flags & kSharedChild) == 0 || child->parent == this)) {
      ++next;
      return child;
    }
  }
  const std::size_t strays = (flags & kHasStrays) != 0 ? more->strays.size() : 0;
  for (; next < slots + strays; ++next) {
    const std::shared_ptr<Node> stray = more->strays[next - slots].lock();
    if (stray && stray->parent == this && stray->processMode == DefaultProcessMode) {
      ++next;
      return stray.get();  // alive: its link to us is one of its holders' business
    }
  }
  return nullptr;
}

// Where nextFollower goes on after it returned `child`.
std::size_t Node::resumeAfter(const Node* child) const {
  const std::size_t slots = children ? children->Slots() : 0;
  if (children) {
    const std::uint32_t hint =
        (child->flags & kSharedChild) != 0 ? ChildList::kNoPlace : child->slotInParent;
    if (const std::uint32_t place = children->PlaceOf(child, hint); place != ChildList::kNoPlace) {
      return std::size_t{place} + 1;
    }
  }
  if (more) {
    for (std::size_t k = 0; k < more->strays.size(); ++k) {
      if (more->strays[k].lock().get() == child) {
        return slots + k + 1;
      }
    }
  }
  return slots + (more ? more->strays.size() : 0);
}

void Node::passProcessingDown() {
  const bool answer = answerUnder(parent);
  if (answer == processing()) {
    return;
  }
  flags ^= kProcessing;
  // Depth first without a stack of our own: down through a follower whose
  // answer changed, back up through its parent link, which names the node
  // we came from. Every node changes at most once, so this ends.
  Node* current = this;
  std::size_t next = 0;
  for (;;) {
    if (Node* const child = current->nextFollower(next)) {
      if (child->processing() != answer) {
        child->flags ^= kProcessing;
        if (child->hasChildren() || (child->flags & kHasStrays) != 0) {
          current = child;
          next = 0;
        }
      }
      continue;
    }
    if (current == this) {
      return;
    }
    Node* const up = current->parent;
    next = up->resumeAfter(current);
    current = up;
  }
}

// ---------------------------------------------------------------------------

core::Error Node::Update() { return detail::TreePasses::UpdateNode(*this); }

core::Error Node::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawNode(*this, renderer);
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
  detail::TreePasses::Classify(*this);  // a leaf with one callback runs it directly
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
  // A copy, not a move: `child` must keep holding the node through ready.
  raw->slotInParent = childList().Append(child, detail::TreePasses::EntryHint(*raw));
  detail::TreePasses::Classify(*this);  // not a leaf any more
  if ((raw->flags & kSortedDraw) != 0) {
    markSortedDraw();
  }
  // `child` keeps the node alive while its ready callbacks run, even if one
  // of them frees it again; `self` keeps us, whose name a failure reports,
  // even if one of them drops our last owner.
  const std::shared_ptr<Node> self = weak_from_this().lock();
  if (auto err = raw->ready(parentNode)) {
    core::Fatal("Node(" + Name + ") AddChild: " + err.Message());
  }
}

core::Error Node::ready(INode* parentNode) {
  if (parent != nullptr) {
    flags |= kSharedChild;
  }
  setParent(static_cast<Node*>(parentNode));
  if (!more) {
    return core::NoError();
  }
  return more->onReadyMethods.Run();
}

// The two searches of wouldMakeCycle, one step of each in turn.
class Node::CycleSearch {
 public:
  CycleSearch(const Node* hereIn, const Node* childIn) : here(hereIn), child(childIn), up(hereIn) {
    down.clear();
    down.push_back(Step{child, 0, kByList | kByLink});
  }

  bool run() {
    for (;;) {
      if (const Answer a = stepUp(); a != Answer::NotYet) {
        return a == Answer::Cycle;
      }
      if (const Answer a = stepDown(); a != Answer::NotYet) {
        return a == Answer::Cycle;
      }
    }
  }

 private:
  enum class Answer : std::uint8_t { Cycle, NoCycle, NotYet };
  // The kinds of path that reach a node of the search down: through child
  // lists, through parent links (a stray is reached through its link alone),
  // or both.
  enum : std::uint8_t { kByList = 1U << 0, kByLink = 1U << 1 };
  struct Step {
    const Node* node;
    std::size_t next;  // entries, then strays
    std::uint8_t paths;
  };

  // One link up our chain.
  Answer stepUp() {
    if (upDone) {
      return Answer::NotYet;
    }
    if (up == child) {
      return Answer::Cycle;
    }
    if ((up->flags & kSharedChild) != 0) {
      upConclusive = false;
    }
    up = up->parent;
    if (up == nullptr) {
      if (upConclusive) {
        return Answer::NoCycle;
      }
      upDone = true;  // no link cycle; the lists are left to the search below
    }
    return Answer::NotYet;
  }

  // One entry down from child: the next child or stray of the deepest node.
  Answer stepDown() {
    if (down.empty()) {
      return Answer::NoCycle;  // we are below child neither by lists nor by links
    }
    Step& top = down.back();
    const Node* const at = top.node;
    const std::size_t slots = at->children ? at->children->Slots() : 0;
    const std::size_t strays =
        (at->flags & kHasStrays) != 0 && (top.paths & kByLink) != 0 ? at->more->strays.size() : 0;
    if (top.next >= slots + strays) {
      down.pop_back();
      return Answer::NotYet;
    }
    const Step next = entry(top, top.next++, slots);
    if (next.paths == 0) {
      return Answer::NotYet;
    }
    if (next.node == here) {
      return Answer::Cycle;
    }
    down.push_back(next);  // `top` is not used past here
    return Answer::NotYet;
  }

  // Entry `i` of `top`'s children then strays, with the paths to it not yet
  // searched; no paths when it leads nowhere new.
  Step entry(const Step& top, std::size_t i, std::size_t slots) {
    const Node* const at = top.node;
    Step next{nullptr, 0, 0};
    if (i < slots) {
      next.node = static_cast<const Node*>(at->children->Slot(i));
      if (next.node != nullptr) {
        const std::uint8_t linked = next.node->parent == at ? kByLink : 0;
        next.paths = top.paths & static_cast<std::uint8_t>(kByList | linked);
      }
    } else if (const std::shared_ptr<Node> stray = at->more->strays[i - slots].lock();
               stray && stray->parent == at) {
      next.node = stray.get();  // alive: others hold it
      next.paths = kByLink;
    }
    if (next.node != nullptr && (next.node->flags & kSharedChild) != 0) {
      std::uint8_t& seen = sharedSeen[next.node];
      next.paths &= static_cast<std::uint8_t>(~seen);
      seen |= next.paths;
    }
    return next;
  }

  const Node* const here;
  const Node* const child;
  const Node* up;
  bool upDone = false;
  bool upConclusive = true;  // no node on our chain is listed twice
  // Kept per thread: no allocation once the deepest search has been seen.
  static thread_local std::vector<Step> down;
  // A node listed twice can be reached twice; it is searched once per kind of path.
  std::unordered_map<const Node*, std::uint8_t> sharedSeen;
};

thread_local std::vector<Node::CycleSearch::Step> Node::CycleSearch::down;

// Attaching `child` here makes a cycle in two ways: child is on our chain of
// parent links (then GetGlobalPosition and the processing answer would go
// round for ever), or we are in child's child lists (then the passes would).
// The chain alone answers both while no node on it is listed twice: a node
// listed once is listed by the node its link names. So the check goes up
// from here one link at a time and down from child in turn, and whichever
// ends first answers: it costs the smaller of our depth and child's subtree,
// so chains built from either end attach in constant time.
bool Node::wouldMakeCycle(const Node* child) const {
  if (!child->hasChildren() && (child->flags & kHasStrays) == 0) {
    return child == this;  // nothing below child: only being child itself is a cycle
  }
  return CycleSearch(this, child).run();
}

std::shared_ptr<INode> Node::GetChild(std::size_t index) const {
  return children ? children->Get(index) : nullptr;
}

std::size_t Node::GetChildCount() const noexcept { return children ? children->Count() : 0; }

core::Error Node::removeChild(const INode* target) {
  if (target != nullptr && children) {
    auto* const node = static_cast<Node*>(const_cast<INode*>(target));
    // Called alone (Free clears the link first), the node keeps its link to
    // us: it becomes a stray that still follows us.
    std::weak_ptr<Node> stray;
    if (node->parent == this) {
      stray = node->weak_from_this();
    }
    // A node listed once knows its place; one attached in several places
    // (or twice here) is searched for, so the first entry goes.
    const std::uint32_t hint =
        (node->flags & kSharedChild) != 0 ? ChildList::kNoPlace : node->slotInParent;
    if (children->Remove(target, hint)) {
      if (!stray.expired()) {
        std::vector<std::weak_ptr<Node>>& strays = extras().strays;
        std::erase_if(strays, [this](const std::weak_ptr<Node>& weak) {
          const std::shared_ptr<Node> kept = weak.lock();
          return !kept || kept->parent != this;
        });
        strays.push_back(std::move(stray));
        flags |= kHasStrays;
      }
      return core::NoError();
    }
  }
  const std::string name = target != nullptr ? target->GetName() : std::string();
  return core::Error("Could not remove child '" + name + "', child not found on parent!");
}

void Node::markSortedDraw() noexcept {
  // Stops at the first node already marked: everything above it is too.
  for (Node* node = this; node != nullptr && (node->flags & kSortedDraw) == 0;
       node = node->parent) {
    node->flags |= kSortedDraw;
  }
}

void Node::setParent(Node* node) {
  parent = node;
  if (node != nullptr && (node->flags & kPositioned) != 0) {
    flags |= kPositionedParent;
  } else {
    flags &= static_cast<std::uint8_t>(~kPositionedParent);
  }
  passProcessingDown();
}

void Node::clearParent() {
  parent = nullptr;
  flags &= static_cast<std::uint8_t>(~kPositionedParent);
  passProcessingDown();
}

std::shared_ptr<Node> NewNode() { return detail::MakeNode<Node>(); }

}  // namespace sapling::node
