"""The browser build's pages served on 127.0.0.1 and played in headless
Chromium through the DevTools protocol: real key events, screenshots of the
page read back as pixels, the console collected.

Needs Debian's chromium and python3-websocket (run with /usr/bin/python3).
"""

from __future__ import annotations

import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from typing import Any, Optional

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import images  # noqa: E402
from xsession import PATIENCE  # noqa: E402

# Counts the page's animation frames (the game's frames in the browser) and
# times the work done in each, before any page script runs.
FRAME_PROBE = """
(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.__sapling = {frames: 0, first: null, work: 0};
  window.requestAnimationFrame = (cb) => raf((t) => {
    const start = performance.now();
    try { cb(t); } finally {
      const s = window.__sapling;
      s.frames += 1;
      s.work += performance.now() - start;
      if (s.first === null) s.first = performance.now();
    }
  });
})();
"""

# Keys as DevTools sends them: DOM code, key and the legacy key code.
KEYS = {
    "w": ("KeyW", "w", 87),
    "a": ("KeyA", "a", 65),
    "s": ("KeyS", "s", 83),
    "d": ("KeyD", "d", 68),
    "p": ("KeyP", "p", 80),
    "space": ("Space", " ", 32),
    "escape": ("Escape", "Escape", 27),
    "right": ("ArrowRight", "ArrowRight", 39),
    "backspace": ("Backspace", "Backspace", 8),
    "enter": ("Enter", "Enter", 13),
}


class Server:
    """The build directory over HTTP on 127.0.0.1, on a free port."""

    def __init__(self, root: str) -> None:
        handler = functools.partial(QuietHandler, directory=root)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, page: str) -> str:
        return f"http://127.0.0.1:{self.port}/{page}"

    def close(self) -> None:
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".data": "application/octet-stream"}

    def log_message(self, *args: Any) -> None:
        pass


def find_chromium() -> str:
    for name in (os.environ.get("SAPLING_CHROMIUM"), "chromium", "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise RuntimeError("no chromium on PATH (set SAPLING_CHROMIUM)")


class Browser:
    """One headless Chromium with an empty profile, and one page in it."""

    def __init__(self, width: int = 1400, height: int = 900) -> None:
        self.profile = tempfile.mkdtemp(prefix="sapling-chromium.")
        args = [find_chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
                # WebGL on the CPU: there is no GPU here.
                "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                # A page in the background would get its frames throttled.
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--disable-backgrounding-occluded-windows",
                f"--window-size={width},{height}", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses to run as root with it
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + PATIENCE
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("chromium did not start its DevTools endpoint")
            time.sleep(0.05)
        time.sleep(0.05)
        with open(port_file) as f:
            port, path = f.read().split()[:2]
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}{path}", timeout=PATIENCE,
                                              suppress_origin=True)
        self.next_id = 0
        self.events: list[dict] = []
        self.console: list[str] = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        for method in ("Page.enable", "Runtime.enable"):
            self.page(method)
        self.page("Page.addScriptToEvaluateOnNewDocument", source=FRAME_PROBE)
        self.page("Emulation.setFocusEmulationEnabled", enabled=True)

    def call(self, method: str, session: Optional[str] = None, **params: Any) -> dict:
        self.next_id += 1
        msg: dict[str, Any] = {"id": self.next_id, "method": method, "params": params}
        if session:
            msg["sessionId"] = session
        self.ws.send(json.dumps(msg))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.on_event(reply)

    def page(self, method: str, **params: Any) -> dict:
        return self.call(method, self.session, **params)

    def on_event(self, event: dict) -> None:
        method = event.get("method")
        params = event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", a.get("description", "")))
                                         for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.console.append("exception: " + str(details.get("exception", {}).get(
                "description", details.get("text"))))

    def eval(self, expression: str) -> Any:
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")

    def open(self, url: str, setup: str = "", first_frame: bool = True) -> float:
        """Navigates, waits for the first frame, and returns its time in ms
        from the start of the navigation. `setup` is JavaScript run on the
        page's Module object (`m`) as the page makes it, before it loads."""
        script = None
        if setup:
            script = self.page("Page.addScriptToEvaluateOnNewDocument", source=(
                "(() => { let module; Object.defineProperty(window, 'Module', {configurable: true,"
                " get() { return module; }, set(m) { if (m === module) return; module = m; "
                + setup + "; } }); })();"
            ))["identifier"]
        self.console.clear()
        self.page("Page.navigate", url=url)
        if script:
            self.page("Page.removeScriptToEvaluateOnNewDocument", identifier=script)
        if not first_frame:
            return 0.0
        self.wait_frames(1)
        return float(self.eval("window.__sapling.first"))

    def frames(self) -> int:
        return int(self.eval("window.__sapling ? window.__sapling.frames : 0") or 0)

    def wait_frames(self, n: int, timeout: float = PATIENCE) -> int:
        start = self.frames()
        deadline = time.monotonic() + timeout
        while self.frames() - start < n:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the page drew {self.frames() - start} of {n} frames in"
                                   f" {timeout} s; console: {self.console[-5:]}")
            time.sleep(0.01)
        return self.frames()

    def key(self, name: str, down: bool) -> None:
        code, key, vk = KEYS[name]
        self.page("Input.dispatchKeyEvent", type="keyDown" if down else "keyUp", code=code,
                  key=key, windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk,
                  text=key if down and len(key) == 1 else "")

    def type(self, text: str, frames: int = 2) -> None:
        """Types `text` one character at a time, as a keyboard whose keys
        make those characters would: each key down (with its text) and up,
        `frames` frames apart."""
        for ch in text:
            self.page("Input.dispatchKeyEvent", type="keyDown", key=ch, text=ch,
                      unmodifiedText=ch)
            self.wait_frames(frames)
            self.page("Input.dispatchKeyEvent", type="keyUp", key=ch)
            self.wait_frames(frames)

    def hold(self, name: str, frames: int) -> int:
        """Holds a key as a person does: down, `frames` frames pass, up.
        Returns the frames that passed while it was down."""
        before = self.frames()
        self.key(name, True)
        self.wait_frames(frames)
        self.key(name, False)
        return self.frames() - before

    def press(self, name: str) -> None:
        self.hold(name, 3)
        self.wait_frames(3)

    def canvas_box(self) -> list[float]:
        return self.eval("(() => { const r = document.getElementById('canvas')"
                         ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")

    def click(self, x: float, y: float) -> None:
        """A left click at canvas pixel (x, y), held for a few frames."""
        box = self.canvas_box()
        at = {"x": box[0] + x, "y": box[1] + y}
        self.page("Input.dispatchMouseEvent", type="mouseMoved", **at)
        self.page("Input.dispatchMouseEvent", type="mousePressed", button="left", buttons=1,
                  clickCount=1, **at)
        self.wait_frames(3)
        self.page("Input.dispatchMouseEvent", type="mouseReleased", button="left", buttons=0,
                  clickCount=1, **at)

    def canvas_shot(self) -> images.Shot:
        """A screenshot of the canvas as the page shows it."""
        box = self.canvas_box()
        data = self.page("Page.captureScreenshot", format="png", clip={
            "x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1})["data"]
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "shot.png")
            ppm = os.path.join(tmp, "shot.ppm")
            with open(png, "wb") as f:
                f.write(base64.b64decode(data))
            subprocess.run(["convert", png, "-depth", "8", ppm], check=True)
            return images.read_ppm(ppm)

    def close(self) -> None:
        try:
            self.ws.close()
        except Exception:  # noqa: BLE001 - the browser may be gone already
            pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
