#include "audio/follow.hpp"

#include <mutex>

#include "sapling/node/node.hpp"

namespace sapling::audio::detail {

FollowRequest ReadFollow(const std::weak_ptr<node::Node>& follow) {
  // A weak link that was never set shares no owner with an empty one.
  const std::weak_ptr<node::Node> unset;
  return FollowRequest{follow.owner_before(unset) || unset.owner_before(follow), follow.lock()};
}

bool FollowStartsPaused(const node::Node& node) { return !node.IsProcessing(); }

Followers::Followers(Mixer& voices) : mixer(voices) {
  followers.reserve(kEffectVoices + 1);
  node::detail::AddAfterUpdateWatcher(this);
}

Followers::~Followers() { node::detail::RemoveAfterUpdateWatcher(this); }

void Followers::Add(const std::weak_ptr<node::Node>& link, node::Node& node, bool paused,
                    std::uint32_t slot, std::uint32_t generation) {
  prune();
  followers.push_back(
      Follower{link, &node, node.GetParent() != nullptr, paused, false, slot, generation});
}

void Followers::AfterUpdate() noexcept {
  if (!readNodes()) {
    return;
  }
  const std::lock_guard lock(mixer.Mutex());
  applyToVoices();
}

// Each node's state now; true when any changed since the last look.
bool Followers::readNodes() noexcept {
  bool changed = false;
  for (Follower& f : followers) {
    const bool freed = f.node.expired() || (f.hadParent && f.raw->GetParent() == nullptr);
    const bool paused = !freed && !f.raw->IsProcessing();
    f.hadParent = f.hadParent || (!freed && f.raw->GetParent() != nullptr);
    if (freed != f.freed || paused != f.paused) {
      f.freed = freed;
      f.paused = paused;
      changed = true;
    }
  }
  return changed;
}

// With the mixer locked: a freed node's sound stopped, a paused one's held,
// and the followers whose sound is over dropped.
void Followers::applyToVoices() noexcept {
  for (std::size_t i = 0; i < followers.size();) {
    Follower& f = followers[i];
    Voice* v = mixer.Live(f.slot, f.generation);
    if (v != nullptr && f.freed) {
      v->playing = false;
    }
    if (v == nullptr || f.freed) {
      f = followers.back();
      followers.pop_back();
      continue;
    }
    v->followPaused = f.paused;
    ++i;
  }
}

// Drops the followers whose sound has ended; with the mixer locked.
void Followers::prune() {
  for (std::size_t i = 0; i < followers.size();) {
    if (mixer.Live(followers[i].slot, followers[i].generation) == nullptr) {
      followers[i] = followers.back();
      followers.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace sapling::audio::detail
