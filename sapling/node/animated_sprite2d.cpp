/*
 * Keeps a set of named clips and shows one frame at a time by copying its rectangle into Region.
 * Play, Stop and SetFrame choose the clip or frame, and show applies the choice: it rebinds the
 * cached clip data, restarts the frame's clock and lets retime work out the rate. advanceFar
 * carries elapsed time across as many frames as it covers and ends clips that don't loop. The
 * current clip is kept as an index, so it survives growth of the clip list, while the pointers
 * cached by bind must be refreshed whenever clips change.
 */
#include "sapling/node/animated_sprite2d.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "node/node_pool.hpp"
#include "node/passes.hpp"

namespace sapling::node {

namespace {

bool Finite(const core::Rect2D& r) noexcept {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
}

bool PositiveFinite(double v) noexcept { return std::isfinite(v) && v > 0; }

}  // namespace

// Cells come row by row, left to right; a bad grid or sheet gives an empty list. A 100 by 64 sheet
// in 3 columns and 2 rows gives cells of 33 by 32, leaving the last pixel column unused.
std::vector<core::Rect2D> GridFrames(const core::Rect2D& sheet, int columns, int rows) {
  std::vector<core::Rect2D> cells;
  // Widened before multiplying, since the product of two large ints could overflow.
  if (columns < 1 || rows < 1 ||
      static_cast<std::int64_t>(columns) * static_cast<std::int64_t>(rows) > MaxGridCells ||
      !Finite(sheet)) {
    return cells;
  }
  // Whole pixels, so neighboring cells never bleed into each other.
  const double w = std::floor(sheet.W / columns);
  const double h = std::floor(sheet.H / rows);
  // A sheet narrower or lower than its grid floors to cells of size 0, such as 3 pixels over 4
  // columns.
  if (!(w > 0) || !(h > 0)) {
    return cells;
  }
  cells.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      cells.push_back({sheet.X + column * w, sheet.Y + row * h, w, h});
    }
  }
  return cells;
}

AnimatedSprite2D::AnimatedSprite2D(std::shared_ptr<rendering::Texture2D> tex)
    : Sprite2D(std::move(tex)) {}

core::Error AnimatedSprite2D::Update() { return detail::TreePasses::UpdateAnimated(*this); }

// Everything is checked before the list is touched, so a refused clip leaves an existing one of
// that name as it was. The other methods rely on these checks: at least one frame, and durations
// above 0.
core::Error AnimatedSprite2D::AddClip(std::string name, AnimationClip clip) {
  if (clip.Frames.empty()) {
    return core::Error("Clip '" + name + "' has no frames");
  }
  if (clip.Frames.size() > UINT32_MAX) {
    return core::Error("Clip '" + name + "' has too many frames");
  }
  for (const core::Rect2D& f : clip.Frames) {
    if (!Finite(f) || !(f.W > 0) || !(f.H > 0)) {
      return core::Error("Clip '" + name + "' has a frame of no size: " + f.String());
    }
  }
  double total = 0;
  if (!clip.Durations.empty()) {
    if (clip.Durations.size() != clip.Frames.size()) {
      return core::Error("Clip '" + name + "' has " + std::to_string(clip.Durations.size()) +
                         " durations for " + std::to_string(clip.Frames.size()) + " frames");
    }
    for (const double d : clip.Durations) {
      if (!PositiveFinite(d)) {
        return core::Error("Clip '" + name + "' has a frame duration that is not above 0");
      }
      total += d;
    }
  } else {
    if (!PositiveFinite(clip.Fps)) {
      return core::Error("Clip '" + name + "' has a frame rate that is not above 0");
    }
    total = static_cast<double>(clip.Frames.size()) / clip.Fps;
  }
  // Durations that are each finite can still add up to infinity, and advanceFar needs a finite
  // total for its remainder.
  if (!std::isfinite(total)) {
    return core::Error("Clip '" + name + "' lasts too long");
  }

  const auto same = [&name](const Clip& c) { return c.name == name; };
  const auto found = std::find_if(clips.begin(), clips.end(), same);
  if (found != clips.end()) {
    found->data = std::move(clip);
    found->total = total;
    if (static_cast<std::size_t>(found - clips.begin()) == current) {
      finished = false;
      show(0);  // the frames it stood on may be gone
    }
    return core::NoError();
  }
  clips.push_back(Clip{std::move(name), std::move(clip), total});
  bind();  // the clips may have moved
  return core::NoError();
}

bool AnimatedSprite2D::HasClip(std::string_view name) const noexcept {
  return std::any_of(clips.begin(), clips.end(), [name](const Clip& c) { return c.name == name; });
}

core::Error AnimatedSprite2D::Play(std::string_view name) {
  const auto found =
      std::find_if(clips.begin(), clips.end(), [name](const Clip& c) { return c.name == name; });
  if (found == clips.end()) {
    return core::Error("No clip named '" + std::string(name) + "'");
  }
  const auto index = static_cast<std::size_t>(found - clips.begin());
  // A finished clip doesn't count as already playing, so playing it again starts from frame 0.
  if (index == current && !finished) {
    playing = true;  // already on it, or paused: go on from where it stands
    retime();
    return core::NoError();
  }
  current = index;
  clipName = found->name;
  finished = false;
  playing = true;
  show(0);
  return core::NoError();
}

// Rewinds to the first frame, unlike Pause, which keeps the frame and the time spent in it.
void AnimatedSprite2D::Stop() noexcept {
  playing = false;
  finished = false;
  if (current != kNoClip) {
    show(0);
  } else {
    retime();
  }
}

void AnimatedSprite2D::Pause() noexcept {
  playing = false;
  retime();
}

// An index past the end shows the last frame: 9 in a clip of 4 frames gives 3. Whether the clip is
// playing doesn't change.
void AnimatedSprite2D::SetFrame(std::size_t index) noexcept {
  if (current == kNoClip) {
    return;
  }
  const std::size_t last = clips[current].data.Frames.size() - 1;
  finished = false;
  show(std::min(index, last));
}

void AnimatedSprite2D::SetSpeedScale(double scale) noexcept {
  speedScale = scale;
  retime();
}

double AnimatedSprite2D::durationOf(std::size_t index) const noexcept {
  const AnimationClip& clip = clips[current].data;
  return clip.Durations.empty() ? 1 / clip.Fps : clip.Durations[index];
}

// Must run after any change to playing, the speed scale or the frame. A scale that is zero,
// negative or not finite holds the frame, just as a pause does.
void AnimatedSprite2D::retime() noexcept {
  if (playing && current != kNoClip && PositiveFinite(speedScale)) {
    rate = speedScale;
    frameDuration = durationOf(frame);
  } else {
    rate = 0;
    frameDuration = kNever;
  }
}

void AnimatedSprite2D::bind() noexcept {
  if (current == kNoClip) {
    return;
  }
  const AnimationClip& clip = clips[current].data;
  frames = clip.Frames.data();
  durations = clip.Durations.empty() ? nullptr : clip.Durations.data();
  uniform = 1 / clip.Fps;
  count = static_cast<std::uint32_t>(clip.Frames.size());
  loop = clip.Loop;
}

// Needs a current clip and an index within it. retime comes last because it reads the duration of
// the new frame.
void AnimatedSprite2D::show(std::size_t index) noexcept {
  bind();
  frame = index;
  elapsed = 0;
  Region = clips[current].data.Frames[index];
  retime();
}

// elapsed counts from the start of the current frame, and whole loops lead back to that frame, so
// they can be dropped. With looping durations 1, 2 and 3, frame 0 and elapsed 7.5, the remainder
// by 6 is 1.5, which ends at frame 1 with 0.5 spent.
core::Error AnimatedSprite2D::advanceFar() {
  const Clip& clip = clips[current];
  const std::size_t n = clip.data.Frames.size();
  if (clip.data.Loop && elapsed >= clip.total) {
    // Whole loops skipped at once; a time beyond a double's range has no
    // place in the loop left, so it starts it again.
    elapsed = std::isfinite(elapsed) ? std::fmod(elapsed, clip.total) : 0;
  }
  std::size_t at = frame;
  double into = elapsed;
  // At most one trip round the clip, after the whole loops went.
  while (into >= durationOf(at)) {
    if (at + 1 < n) {
      into -= durationOf(at);
      ++at;
    } else if (clip.data.Loop) {
      into -= durationOf(at);
      at = 0;
    } else {
      // The time left over stays in `into`, which is how the test below knows the last frame has
      // run out.
      break;
    }
  }
  show(at);
  elapsed = into;  // show started the frame afresh
  if (clip.data.Loop || at + 1 < n || into < durationOf(at)) {
    return core::NoError();
  }

  // A once-clip that has shown its last frame to the end.
  playing = false;
  // The finished state is settled before the callback runs, so a Play made inside it isn't
  // overwritten afterwards.
  finished = true;
  elapsed = durationOf(at);
  retime();
  if (!onFinished) {
    return core::NoError();
  }
  // Copies: the callback may replace itself, or play a clip of another name.
  // The node itself is held by the pass that runs this.
  const FinishedCallback callback = onFinished;
  const std::string name = clipName;
  return callback(name);
}

std::shared_ptr<AnimatedSprite2D> NewAnimatedSprite2D(
    std::shared_ptr<rendering::Texture2D> texture) {
  return detail::MakeNode<AnimatedSprite2D>(std::move(texture));
}

}  // namespace sapling::node
