#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture2d.hpp"

namespace sapling::node {

// One named animation: the regions of the sprite's texture shown in turn.
struct AnimationClip {
  std::vector<core::Rect2D> Frames{};  // in texture pixels, each of positive size
  // Seconds each frame shows, one per frame; empty means 1 / Fps for every frame.
  std::vector<double> Durations{};
  double Fps = 10;
  bool Loop = true;  // false: play once and stop on the last frame
};

// The cells of a sheet cut into `columns` x `rows` equal cells, row by row
// from the top left: cell i is column i % columns of row i / columns. `sheet`
// is the part of the texture that holds the grid (its whole rectangle,
// usually). Empty when the grid is not at least 1 x 1, has more than
// MaxGridCells cells (65,536, 2 MiB of rectangles: a 16384 x 16384 sheet of
// 64-pixel cells is 65,536) or a cell would be empty; an odd pixel left over
// at the right or bottom is not used.
inline constexpr std::int64_t MaxGridCells = 65536;
[[nodiscard]] std::vector<core::Rect2D> GridFrames(const core::Rect2D& sheet, int columns,
                                                   int rows);

// A Sprite2D that plays named clips by setting its Region.
//
//   auto hero = NewAnimatedSprite2D(texture);
//   auto cells = GridFrames(texture->GetRect(), 8, 4);
//   (void)hero->AddClip("run", {.Frames = {cells.begin(), cells.begin() + 8}, .Fps = 12});
//   (void)hero->AddClip("die", {.Frames = {cells.begin() + 24, cells.end()}, .Loop = false});
//   hero->OnFinished([&](const std::string& clip) { ...; return core::NoError(); });
//   (void)hero->Play("run");
//
// Time: in each update pass it advances by core::FrameDelta() times its
// speed scale: GameLoop's FrameTime::Delta while a GameLoop runs the frame,
// otherwise a fixed 1/60 s per pass (so the plain frame loop, which has no
// clock, plays at 60 of its passes a second). It advances only while the
// node processes, after its children and before its own update callbacks,
// so a paused sprite's animation is frozen and resumes where it stood, and
// its callbacks see this pass's frame.
//
// Drawing is exactly a Sprite2D's with the current frame as its Region, in
// tree order or sorted by ZIndex, in the world or under a ScreenLayer. A
// Region set by hand stays until the next frame change (or Play, Stop,
// SetFrame) replaces it.
//
// A frame that lasts shorter than a pass is skipped over, as on a slow
// machine: a looping clip keeps its place in time, a once-clip ends on time.
// A pass that stays on its frame does one multiply-add and one comparison
// and allocates nothing.
class AnimatedSprite2D : public Sprite2D {
 public:
  // Called once when a clip that does not loop has shown its last frame for
  // its whole duration; IsPlaying is false by then, and the callback may
  // Play another clip, Stop, replace itself, or free the node and drop it.
  // Its error ends the update pass as an update callback's would (the
  // sprite's own update callbacks do not run in that pass).
  using FinishedCallback = std::function<core::Error(const std::string& clip)>;

  explicit AnimatedSprite2D(std::shared_ptr<rendering::Texture2D> texture);

  // The update pass over this sprite's subtree: the children, then the
  // animation (while the node processes), then its update callbacks.
  [[nodiscard]] core::Error Update() override;

  // Adds (or replaces) a clip. Refused with an error, nothing changed, when it
  // has no frames, a frame of zero, negative or non-finite size or position,
  // a Durations list whose length is not the number of frames or that holds a
  // duration that is not a finite number above 0, or (without Durations) an
  // Fps that is not. Replacing the clip being played starts it again.
  [[nodiscard]] core::Error AddClip(std::string name, AnimationClip clip);
  [[nodiscard]] bool HasClip(std::string_view name) const noexcept;

  // Plays `name` from its first frame, or goes on where it is when that clip
  // is already playing or paused. A once-clip that has ended starts again.
  // An unknown name is an error and changes nothing.
  [[nodiscard]] core::Error Play(std::string_view name);
  // Stops and goes back to the current clip's first frame, which stays shown.
  void Stop() noexcept;
  // Keeps the current frame and stops advancing; Play(the same clip) resumes.
  void Pause() noexcept;

  [[nodiscard]] bool IsPlaying() const noexcept { return playing; }
  // The clip shown: the last one Play named, or empty before any.
  [[nodiscard]] const std::string& GetClip() const noexcept { return clipName; }
  // The frame shown, from 0.
  [[nodiscard]] std::size_t GetFrame() const noexcept { return frame; }
  // Shows frame `index` of the current clip from its start (clamped to the
  // last frame); playing or not stays as it is.
  void SetFrame(std::size_t index) noexcept;

  void OnFinished(FinishedCallback callback) { onFinished = std::move(callback); }

  // How fast time runs for this sprite: 2 plays twice as fast. A value that
  // is not above 0 (or not finite) holds the animation where it is.
  void SetSpeedScale(double scale) noexcept;
  [[nodiscard]] double GetSpeedScale() const noexcept { return speedScale; }

 private:
  friend class detail::TreePasses;  // its update walks run the animation without a call

  static constexpr double kNever = std::numeric_limits<double>::infinity();

  // The pass's step, inline for the walk. Stopped, paused or held, rate is
  // 0 and frameDuration infinite, so no test of a flag is needed.
  [[nodiscard]] core::Error animate(double delta) {
    elapsed += delta * rate;
    if (elapsed < frameDuration) {
      return core::NoError();
    }
    return advance();
  }

  // Where those fields are, for the walk to ask for ahead of time.
  [[nodiscard]] const void* animationLine() const noexcept { return &elapsed; }

  // What every pass reads, and what a step to the next frame needs, on a
  // line of their own: a frame change touches the clip's frame and Region.
  alignas(64) double elapsed = 0;  // seconds into the current frame
  double frameDuration = kNever;   // the current frame's while it advances
  double rate = 0;                 // speedScale while it advances, else 0
  // The current clip's, set by bind() whenever the clips or the clip change.
  const core::Rect2D* frames = nullptr;
  const double* durations = nullptr;  // null: every frame lasts `uniform`
  double uniform = 0;
  std::size_t frame = 0;
  std::uint32_t count = 0;
  bool loop = false;

  struct Clip {
    std::string name;
    AnimationClip data;
    double total = 0;  // the whole clip's duration, for skipping whole loops
  };
  static constexpr std::size_t kNoClip = static_cast<std::size_t>(-1);

  // The frame's time is up: on to the next frame, inline for the walk when
  // that is all; anything more (a skip, the end of a clip) out of line.
  [[nodiscard]] core::Error advance() {
    const double left = elapsed - frameDuration;
    std::size_t next = frame + 1;
    if (next == count) {
      if (!loop) {
        return advanceFar();
      }
      next = 0;
    }
    const double duration = durations != nullptr ? durations[next] : uniform;
    if (!(left < duration)) {
      return advanceFar();
    }
    frame = next;
    elapsed = left;
    frameDuration = duration;
    Region = frames[next];
    return core::NoError();
  }
  [[nodiscard]] core::Error advanceFar();
  // Points the hot fields at the current clip's storage.
  void bind() noexcept;
  [[nodiscard]] double durationOf(std::size_t index) const noexcept;
  void show(std::size_t index) noexcept;
  // Sets rate and frameDuration from playing, speedScale and the frame.
  void retime() noexcept;

  std::vector<Clip> clips;  // few: found by a short scan when Play names one
  std::size_t current = kNoClip;
  std::string clipName;
  double speedScale = 1;
  bool playing = false;
  bool finished = false;  // a once-clip that has ended: Play starts it again
  FinishedCallback onFinished;
};

// A new, detached animated sprite at (0, 0) with no clip; until one plays it
// draws as a Sprite2D would. A null texture is accepted.
[[nodiscard]] std::shared_ptr<AnimatedSprite2D> NewAnimatedSprite2D(
    std::shared_ptr<rendering::Texture2D> texture);

}  // namespace sapling::node
