#pragma once

// The HUD, in window pixels: score at the top left, bars at the top right,
// the banner in the middle, the crosshair under the pointer; and the
// rebinding screen over it. It keeps to the window's corners however the
// window is resized, and a frame allocates nothing: every text is made to
// its longest at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sapling/sapling.hpp>

#include "rebind.hpp"
#include "rules.hpp"
#include "sprites.hpp"

namespace arena {

inline constexpr double kMenuWidth = 560;  // the rebinding screen's rows, in window pixels
inline constexpr double kMenuRow = 40;

// `prefix` and `value`, zero-padded to `digits`, into `out` without
// allocating once `out` has room.
void FormatNumber(std::string& out, std::string_view prefix, int value, int digits);

// A bar of two rectangles: a dim back and a colored fill.
class Bar {
 public:
  Bar(sapling::node::Node& parent, sapling::rendering::Color fill, double width, double height);
  void Set(double fraction);
  void Place(double x, double y);

 private:
  std::shared_ptr<sapling::node::Shape2D> back;
  std::shared_ptr<sapling::node::Shape2D> front;
  double width;
  double height;
};

// What the HUD shows of a frame beside the world.
struct HudState {
  bool Paused = false;
  bool Pointer = true;  // the crosshair follows the mouse
  sapling::core::Vector2 Mouse;
};

class Hud {
 public:
  Hud(const Sheet& sheet, std::size_t rows);

  // The node to add to the tree.
  [[nodiscard]] const std::shared_ptr<sapling::node::ScreenLayer>& GetLayer() const {
    return layer;
  }

  // Everything placed for a window of this size, kept for the texts'
  // centering when they change.
  void Layout(std::int32_t width, std::int32_t height);
  // The score, the bars, the banner and the crosshair as they stand now.
  void Show(const World& world, const HudState& state);

  // The rebinding screen shown or hidden, and its rows as `menu` has them.
  void ShowMenu(const RebindMenu& menu);
  // The row of the rebinding screen under a click at `at`, or -1.
  [[nodiscard]] int MenuRowAt(sapling::core::Vector2 at) const;

 private:
  void addMenu(std::size_t rows);
  void showMenuNodes(bool on);
  void layoutMenu(double w, double h);
  void showTexts(const World& world);
  void showBanner(bool over, bool paused, double sinceEnd);

  std::shared_ptr<sapling::node::ScreenLayer> layer;
  std::shared_ptr<sapling::node::Label> score;
  std::shared_ptr<sapling::node::Label> best;
  Bar reload;
  Bar wave;
  std::shared_ptr<sapling::node::Shape2D> dim;
  std::shared_ptr<sapling::node::Label> banner;
  std::shared_ptr<sapling::node::Label> hint;
  Sprite crosshair;

  // The rebinding screen: a dim cover, a title, one row per action with its
  // binding, a bar under the chosen row, and how to use it.
  std::shared_ptr<sapling::node::Shape2D> menuDim;
  std::shared_ptr<sapling::node::Shape2D> menuBar;
  std::shared_ptr<sapling::node::Label> menuTitle;
  std::shared_ptr<sapling::node::Label> menuHelp;
  std::vector<std::shared_ptr<sapling::node::Label>> menuRows;   // the actions' names
  std::vector<std::shared_ptr<sapling::node::Label>> menuBound;  // and their bindings
  double menuLeft = 0;
  double menuTop = 0;

  std::string scoreText;
  std::string bestText;
  std::string rowText;
  std::string boundText;
  std::int32_t outW = 0;
  std::int32_t outH = 0;
};

}  // namespace arena
