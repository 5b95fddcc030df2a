/*
 * Builds the in-game display as nodes under one screen layer, created in the constructor and
 * afterwards only changed in text, look and place. Layout has to run before the menu is shown or
 * hit-tested, since ShowMenu and MenuRowAt work from the menu corner it stores. Show copies the
 * world's figures into the nodes and, when the banner's words change, calls Layout again with the
 * window size kept from the last call.
 */
#include "hud.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace arena {

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
using sapling::rendering::Color;

// A line of HUD text: a Label in a crisp pixel font, its text set in place
// (a Label lays out again only when its text changes, and allocates nothing
// once it has held its longest string).
std::shared_ptr<node::Label> NewHudLabel(node::Node& parent, double size) {
  auto label = node::NewLabel();
  label->Size = size;
  label->PixelFont = true;  // no anti-aliasing: the HUD's colors stay exact
  parent.AddChild(label);
  return label;
}

std::shared_ptr<node::Shape2D> AddCover(node::Node& parent, std::uint8_t alpha, int z) {
  auto cover = node::NewRectShape2D({1280, 720}, {0, 0, 0, alpha});
  if (z != 0) {
    cover->ZIndex = z;
  }
  parent.AddChild(cover);
  return cover;
}

Sprite AddCrosshair(node::Node& parent, const Sheet& sheet) {
  Sprite crosshair = NewCellSprite(sheet, sheet::kCrosshair, 2);
  parent.AddChild(crosshair);
  return crosshair;
}

// A label's text replaced only when it differs, so it lays out only then.
void SetText(node::Label& label, const std::string& text) {
  if (label.Text != text) {
    label.Text = text;
  }
}

}  // namespace

// Digits come out lowest first, so they are gathered in a buffer and appended backwards after the
// padding: 1250 with digits 6 fills the buffer with 0521, adds two zeros and ends as 001250. A
// value longer than digits is written whole, and a negative one as 0.
void FormatNumber(std::string& out, std::string_view prefix, int value, int digits) {
  out.assign(prefix);
  std::array<char, 12> buffer{};
  int length = 0;
  // The length test makes the loop run once for 0, so it still gets a digit.
  for (unsigned v = static_cast<unsigned>(std::max(value, 0)); v > 0 || length == 0; v /= 10) {
    buffer[static_cast<std::size_t>(length++)] = static_cast<char>('0' + v % 10);
  }
  for (int i = length; i < digits; ++i) {
    out.push_back('0');
  }
  while (length > 0) {
    out.push_back(buffer[static_cast<std::size_t>(--length)]);
  }
}

Bar::Bar(node::Node& parent, Color fill, double barWidth, double barHeight)
    : width(barWidth), height(barHeight) {
  back = node::NewRectShape2D({width, height}, {0, 0, 0, 150});
  front = node::NewRectShape2D({width, height}, fill);
  front->ZIndex = 1;
  parent.AddChild(back);
  parent.AddChild(front);
  Set(1);
}

void Bar::Set(double fraction) {
  // Clamping keeps the fill within its back; 0.25 of a 180 pixel bar is 45.
  const double shown = std::clamp(fraction, 0.0, 1.0) * width;
  front->Size = {shown, height};
  front->SetVisible(shown > 0);  // a rectangle of width 0 draws nothing anyway
}

void Bar::Place(double x, double y) {
  back->Position = {x, y};
  front->Position = {x, y};
}

// Members are built in their declared order, so layer must stay declared before the members whose
// initializers add nodes to it.
Hud::Hud(const Sheet& sheet, std::size_t rows)
    : layer(node::NewScreenLayer()),
      score(NewHudLabel(*layer, 32)),
      best(NewHudLabel(*layer, 24)),
      reload(*layer, {90, 220, 255, 255}, 180, 14),
      wave(*layer, {255, 150, 60, 255}, 180, 14),
      dim(AddCover(*layer, 150, 0)),
      banner(NewHudLabel(*layer, 80)),
      hint(NewHudLabel(*layer, 32)),
      crosshair(AddCrosshair(*layer, sheet)) {
  addMenu(rows);
  scoreText.reserve(32);
  bestText.reserve(32);
  rowText.reserve(64);
  boundText.reserve(64);
}

void Hud::addMenu(std::size_t rows) {
  // Depths keep the menu over the HUD and in order within itself: cover 3, row bar 4, texts 5.
  menuDim = AddCover(*layer, 200, 3);
  menuBar = node::NewRectShape2D({kMenuWidth, kMenuRow}, {60, 70, 130, 255});
  menuBar->ZIndex = 4;
  layer->AddChild(menuBar);
  menuTitle = NewHudLabel(*layer, 40);
  menuTitle->Text = "CONTROLS";
  menuHelp = NewHudLabel(*layer, 20);
  menuHelp->Text = "Up/Down and Enter, or a click: rebind   Esc: back";
  for (std::size_t i = 0; i < rows; ++i) {
    // Both columns grow together; later loops index menuBound by the size of menuRows.
    for (auto* column : {&menuRows, &menuBound}) {
      column->push_back(NewHudLabel(*layer, 26));
      column->back()->Text.reserve(64);
      column->back()->ZIndex = 5;
    }
  }
  menuTitle->ZIndex = menuHelp->ZIndex = 5;
  showMenuNodes(false);
}

void Hud::showMenuNodes(bool on) {
  menuDim->SetVisible(on);
  menuBar->SetVisible(on);
  menuTitle->SetVisible(on);
  menuHelp->SetVisible(on);
  for (std::size_t i = 0; i < menuRows.size(); ++i) {
    menuRows[i]->SetVisible(on);
    menuBound[i]->SetVisible(on);
  }
}

void Hud::Layout(std::int32_t width, std::int32_t height) {
  outW = width;
  outH = height;
  const double w = width;
  const double h = height;
  score->Position = {16, 12};
  best->Position = {16, 52};
  // The bars are 180 wide, so starting 196 from the right edge leaves a 16 pixel margin, like the
  // score's on the left.
  reload.Place(w - 196, 16);
  wave.Place(w - 196, 38);
  dim->Size = {w, h};
  // Centered texts: their box is measured from the text they hold now.
  banner->Position = {(w - banner->Measure().X) / 2, h / 2 - 100};
  hint->Position = {(w - hint->Measure().X) / 2, h / 2 + 20};
  layoutMenu(w, h);
}

void Hud::layoutMenu(double w, double h) {
  const auto rows = static_cast<double>(menuRows.size());
  menuDim->Size = {w, h};
  // The lower limits matter in small windows: a top of 80 leaves the title, 64 higher, at y 16. A
  // 1280 by 720 window with seven rows gives left 360 and top 220.
  menuLeft = std::max(16.0, (w - kMenuWidth) / 2);
  menuTop = std::max(80.0, h / 2 - kMenuRow * rows / 2);
  menuTitle->Position = {menuLeft, menuTop - 64};
  for (std::size_t i = 0; i < menuRows.size(); ++i) {
    const double y = menuTop + kMenuRow * static_cast<double>(i) + 4;
    menuRows[i]->Position = {menuLeft + 12, y};
    menuBound[i]->Position = {menuLeft + 220, y};
  }
  menuHelp->Position = {menuLeft, menuTop + kMenuRow * rows + 16};
}

void Hud::ShowMenu(const RebindMenu& menu) {
  showMenuNodes(menu.IsOpen());
  if (!menu.IsOpen()) {
    return;
  }
  for (std::size_t i = 0; i < menuRows.size(); ++i) {
    menu.Line(i, rowText, boundText);
    SetText(*menuRows[i], rowText);
    SetText(*menuBound[i], boundText);
  }
  menuBar->Position = {menuLeft, menuTop + kMenuRow * static_cast<double>(menu.GetSelected())};
}

int Hud::MenuRowAt(core::Vector2 at) const {
  // Points above the rows must be turned away before the cast, as a small negative quotient would
  // cut to row 0.
  if (at.X < menuLeft || at.X >= menuLeft + kMenuWidth || at.Y < menuTop) {
    return -1;
  }
  // With menuTop 220, a click at y 305 is 85 down, and 85 / 40 cuts to row 2.
  const auto row = static_cast<std::size_t>((at.Y - menuTop) / kMenuRow);
  return row < menuRows.size() ? static_cast<int>(row) : -1;
}

void Hud::Show(const World& world, const HudState& state) {
  const bool over = world.GetState() == State::GameOver;
  showTexts(world);
  reload.Set(world.GetReload());
  wave.Set(world.GetSpawnProgress());
  showBanner(over, state.Paused, world.GetSinceEnd());
  crosshair->SetVisible(state.Pointer);
  crosshair->Position = state.Mouse;
}

void Hud::showTexts(const World& world) {
  FormatNumber(scoreText, "SCORE ", world.GetScore(), 6);
  SetText(*score, scoreText);
  FormatNumber(bestText, "BEST ", world.GetBest(), 4);
  SetText(*best, bestText);
}

// The banner over a dimmed world while the game is over or paused.
void Hud::showBanner(bool over, bool paused, double sinceEnd) {
  dim->SetVisible(over || paused);
  banner->SetVisible(over || paused);
  hint->SetVisible(over || paused);
  const char* const title = over ? "GAME OVER" : "PAUSED";
  const char* const advice = over ? "FIRE TO RESTART" : "ESC TO RESUME";
  // The title is PAUSED during play too, only hidden, so pausing changes no text; the words switch
  // when a game ends or restarts.
  if (banner->Text != title || hint->Text != advice) {
    banner->Text = title;
    hint->Text = advice;
    Layout(outW, outH);  // centered again round the new texts
  }
  banner->Tint = over ? Color{255, 80, 80, 255} : Color{};
  // The game-over hint pulses between 0.1 and 1 opacity, one cycle for about 1.05 of sinceEnd; the
  // paused hint stays solid.
  hint->Tint = Color{255, 255, 255, Alpha(over ? 0.55 + 0.45 * std::sin(sinceEnd * 6) : 1)};
}

}  // namespace arena
