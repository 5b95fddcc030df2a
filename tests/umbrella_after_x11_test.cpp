// A game that talks to the window system itself includes SDL_syswm.h, and
// with it Xlib, whose macros (None, Bool, Status, True, Always, Success, ...)
// rewrite any later token of that name. This file includes them all first,
// as such a game would: it builds only if every public name survives them.

// The test framework itself does not survive them: it goes first.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

// Last on purpose: everything above is in force here.
#include <sapling/sapling.hpp>

// The game's macros are its own: the headers step around them, not away.
#if !defined(None) || !defined(Bool) || !defined(Status) || !defined(True) || !defined(Always) || \
    !defined(Success)
#error "a Sapling header removed a macro of the window system's headers"
#endif
static_assert(None == 0L && Success == 0 && Always == 2);

namespace {

TEST(UmbrellaAfterX11Test, FrameStepIsSpelledNoStepWhereNoneIsAMacro) {
  const sapling::FrameResult result;
  EXPECT_EQ(result.Step, sapling::FrameStep::NoStep);
  EXPECT_FALSE(result.Failed());
  EXPECT_EQ(sapling::FrameStepPrefix(sapling::FrameStep::NoStep), "");
  EXPECT_EQ(sapling::FrameStepPrefix(sapling::FrameStep::Update), "Update: ");
}

}  // namespace
