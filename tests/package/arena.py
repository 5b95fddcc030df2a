#!/usr/bin/env python3
"""The arena example played in a private X server with real keys and mouse:
the player in the middle of the view (the camera follows it), facing the
pointer, the HUD in the window's corners (after a resize too), the arrow
keys and W/A/S/D walking it to the arena's wall, a held button firing
bullets with additive flashes, Escape pausing and resuming, a shot enemy
scoring, a touch ending the game
with its banner, R restarting it, and closing the window ending it with
status 0 and its summary line. On the way: F11 and Alt+Enter take it full
screen and back to its size, the HUD in the corners each time; a bad
controls file leaves the defaults with one line; the rebinding screen (F1)
moves "up" to I through real keys and a click, saves it, and I then walks.

  arena.py ARENA SHEET CLOSE_TOOL WORKDIR [SHOT.png]

With SHOT.png it also saves a picture of the game in play (for the README).
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xsession  # noqa: E402

TITLE = "Arena"
PATIENCE = xsession.PATIENCE

# The sheet's own colors (make_sheet.cpp), drawn unfiltered at twice size.
PLAYER = (60, 200, 90)
FEET = (30, 120, 60)
GUN = (200, 200, 210)
ENEMY = (220, 50, 60)
BULLET = (255, 230, 60)
WALL = (90, 80, 110)
RELOAD_BAR = (90, 220, 255)
WAVE_BAR = (255, 150, 60)
BANNER = (255, 80, 80)
TEXT = (255, 255, 255)
MENU_BAR = (60, 70, 130)  # under the rebinding screen's chosen row
SCANCODE_I, SCANCODE_W = 12, 26


def fail(message: str, game=None) -> None:
    print("FAIL: " + message, file=sys.stderr)
    if game is not None:
        print("--- arena's stderr ---\n" + game.stderr(), file=sys.stderr)
    sys.exit(1)


class Picture:
    """A shot, with the pixels of one exact color found quickly."""

    def __init__(self, shot):
        self.shot = shot

    def points(self, color, box=None):
        width = self.shot.width
        found = []
        for m in re.finditer(re.escape(bytes(color)), self.shot.rgb):
            at = m.start()
            if at % 3:
                continue
            x, y = (at // 3) % width, (at // 3) // width
            if box is None or (box[0] <= x < box[2] and box[1] <= y < box[3]):
                found.append((x, y))
        return found

    def centroid(self, color, box=None):
        pts = self.points(color, box)
        if not pts:
            return None
        return (sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts))

    def count(self, color, box=None) -> int:
        return len(self.points(color, box))


class Session:
    def __init__(self, binary: str, sheet: str, close_tool: str, workdir: str):
        self.close_tool = close_tool
        self.x = xsession.XServer(screen="1280x720x24")
        shutil.copy(sheet, os.path.join(workdir, "arena.png"))
        # Controls it can't read: the defaults stay (the walk below uses them).
        self.bindings = os.path.join(workdir, "bindings.json")
        with open(self.bindings, "w") as f:
            f.write('{"version": 1, "actions": {"up": [{"key": "W"}]}}')
        # A calm start: the walk and the shots below come before any enemy,
        # even on a busy machine where those steps take half a minute.
        self.game = xsession.Program(
            [binary, "--first-enemy-after", "45", "--bindings", self.bindings], workdir,
            self.x.env, stderr_name="err")
        try:
            self.win = xsession.find_window(self.x, TITLE, self.game, PATIENCE)
            self.window = self.win.id
            self.win.focus()
        except AssertionError as exc:
            fail(str(exc))
        self.size = (1280, 720)

    def xdotool(self, *args: str) -> str:
        try:
            return self.win.xdotool(*args)
        except AssertionError as exc:
            fail(str(exc), self.game)

    def picture(self) -> Picture:
        try:
            return Picture(self.win.shot())
        except AssertionError as exc:
            fail(f"no picture of the window: {exc}", self.game)

    def wait(self, what: str, check, patience: float = PATIENCE) -> Picture:
        deadline = time.monotonic() + patience
        while True:
            pic = self.picture()
            if check(pic):
                return pic
            if not self.game.alive():
                fail(f"arena ended (status {self.game.proc.returncode}) while waiting: {what}",
                     self.game)
            if time.monotonic() > deadline:
                pic.shot.save_png(os.path.join(self.game.workdir, "last.png"))
                fail(f"{what} (last picture in last.png)", self.game)
            time.sleep(0.05)

    def pointer(self, x: int, y: int) -> None:
        self.xdotool("mousemove", "--window", self.window, str(x), str(y))

    def center(self):
        return (self.size[0] / 2, self.size[1] / 2)


def near(a, b, tolerance: float) -> bool:
    return a is not None and abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance


def hud_in_corners(s: Session, pic: Picture) -> bool:
    w, h = s.size
    score = pic.points(TEXT, (0, 0, 340, 90))
    bar = pic.points(RELOAD_BAR, (w - 260, 0, w, 40))
    return (len(score) > 150 and min(p[0] for p in score) <= 24 and min(p[1] for p in score) <= 24
            and len(bar) > 1000 and w - 24 <= max(p[0] for p in bar) < w
            and min(p[1] for p in bar) <= 20)


def main(argv: list[str]) -> None:
    if len(argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    binary, sheet, close_tool, workdir = argv[1:5]
    shot_path = argv[5] if len(argv) == 6 else None
    s = Session(binary, sheet, close_tool, workdir)

    # Beside it, in the same display: without its sheet, or with a start
    # option it can't read, it ends at once with one line saying why.
    for name, args, status, says in (
            ("no-sheet", [], 1, "Failed to load image: could not open 'arena.png'"),
            ("bad-option", ["--first-enemy-after", "soon"], 2,
             "Arena: --first-enemy-after wants a number of seconds, not 'soon'")):
        where = os.path.join(workdir, name)
        os.makedirs(where, exist_ok=True)
        odd = xsession.Program([binary, *args], where, s.x.env)
        if odd.wait(PATIENCE) != status or says not in odd.stderr():
            fail(f"{name}: status {odd.proc.returncode}, not {status} with '{says}'", odd)
    print("odd starts ok: a missing sheet and a bad option each end with their line")
    s.win.focus()  # the window that came and went took the keyboard with it
    said = [line for line in s.game.stderr().splitlines() if "bindings" in line]
    if len(said) != 1 or "Arena: Failed to load bindings: " not in said[0] \
            or not said[0].endswith("; the default controls are kept"):
        fail(f"a bad controls file was not one line keeping the defaults: {said}", s.game)
    print("bad controls file ok: " + said[0])

    # The player in the middle of the view, the HUD in the corners.
    s.pointer(900, 360)
    pic = s.wait("the player is not drawn in the middle of the window",
                 lambda p: p.count(PLAYER) > 400 and near(p.centroid(PLAYER), s.center(), 8))
    if not hud_in_corners(s, pic):
        fail("the score is not at the top left or the bars not at the top right", s.game)
    score_zero = pic.points(TEXT, (0, 0, 340, 50))
    print("start ok: player centered, HUD in the corners")

    w, h = s.size
    middle = (0, h // 2 - 100, w, h // 2 + 60)
    # F1 opens the rebinding screen, its bar on the first row ("up"); Down
    # and Up move the bar a row; a click on a row waits for an input, which
    # Escape cancels; a click on "up" and I bind I in place of W and save.
    def bar(p):
        # Its left end and top edge: the row's text covers some of its middle.
        pts = p.points(MENU_BAR)
        if len(pts) < 4000:
            return None
        return (min(x for x, _ in pts) + 20, min(y for _, y in pts) + 20)
    s.win.tap("F1", hold=0.1)
    top = bar(s.wait("F1 did not open the rebinding screen", lambda p: bar(p) is not None))
    s.win.tap("Down", hold=0.1)
    s.wait("Down did not move the rebinding screen's bar a row down",
           lambda p: near(bar(p), (top[0], top[1] + 40), 3))
    s.win.tap("Up", hold=0.1)
    s.wait("Up did not move the bar back", lambda p: near(bar(p), top, 3))
    s.pointer(int(top[0]), int(top[1] + 4 * 40))
    s.xdotool("click", "1")
    s.wait("a click on the fifth row did not choose it",
           lambda p: near(bar(p), (top[0], top[1] + 160), 3))
    s.win.tap("Escape", hold=0.1)
    time.sleep(0.3)
    if bar(s.picture()) is None:
        fail("Escape while a row waited closed the screen instead of cancelling", s.game)
    if "controls saved" in s.game.stderr():
        fail("a cancelled rebind saved the controls", s.game)
    s.pointer(int(top[0]), int(top[1]))
    s.xdotool("click", "1")
    s.wait("a click on the first row did not choose it", lambda p: near(bar(p), top, 3))
    time.sleep(0.2)
    s.win.tap("i", hold=0.1)
    deadline = time.monotonic() + PATIENCE
    while "Arena: controls saved to " + s.bindings not in s.game.stderr():
        if time.monotonic() > deadline:
            fail("pressing I for the chosen row saved no controls", s.game)
        time.sleep(0.05)
    with open(s.bindings) as f:
        saved = json.load(f)
    up = [b.get("key") for b in saved["actions"]["up"]]
    if up[0] != SCANCODE_I or SCANCODE_W in up:
        fail(f"'up' was saved as {saved['actions']['up']}, not I in place of W", s.game)
    s.win.tap("Escape", hold=0.1)
    s.wait("Escape did not leave the rebinding screen",
           lambda p: bar(p) is None and p.count(TEXT, middle) == 0)
    # I walks up now: the arena's top wall comes into view; S walks back.
    s.xdotool("keydown", "i")
    try:
        s.wait("holding I (rebound to up) never brought the top wall into view",
               lambda p: p.count(WALL, (0, 0, w, h // 2 - 40)) > 2000)
    finally:
        s.xdotool("keyup", "i")
    s.xdotool("keydown", "s")
    try:
        s.wait("holding S never walked the player back from the top wall",
               lambda p: p.count(WALL) == 0)
    finally:
        s.xdotool("keyup", "s")
    print("rebind ok: F1, Down/Up, a click, Escape cancelling; up is I, saved, and walks")
    s.pointer(900, 360)

    # It faces the pointer: the gun on the pointer's side.
    def facing(side):
        def check(p):
            body, gun = p.centroid(PLAYER), p.centroid(GUN, (540, 260, 740, 460))
            return body is not None and gun is not None and (gun[0] - body[0]) * side > 6
        return check
    s.wait("the player does not face right with the pointer on its right", facing(+1))
    s.pointer(300, 360)
    s.wait("the player did not turn to face the pointer on its left", facing(-1))
    s.pointer(900, 360)
    s.wait("the player did not turn back right", facing(+1))
    print("facing ok: it turns to the pointer's side")

    # Walk right to the wall: the camera follows, so the player stays in the
    # middle and the arena's wall comes into view on its right.
    if s.picture().count(WALL) > 0:
        fail("a wall is in view at the start", s.game)
    # On the way its walk cycle plays: the body bobs and each foot lifts in
    # turn, three outlines in all.
    outlines = set()

    def at_wall(p):
        outlines.add(hash((tuple(p.points(PLAYER)), tuple(p.points(FEET, (560, 280, 720, 440))))))
        return (p.count(WALL, (660, 0, 1280, 720)) > 2000
                and near(p.centroid(PLAYER), s.center(), 8))
    s.xdotool("keydown", "Right")
    try:
        s.wait("holding Right never brought the wall into view on the player's right", at_wall)
        # A slow machine may take only a picture or two on the way: the
        # cycle goes on against the wall while Right is held, so look on.
        deadline = time.monotonic() + PATIENCE
        while len(outlines) < 3 and time.monotonic() < deadline:
            at_wall(s.picture())
    finally:
        s.xdotool("keyup", "Right")
    if len(outlines) < 3:
        fail(f"the player showed {len(outlines)} outlines while walking: no walk cycle", s.game)
    s.xdotool("keydown", "a")
    try:
        s.wait("holding A never walked the player back from the wall",
               lambda p: p.count(WALL) == 0)
    finally:
        s.xdotool("keyup", "a")
    for key in ("w", "s", "d", "Up", "Down", "Left"):
        s.win.tap(key, hold=0.15)
    if not near(s.picture().centroid(PLAYER), s.center(), 8):
        fail("the camera lost the player after the walk", s.game)
    print(f"walk ok: arrows and W/A/S/D move it, the camera follows, {len(outlines)} outlines")

    # A held button fires: bullets fly to the right of the player.
    s.xdotool("mousedown", "1")
    try:
        s.wait("holding the left button fired no bullet",
               lambda p: p.count(BULLET, (660, 0, 1280, 720)) > 20)
    finally:
        s.xdotool("mouseup", "1")
    print("fire ok: bullets fly from the held button")

    # A resize: the HUD follows the window's corners, the player its middle.
    s.xdotool("windowsize", s.window, "900", "600")
    s.size = (900, 600)
    s.win._size = None
    s.wait("after a resize to 900x600 the HUD is not in the corners or the player not centered",
           lambda p: p.shot.width == 900 and hud_in_corners(s, p)
           and near(p.centroid(PLAYER), s.center(), 8))
    print("resize ok: HUD in the corners of 900x600, the player in its middle")


    # Escape pauses: the banner and its dim cover, and the next-enemy bar
    # stands still; Escape again resumes.
    w, h = s.size
    middle = (0, h // 2 - 100, w, h // 2 + 60)
    s.win.tap("Escape", hold=0.1)
    paused = s.wait("Escape did not pause the game",
                    lambda p: p.count(TEXT, middle) > 500)
    time.sleep(0.4)
    if s.picture().points(WAVE_BAR) != paused.points(WAVE_BAR):
        fail("the next-enemy bar moved while the game was paused", s.game)
    s.win.tap("Escape", hold=0.1)
    s.wait("Escape again did not resume the game", lambda p: p.count(TEXT, middle) == 0)
    print("pause ok: Escape stops the game and resumes it")


    # Enemies come: shoot at them until one falls and the score moves.
    # The first enemy comes 45 s after the start, however quickly the steps
    # above went.
    deadline = time.monotonic() + 45 + PATIENCE
    scored = False
    while time.monotonic() < deadline and not scored:
        pic = s.picture()
        if "Arena: game over" in s.game.stderr():
            break
        foes = pic.points(ENEMY, (0, 90, w, h))
        if foes:
            # The nearest one: the centroid of two would fall between them.
            foe = min(foes, key=lambda p: (p[0] - w / 2) ** 2 + (p[1] - h / 2) ** 2)
            s.pointer(int(foe[0]), int(foe[1]))
            s.xdotool("mousedown", "1", "sleep", "0.4", "mouseup", "1")
        scored = pic.points(TEXT, (0, 0, 340, 50)) != score_zero
    if not scored:
        fail("no shot enemy ever changed the score", s.game)
    print("score ok: a shot enemy scores")

    # Stand still: a touch ends the game, with its banner. The picture for
    # the README is the busiest one before the end.
    busiest = [None, -1]

    def ended(p):
        if p.count(BANNER, (0, h // 2 - 100, w, h // 2)) > 500:
            return True
        crowd = p.count(ENEMY)
        if crowd > busiest[1]:
            busiest[:] = [p, crowd]
        return False
    s.wait("no enemy ever reached the player to end the game", ended)
    if shot_path and busiest[0] is not None:
        busiest[0].shot.save_png(shot_path)
        print("wrote " + shot_path)
    if "Arena: game over, score " not in s.game.stderr():
        fail("the game over was not logged", s.game)
    print("game over ok: the banner is up")

    # R restarts: the banner goes, the score reads zero again.
    time.sleep(0.3)
    s.win.tap("r", hold=0.1)
    s.wait("R did not restart the game",
           lambda p: p.count(BANNER) == 0 and p.points(TEXT, (0, 0, 340, 50)) == score_zero)
    if "Arena: restart" not in s.game.stderr():
        fail("the restart was not logged", s.game)
    print("restart ok: banner gone, score back to zero")

    # In the calm start of the new game (still 900x600): F11 goes full
    # screen and back, Alt+Enter too. There is no window
    # manager in this display, so the window itself doesn't grow (the game
    # lays out for the whole screen, as SDL tells it); each return must put
    # the window back to 900x600 with the HUD in its corners again, which the
    # resize handler does.
    def toggled(press, said, what):
        before = s.game.stderr().count(said)
        press()
        deadline = time.monotonic() + PATIENCE
        while s.game.stderr().count(said) <= before:
            if time.monotonic() > deadline:
                fail(f"{what}: no '{said}' line", s.game)
            time.sleep(0.05)

    def back(what):
        if s.win.geometry() != (900, 600):
            fail(f"{what}: the window is {s.win.geometry()}, not 900x600", s.game)
        s.win._size = None
        s.wait(f"{what}: the HUD is not in the corners of 900x600 again",
               lambda p: p.shot.width == 900 and hud_in_corners(s, p)
               and near(p.centroid(PLAYER), s.center(), 8))

    def alt_enter():
        s.xdotool("keydown", "Alt_L")
        try:
            s.win.tap("Return", hold=0.1)
        finally:
            s.xdotool("keyup", "Alt_L")
    f11 = lambda: s.win.tap("F11", hold=0.1)  # noqa: E731
    toggled(f11, "Arena: full screen", "F11 did not go full screen")
    toggled(alt_enter, "Arena: windowed", "Alt+Enter did not leave full screen")
    back("after F11 and Alt+Enter")
    toggled(f11, "Arena: full screen", "F11 did not go full screen again")
    toggled(f11, "Arena: windowed", "F11 again did not leave full screen")
    back("after F11 twice")
    print("full screen ok: F11 and Alt+Enter toggle; the window comes back to 900x600, HUD in its corners")

    peak = s.game.peak_rss_kib()
    subprocess.run([close_tool, s.window], env=s.x.env, check=True, timeout=PATIENCE)
    try:
        status = s.game.proc.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        fail("arena did not end after its window was closed", s.game)
    err = s.game.stderr()
    if status != 0:
        fail(f"arena exited with status {status} after its window was closed", s.game)
    if xsession.sanitizer_reports(err):
        fail("sanitizer report", s.game)
    last = err.strip().splitlines()[-1]
    m = re.search(r"Arena: score (\d+), best (\d+), \d+ frames$", last)
    if not m or int(m.group(2)) < 1:
        fail("the goodbye line does not give the best score of the game before", s.game)
    print("close ok: status 0, " + last)
    print(f"peak resident memory: {peak} KiB")
    s.x.close()


if __name__ == "__main__":
    main(sys.argv)
