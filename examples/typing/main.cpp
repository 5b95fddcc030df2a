// Typing: a one-line text field. Type (any script your keyboard or input
// method gives), Backspace erases the last character, Enter takes the line
// and empties the field; the cursor blinks after the text, and what an input
// method is composing shows in grey at the cursor before it is committed.
// It shows text entry through the event-counting input handler, drawn with
// labels on a screen layer.
//
// Each line taken is logged as `Typing: entered "..."`, and when its window
// is closed it logs how many lines it took and what the field held.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <sapling/sapling.hpp>

namespace {

namespace core = sapling::core;
namespace input = sapling::input;
namespace node = sapling::node;
namespace sdl = sapling::sdl;
namespace text = sapling::text;

constexpr int kWidth = 640;
constexpr int kHeight = 240;
constexpr double kSize = 32;  // the field's text, in pixels
constexpr core::Vector2 kField{24, 96};
constexpr std::size_t kMaxCodePoints = 200;  // a field, not an editor
constexpr double kBlink = 0.5;               // seconds on, then off

struct Field {
  std::string text;  // what has been typed, valid UTF-8
  std::size_t lines = 0;
  double blinkClock = 0;
};

// The labels the field's update writes; the screen layer holds them.
struct FieldLabels {
  node::Label* typed = nullptr;
  node::Label* composing = nullptr;  // the input method's text at the cursor
  node::Label* cursor = nullptr;
  node::Label* entered = nullptr;
};

// The prompt, the field's text, the composition, the cursor and the last
// line taken, in that order on `hud`.
FieldLabels AddLabels(node::ScreenLayer& hud) {
  auto prompt = node::NewLabel("Type, then Enter:");
  prompt->Position = {kField.X, 40};
  prompt->Size = 20;
  prompt->Tint = {160, 160, 160, 255};
  auto typed = node::NewLabel();
  typed->Position = kField;
  typed->Size = kSize;
  auto composing = node::NewLabel();
  composing->Size = kSize;
  composing->Tint = {140, 140, 140, 255};
  auto cursor = node::NewLabel("|");
  cursor->Size = kSize;
  auto entered = node::NewLabel();
  entered->Position = {kField.X, 170};
  entered->Size = 20;
  entered->Tint = {120, 200, 120, 255};

  const FieldLabels labels{typed.get(), composing.get(), cursor.get(), entered.get()};
  hud.AddChild(prompt);
  hud.AddChild(typed);
  hud.AddChild(composing);
  hud.AddChild(cursor);
  hud.AddChild(entered);
  return labels;
}

// Whole code points only, up to the field's length.
void AppendWhole(std::string& field, std::string_view fresh) {
  for (std::size_t i = 0; i < fresh.size();) {
    const std::size_t next = input::CodePointOffset(fresh.substr(i), 1) + i;
    if (input::CountCodePoints(field) >= kMaxCodePoints) {
      break;
    }
    field.append(fresh.substr(i, next - i));
    i = next;
  }
}

// This frame's typing, Backspace and Enter; true when the field changed.
bool TakeKeys(sdl::SdlEventInputHandler& keys, Field& field, node::Label& entered) {
  bool changed = false;
  const std::string_view fresh = keys.GetTextInput();
  if (!fresh.empty()) {
    AppendWhole(field.text, fresh);
    changed = true;
  }
  if (keys.IsKeyJustPressed(sdl::SCANCODE_BACKSPACE)) {
    changed = input::EraseLastCodePoint(field.text) || changed;
  }
  if (keys.IsKeyJustPressed(sdl::SCANCODE_RETURN) ||
      keys.IsKeyJustPressed(sdl::SCANCODE_KP_ENTER)) {
    core::Log("Typing: entered \"" + field.text + "\"");
    ++field.lines;
    entered.Text = "Entered: " + field.text;
    field.text.clear();
    changed = true;
  }
  return changed;
}

// The composition sits at the end of the text; the cursor inside it where
// the input method puts it.
void PlaceText(const std::string& typed, const input::TextComposition& composition,
               text::Font* font, const FieldLabels& labels) {
  labels.typed->Text = typed;
  const text::TextOptions options{.Size = kSize};
  const double typedWidth = font ? font->Measure(typed, options).X : 0;
  labels.composing->Text = composition.Text;
  labels.composing->Position = {kField.X + typedWidth, kField.Y};
  const std::string_view beforeCursor =
      composition.Text.substr(0, input::CodePointOffset(composition.Text, composition.Cursor));
  const double cursorX = typedWidth + (font ? font->Measure(beforeCursor, options).X : 0);
  labels.cursor->Position = {kField.X + cursorX - kSize * 0.12, kField.Y - 2};
}

}  // namespace

int main() {
  const auto renderer = sdl::NewSdlRenderer2D({"Typing", kWidth, kHeight, false});
  if (!renderer) {
    return 1;  // the reason has been logged
  }
  const auto keys = sdl::NewSdlEventInputHandler(renderer);
  const auto root = node::NewNode();
  sapling::GameLoop loop(*root, *renderer, *keys, {.TargetFps = 60});
  const sapling::FrameTime& time = loop.Time();
  const std::shared_ptr<text::Font> font = text::DefaultFont();

  auto hud = node::NewScreenLayer();
  const FieldLabels labels = AddLabels(*hud);
  auto field = std::make_shared<Field>();

  // Tells the input method where the field is, then turns text entry on.
  keys->SetTextInputRect({kField.X, kField.Y, kWidth - 2 * kField.X, kSize * 1.25});
  keys->StartTextInput();

  hud->OnUpdate([keys, field, font, labels, &time]() -> core::Error {
    if (TakeKeys(*keys, *field, *labels.entered)) {
      field->blinkClock = 0;  // the cursor shows while typing
    }
    PlaceText(field->text, keys->GetTextComposition(), font.get(), labels);
    field->blinkClock += time.Delta;
    const bool on = static_cast<long long>(field->blinkClock / kBlink) % 2 == 0;
    labels.cursor->SetVisible(on && keys->IsTextInputActive());
    return core::NoError();
  });
  root->AddChild(hud);

  const sapling::FrameResult end = loop.Run();  // until the window is closed
  if (!end.IsQuit()) {
    core::Log("Typing: " + end.Message());
    return 1;
  }
  core::Log("Typing: " + std::to_string(field->lines) + " lines entered; field \"" + field->text +
            "\"");
  return 0;
}
