// Text entry through the event tracker against real SDL: typing goes through
// the X server (xdotool) into our focused window and SDL turns it into text
// events while the renderer pumps, as in the game. Events no X server makes
// (compositions, broken text, other windows) are pushed into SDL's queue.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "sapling/core/error.hpp"
#include "sapling/input/utf8.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "support/patience.hpp"

// Last: it brings in Xlib, whose macros would clash with names above.
#include <SDL2/SDL_syswm.h>

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;

const std::string kFffd(sapling::input::kReplacementCharacter);

class SdlTextInputTest : public testing::Test {
 protected:
  void SetUp() override {
    renderer = sdl::NewSdlRenderer2D(
        {"sapling text input test " + std::to_string(::getpid()), 160, 120, false});
    ASSERT_NE(renderer, nullptr);
    input = sdl::NewSdlEventInputHandler(renderer);
    windowId = XWindowOf(renderer->GetWindow());
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Xdotool("windowfocus --sync " + windowId));
    ASSERT_TRUE(PumpUntil([this] { return SDL_GetKeyboardFocus() == renderer->GetWindow(); }))
        << "the window never got the keyboard focus";
    ASSERT_TRUE(Ok(input->Update()));
  }

  void TearDown() override {
    if (input) {
      input->StopTextInput();
    }
  }

  static testing::AssertionResult Ok(const core::Error& err) {
    if (err) {
      return testing::AssertionFailure() << "error: " << err.Message();
    }
    return testing::AssertionSuccess();
  }

  static std::string XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
    return std::to_string(info.info.x11.window);
  }

  // Bounded, so a display that never answers fails the test instead of hanging it.
  static bool Xdotool(const std::string& args) {
    return std::system(sapling_test::Bounded("xdotool " + args).c_str()) == 0;
  }

  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    while (true) {
      if (const core::Error err = renderer->Update()) {
        ADD_FAILURE() << "pump: " << err.Message();
        return false;
      }
      if (done()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Pumps until the queue has been quiet for a while: everything the X
  // server was sent has arrived.
  void Settle() {
    const auto quietFor = std::chrono::milliseconds(150);
    auto last = std::chrono::steady_clock::now();
    std::size_t seen = input->GetTextInput().size();
    const auto deadline = last + sapling_test::Patience();
    while (std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(Ok(renderer->Update()));
      if (input->GetTextInput().size() != seen) {
        seen = input->GetTextInput().size();
        last = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last > quietFor) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Uint32 Window() const { return SDL_GetWindowID(renderer->GetWindow()); }

  // A text event as SDL lays it out; `bytes` fill the buffer from the start
  // and need not end in a NUL.
  void PushText(const std::string& bytes, Uint32 window) {
    // The rest of the event is not text: an unbounded read would show it.
    SDL_Event event;
    std::memset(&event, 'z', sizeof(event));
    event.text.type = SDL_TEXTINPUT;
    event.text.timestamp = 0;
    event.text.windowID = window;
    std::memset(event.text.text, 0, sizeof(event.text.text));
    std::memcpy(event.text.text, bytes.data(), std::min(bytes.size(), sizeof(event.text.text)));
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  void PushEditing(const std::string& text, Sint32 start, Sint32 length) {
    SDL_Event event{};
    event.edit.type = SDL_TEXTEDITING;
    event.edit.windowID = Window();
    std::memcpy(event.edit.text, text.data(), std::min(text.size(), sizeof(event.edit.text)));
    event.edit.start = start;
    event.edit.length = length;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlEventInputHandler> input;
  std::string windowId;  // the X window, for xdotool
};

TEST_F(SdlTextInputTest, OffUntilStartedAndKeysStillKeys) {
  // SDL turns text input on by itself; the tracker's maker turned it off.
  EXPECT_FALSE(input->IsTextInputActive());
  ASSERT_TRUE(Xdotool("type --window " + windowId + " --delay 5 ab"));
  ASSERT_TRUE(PumpUntil([this] { return input->IsKeyJustReleased(sdl::SCANCODE_B); }))
      << "the keys never arrived";
  Settle();
  EXPECT_EQ(input->GetTextInput(), "") << "typed while off";

  input->StartTextInput();
  EXPECT_TRUE(input->IsTextInputActive());
  ASSERT_TRUE(Ok(input->Update()));
  ASSERT_TRUE(Xdotool("type --window " + windowId + " --delay 5 cd"));
  ASSERT_TRUE(PumpUntil([this] { return input->GetTextInput() == "cd"; }))
      << "got \"" << input->GetTextInput() << "\"";
  EXPECT_TRUE(input->IsKeyJustPressed(sdl::SCANCODE_C)) << "the key behind the text";

  input->StopTextInput();
  EXPECT_FALSE(input->IsTextInputActive());
  ASSERT_TRUE(Ok(input->Update()));
  ASSERT_TRUE(Xdotool("type --window " + windowId + " --delay 5 e"));
  ASSERT_TRUE(PumpUntil([this] { return input->IsKeyJustReleased(sdl::SCANCODE_E); }));
  EXPECT_EQ(input->GetTextInput(), "");
}

// Several keys between two Updates all count, in order; the frame after
// reads nothing; Backspace and Enter are keys, never text.
TEST_F(SdlTextInputTest, TextAccumulatesUntilUpdateAndEditingKeysStayKeys) {
  input->StartTextInput();
  ASSERT_TRUE(Xdotool("type --window " + windowId + " --delay 5 'Hi there'"));
  ASSERT_TRUE(Xdotool("key --window " + windowId + " BackSpace Return"));
  ASSERT_TRUE(PumpUntil([this] { return input->IsKeyJustReleased(sdl::SCANCODE_RETURN); }))
      << "Enter never arrived";
  Settle();
  EXPECT_EQ(input->GetTextInput(), "Hi there");
  EXPECT_TRUE(input->IsKeyJustPressed(sdl::SCANCODE_BACKSPACE));
  EXPECT_TRUE(input->IsKeyJustPressed(sdl::SCANCODE_RETURN));

  ASSERT_TRUE(Ok(input->Update()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextInput(), "") << "a frame with no typing";
  EXPECT_FALSE(input->IsKeyJustPressed(sdl::SCANCODE_RETURN));
}

// Characters of the keyboard's layout beyond ASCII arrive as their UTF-8,
// dead-key-free: a German layout has ö on a key of its own and € on AltGr+E.
// (xdotool types a character missing from the layout by remapping a spare
// key for a moment; SDL, like any X client, may look the key up after the
// mapping is back, so that says nothing about us.) The display's keymap is
// saved before and put back after, whatever the test's outcome.
class SdlTextInputLayoutTest : public SdlTextInputTest {
 protected:
  void SetUp() override {
    saved = testing::TempDir() + "sapling_keymap_" + std::to_string(::getpid()) + ".xkb";
    ASSERT_EQ(std::system(sapling_test::Bounded("xkbcomp -xkb \"$DISPLAY\" " + saved).c_str()), 0);
    // The layout's name too, which the keymap file does not carry.
    if (FILE* const query = ::popen(sapling_test::Bounded("setxkbmap -query").c_str(), "r")) {
      std::array<char, 256> line{};
      while (std::fgets(line.data(), line.size(), query) != nullptr) {
        const std::string text(line.data());
        if (text.rfind("layout:", 0) == 0) {
          layout = text.substr(text.find_first_not_of(' ', 7));
          layout.erase(layout.find_last_not_of(" \n") + 1);
        }
      }
      ::pclose(query);
    }
    ASSERT_FALSE(layout.empty()) << "the display's layout is unknown";
    ASSERT_EQ(std::system(sapling_test::Bounded("setxkbmap de").c_str()), 0);
    SdlTextInputTest::SetUp();
  }
  void TearDown() override {
    SdlTextInputTest::TearDown();
    EXPECT_EQ(std::system(sapling_test::Bounded("setxkbmap '" + layout + "'").c_str()), 0);
    EXPECT_EQ(std::system(
                  sapling_test::Bounded("xkbcomp " + saved + " \"$DISPLAY\" 2>/dev/null").c_str()),
              0)
        << "the display's keymap was not put back";
    std::remove(saved.c_str());
  }
  std::string saved;
  std::string layout;
};

TEST_F(SdlTextInputLayoutTest, TypesCharactersBeyondAscii) {
  input->StartTextInput();
  const std::string expected = "w\xC3\xB6rld \xE2\x82\xAC";
  ASSERT_TRUE(Xdotool("type --window " + windowId + " --delay 20 '" + expected + "'"));
  ASSERT_TRUE(PumpUntil([&] { return input->GetTextInput().size() >= expected.size(); }))
      << "got \"" << input->GetTextInput() << "\"";
  Settle();
  EXPECT_EQ(input->GetTextInput(), expected);
}

TEST_F(SdlTextInputTest, BrokenAndForeignTextIsNotPassedOn) {
  input->StartTextInput();
  PushText("w\xF6rld", Window());            // Latin-1, not UTF-8
  PushText(std::string(32, 'a'), Window());  // fills the buffer: no NUL
  PushText("\xE2\x82", Window());            // a sequence cut short
  PushText("elsewhere", Window() + 1000);    // a window that is not ours
  PushText("\b\x7F", Window());              // controls are keys
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextInput(), "w" + kFffd + "rld" + std::string(32, 'a') + kFffd);
}

TEST_F(SdlTextInputTest, TextOfOneFrameIsBounded) {
  input->StartTextInput();
  const std::string three = "\xE3\x81\x82";  // 3 bytes, so the bound cuts between code points
  std::string ten;
  for (int i = 0; i < 10; ++i) {
    ten += three;
  }
  // 200 events of 30 bytes, more than the bound; pushed in rounds so SDL's
  // queue never fills.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 50; ++i) {
      PushText(ten, Window());
    }
    ASSERT_TRUE(Ok(renderer->Update()));
  }
  const std::string_view got = input->GetTextInput();
  const std::size_t whole = sdl::SdlEventInputHandler::kMaxTextBytes / 3 * 3;
  ASSERT_EQ(got.size(), whole);
  EXPECT_EQ(got.substr(got.size() - 3), three) << "cut at a code point";

  ASSERT_TRUE(Ok(input->Update()));
  PushText("ok", Window());
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextInput(), "ok") << "the next frame has room again";
}

TEST_F(SdlTextInputTest, CompositionFollowsTheInputMethodsEditingEvents) {
  input->StartTextInput();
  const std::string kana = "\xE3\x81\x8B\xE3\x82\x93\xE3\x81\x98";  // three code points
  PushEditing(kana, 2, 1);
  ASSERT_TRUE(Ok(renderer->Update()));
  sapling::input::TextComposition c = input->GetTextComposition();
  EXPECT_EQ(c.Text, kana);
  EXPECT_EQ(c.Cursor, 2U);
  EXPECT_EQ(c.SelectionLength, 1U);
  EXPECT_EQ(input->GetTextInput(), "") << "a composition is not typed text";

  // It lasts across frames, until the next editing event.
  ASSERT_TRUE(Ok(input->Update()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextComposition().Text, kana);

  // A cursor and selection past the text, or negative, are held to it.
  PushEditing("ab", 7, 5);
  ASSERT_TRUE(Ok(renderer->Update()));
  c = input->GetTextComposition();
  EXPECT_EQ(c.Text, "ab");
  EXPECT_EQ(c.Cursor, 2U);
  EXPECT_EQ(c.SelectionLength, 0U);
  PushEditing("ab\xFF", -3, -1);
  ASSERT_TRUE(Ok(renderer->Update()));
  c = input->GetTextComposition();
  EXPECT_EQ(c.Text, "ab" + kFffd);
  EXPECT_EQ(c.Cursor, 0U);
  EXPECT_EQ(c.SelectionLength, 0U);

  // Committing: the text arrives, the composition empties.
  PushText(kana, Window());
  PushEditing("", 0, 0);
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextInput(), kana);
  EXPECT_EQ(input->GetTextComposition().Text, "");

  PushEditing("ab", 1, 0);
  ASSERT_TRUE(Ok(renderer->Update()));
  input->StopTextInput();
  EXPECT_EQ(input->GetTextComposition().Text, "") << "stopping drops the composition";
}

// Long compositions come whole in SDL's extended editing event, whose text
// SDL owns and frees at the next poll; they are kept up to the bound.
TEST_F(SdlTextInputTest, LongCompositionsComeWholeUpToTheBound) {
  input->StartTextInput();
  const auto pushExt = [this](const char* text) {
    SDL_Event event{};
    event.editExt.type = SDL_TEXTEDITING_EXT;
    event.editExt.windowID = Window();
    event.editExt.text = text == nullptr ? nullptr : SDL_strdup(text);
    event.editExt.start = 1;
    event.editExt.length = 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  };
  const std::string sixty(60, 'k');
  pushExt(sixty.c_str());
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextComposition().Text, sixty);
  EXPECT_EQ(input->GetTextComposition().Cursor, 1U);

  const std::string huge(100000, 'k');
  pushExt(huge.c_str());
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextComposition().Text.size(),
            sdl::SdlEventInputHandler::kMaxCompositionBytes);

  pushExt(nullptr);
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextComposition().Text, "");
}

// The text SDL hands over with an event is the pump's to free (SDL's
// header says so): a long composition's, and a dropped file's name. SDL
// counts its own allocations, so a leak shows without a leak checker.
TEST_F(SdlTextInputTest, ThePumpFreesTheTextEventsCarry) {
  input->StartTextInput();
  constexpr int kEvents = 200;
  // SDL keeps the queue's entries for reuse: make as many first.
  for (int i = 0; i < kEvents; ++i) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  ASSERT_TRUE(Ok(renderer->Update()));
  const int before = SDL_GetNumAllocations();
  for (int i = 0; i < kEvents; ++i) {
    SDL_Event event{};
    if (i % 2 == 0) {
      event.editExt.type = SDL_TEXTEDITING_EXT;
      event.editExt.windowID = Window();
      event.editExt.text = SDL_strdup(std::string(40, 'k').c_str());
    } else {
      event.drop.type = SDL_DROPFILE;
      event.drop.windowID = Window();
      event.drop.file = SDL_strdup("/tmp/dropped.png");
    }
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(input->GetTextComposition().Text, std::string(40, 'k'));
  EXPECT_LT(SDL_GetNumAllocations() - before, kEvents / 4) << "the events' text was not freed";
}

// The field's place for the input method's window accepts any numbers.
TEST_F(SdlTextInputTest, TextInputRectTakesAnyNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  input->SetTextInputRect({nan, -inf, inf, -5});
  input->SetTextInputRect({10.4, 20.6, 200, 30});
  input->StartTextInput();
  EXPECT_TRUE(input->IsTextInputActive());
}

}  // namespace
