#pragma once

// Sounds that follow nodes: paused while their node does not process,
// stopped once it is freed. The list is an after-update watcher, so it costs
// the game no call per frame: it runs when the outermost update pass ends,
// reads each followed node's processing bit and parent link, and takes the
// mixer's lock only when one of them changed. Private to the library.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer.hpp"
#include "node/after_update.hpp"

namespace sapling::node {
class Node;
}

namespace sapling::audio::detail {

// What a play's options ask: whether it follows a node, and that node if it
// is still alive (a play that asks for a node already gone plays nothing).
struct FollowRequest {
  bool wanted = false;
  std::shared_ptr<node::Node> node;
};
[[nodiscard]] FollowRequest ReadFollow(const std::weak_ptr<node::Node>& follow);

// Whether `node` processes now: a sound that follows it starts paused if not.
[[nodiscard]] bool FollowStartsPaused(const node::Node& node);

class Followers final : public node::detail::AfterUpdateWatcher {
 public:
  explicit Followers(Mixer& voices);
  ~Followers() override;
  Followers(const Followers&) = delete;
  Followers& operator=(const Followers&) = delete;

  // With the mixer locked: the voice at `slot` follows `node` from now on.
  void Add(const std::weak_ptr<node::Node>& link, node::Node& node, bool paused, std::uint32_t slot,
           std::uint32_t generation);

  // Runs after each update pass, on the thread that owns the nodes: a node
  // not expired now stays alive for the whole call. Allocates nothing.
  void AfterUpdate() noexcept override;

 private:
  struct Follower {
    std::weak_ptr<node::Node> node;
    node::Node* raw = nullptr;  // used only while `node` has not expired
    bool hadParent = false;
    bool paused = false;
    bool freed = false;
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
  };

  bool readNodes() noexcept;
  void applyToVoices() noexcept;
  void prune();

  Mixer& mixer;
  std::vector<Follower> followers;
};

}  // namespace sapling::audio::detail
