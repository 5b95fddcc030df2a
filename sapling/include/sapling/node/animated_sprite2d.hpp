#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/node/sprite2d.hpp"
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
// usually). Empty when the grid is not at least 1 x 1 or a cell would be
// empty; an odd pixel left over at the right or bottom is not used.
[[nodiscard]] std::vector<core::Rect2D> GridFrames(const core::Rect2D& sheet, int columns,
                                                   int rows);

// A Sprite2D that plays named clips by setting its Region.
//
//   auto hero = NewAnimatedSprite2D(texture);
//   auto cells = GridFrames(texture->GetRect(), 8, 4);
//   hero->AddClip("run", {.Frames = {cells.begin(), cells.begin() + 8}, .Fps = 12});
//   hero->AddClip("die", {.Frames = {cells.begin() + 24, cells.end()}, .Loop = false});
//   hero->OnFinished([&](const std::string& clip) { ...; return core::NoError(); });
//   (void)hero->Play("run");
//
// Time: it advances in the update pass by core::FrameDelta() times
// SpeedScale: GameLoop's frame time while a GameLoop runs, otherwise a fixed
// 1/60 s per pass. It advances only while the node processes, before its own
// update callbacks, so a paused sprite's animation is frozen and resumes
// where it stood. Drawing is a Sprite2D's: the current frame's region.
//
// A frame that lasts shorter than a pass is skipped over, as a slow machine
// would: a looping clip keeps its place in time, a once-clip ends on time.
class AnimatedSprite2D : public Sprite2D {
 public:
  // Called once when a clip that does not loop shows its last frame for its
  // whole duration; IsPlaying is false by then, and the callback may Play
  // another clip, Stop, or free the node. Its error ends the update pass as
  // an update callback's would.
  using FinishedCallback = std::function<core::Error(const std::string& clip)>;

  explicit AnimatedSprite2D(std::shared_ptr<rendering::Texture2D> texture);

  // Adds (or replaces) a clip. Refused with an error, nothing changed, when it
  // has no frames, a frame of zero, negative or non-finite size or position,
  // a Durations list whose length is not the number of frames or that holds a
  // duration that is not a finite number above 0, or (without Durations) an
  // Fps that is not. Replacing the clip being played starts it again.
  [[nodiscard]] core::Error AddClip(std::string name, AnimationClip clip);
  [[nodiscard]] bool HasClip(std::string_view name) const noexcept;

  // Plays `name` from its first frame, or goes on where it is when that clip
  // is already playing. A once-clip that has ended starts again. An unknown
  // name is an error and changes nothing.
  [[nodiscard]] core::Error Play(std::string_view name);
  // Stops and goes back to the current clip's first frame, which stays shown.
  void Stop() noexcept;
  // Keeps the current frame and stops advancing; Play(the same clip) resumes.
  void Pause() noexcept { playing = false; }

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
  double SpeedScale = 1;

 private:
  // What every pass reads, beside SpeedScale: a pass that stays on its frame
  // touches nothing of the clip's own storage.
  double elapsed = 0;        // seconds into the current frame
  double frameDuration = 0;  // the current frame's, from its clip
  bool playing = false;

  struct Clip {
    std::string name;
    AnimationClip data;
    double total = 0;  // the whole clip's duration, for skipping whole loops
  };
  static constexpr std::size_t kNoClip = static_cast<std::size_t>(-1);

  // The frame's time is up: on to the frame the time reached.
  [[nodiscard]] core::Error advance();
  [[nodiscard]] double durationOf(std::size_t index) const noexcept;
  void show(std::size_t index) noexcept;

  std::vector<Clip> clips;  // few: found by a short scan when Play names one
  std::size_t current = kNoClip;
  std::string clipName;
  std::size_t frame = 0;
  bool finished = false;  // a once-clip that has ended: Play starts it again
  FinishedCallback onFinished;
};

// A new, detached animated sprite at (0, 0) with no clip; until one plays it
// draws as a Sprite2D would. A null texture is accepted.
[[nodiscard]] std::shared_ptr<AnimatedSprite2D> NewAnimatedSprite2D(
    std::shared_ptr<rendering::Texture2D> texture);

}  // namespace sapling::node
