#include "sapling/node/node.hpp"

#include <algorithm>

#include "sapling/core/log.hpp"
#include "sapling/node/node2d.hpp"

namespace sapling::node {

class Node::WalkGuard {
 public:
  explicit WalkGuard(Node& node) noexcept : node_(node) { ++node_.walking; }
  ~WalkGuard() {
    if (--node_.walking == 0 && node_.removedCount > 0) {
      node_.compactChildren();
    }
  }
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;

 private:
  Node& node_;
};

Node::Node() = default;

Node::~Node() {
  // Children may outlive us through other holders; their link must not dangle.
  for (ChildEntry& entry : children) {
    if (entry.raw->parent == this) {
      entry.raw->clearParent();
    }
  }
}

core::Error Node::Free() {
  if (parent == nullptr) {
    return core::NoError();
  }
  Node* const formerParent = parent;
  const Node2D* const formerParent2d = parent2d;
  // Cleared first: removeChild may drop the last reference to this node.
  clearParent();
  if (auto err = formerParent->removeChild(this)) {
    parent = formerParent;
    parent2d = formerParent2d;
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

void Node::SetProcessMode(ProcessMode mode) { processMode = mode; }

core::Error Node::Update() {
  {
    WalkGuard guard(*this);
    // Children added during the walk wait for the next pass; entries are
    // re-read by index because the vector may grow under us.
    const std::size_t count = children.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (children[i].removed) {
        continue;
      }
      if (auto err = children[i].raw->Update()) {
        return err;
      }
    }
  }
  if (!onUpdateMethods.Empty() && IsProcessing()) {
    return onUpdateMethods.Run();
  }
  return core::NoError();
}

core::Error Node::Draw(rendering::Renderer2D& renderer) {
  {
    WalkGuard guard(*this);
    const std::size_t count = children.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (children[i].removed) {
        continue;
      }
      if (auto err = children[i].raw->Draw(renderer)) {
        return err;
      }
    }
  }
  if (onDraw2dMethods.Empty()) {
    return core::NoError();
  }
  return onDraw2dMethods.Run(renderer);
}

void Node::OnReady(ReadyCallback callback) { onReadyMethods.Add(std::move(callback)); }

void Node::OnUpdate(UpdateCallback callback) { onUpdateMethods.Add(std::move(callback)); }

void Node::OnDraw2D(DrawCallback callback) { onDraw2dMethods.Add(std::move(callback)); }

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

void Node::internalAddChild(INode* parentNode, std::shared_ptr<INode> child) {
  // Every INode is a Node: INode can only be constructed by Node.
  Node* const raw = static_cast<Node*>(child.get());
  children.push_back(ChildEntry{child, raw, false});
  // `child` keeps the node alive while its ready callbacks run, even if one
  // of them frees it again.
  if (auto err = raw->ready(parentNode)) {
    core::Fatal("Node(" + Name + ") AddChild: " + err.Message());
  }
}

core::Error Node::ready(INode* parentNode) {
  parent = static_cast<Node*>(parentNode);
  parent2d = dynamic_cast<const Node2D*>(parent);
  return onReadyMethods.Run();
}

bool Node::wouldMakeCycle(const Node* child) const {
  if (child == this) {
    return true;
  }
  if (child->children.empty()) {
    return false;
  }
  // Is this node somewhere inside child's subtree? Iterative: trees can be deep.
  std::vector<const Node*> stack{child};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    for (const ChildEntry& entry : node->children) {
      if (entry.removed) {
        continue;
      }
      if (entry.raw == this) {
        return true;
      }
      if (!entry.raw->children.empty()) {
        stack.push_back(entry.raw);
      }
    }
  }
  return false;
}

std::shared_ptr<INode> Node::GetChild(std::size_t index) const {
  if (removedCount == 0) {
    return index < children.size() ? children[index].node : nullptr;
  }
  for (const ChildEntry& entry : children) {
    if (entry.removed) {
      continue;
    }
    if (index == 0) {
      return entry.node;
    }
    --index;
  }
  return nullptr;
}

std::size_t Node::GetChildCount() const noexcept { return children.size() - removedCount; }

core::Error Node::removeChild(const INode* target) {
  const auto it = std::find_if(children.begin(), children.end(), [target](const ChildEntry& e) {
    return !e.removed && e.node.get() == target;
  });
  if (it == children.end()) {
    const std::string name = target != nullptr ? target->GetName() : std::string();
    return core::Error("Could not remove child '" + name + "', child not found on parent!");
  }
  if (walking > 0) {
    // A walk over our children is on the stack: leave the entry in place.
    it->removed = true;
    ++removedCount;
    return core::NoError();
  }
  // Released only after the vector is consistent again, since the child's
  // destructor may run arbitrary code.
  std::shared_ptr<INode> released = std::move(it->node);
  children.erase(it);
  return core::NoError();
}

void Node::clearParent() noexcept {
  parent = nullptr;
  parent2d = nullptr;
}

void Node::compactChildren() {
  std::vector<std::shared_ptr<INode>> released;
  released.reserve(removedCount);
  auto keep = children.begin();
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->removed) {
      released.push_back(std::move(it->node));
    } else {
      if (keep != it) {
        *keep = std::move(*it);
      }
      ++keep;
    }
  }
  children.erase(keep, children.end());
  removedCount = 0;
  // `released` dies here, after the list is whole again.
}

std::shared_ptr<Node> NewNode() { return std::make_shared<Node>(); }

}  // namespace sapling::node
