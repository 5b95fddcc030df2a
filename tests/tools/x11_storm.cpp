// Floods the focused X window with key events through XTest: presses and
// releases of one key, alternating, at a steady rate for a given time.
// Usage: x11_storm <events-per-second> <seconds> [keysym name, default "q"]
// Prints the number of events it sent.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s <events-per-second> <seconds> [keysym]\n", argv[0]);
    return 2;
  }
  const double rate = std::strtod(argv[1], nullptr);
  const double seconds = std::strtod(argv[2], nullptr);
  if (!(rate > 0) || !(seconds > 0)) {
    std::fprintf(stderr, "x11_storm: rate and time must be positive\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_storm: cannot open display\n");
    return 1;
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == 0) {
    std::fprintf(stderr, "x11_storm: the server has no XTest\n");
    return 1;
  }
  const KeySym sym = XStringToKeysym(argc == 4 ? argv[3] : "q");
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) {
    std::fprintf(stderr, "x11_storm: no key for that keysym\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto total = static_cast<long long>(rate * seconds);
  long long sent = 0;
  // Sent in slices of a millisecond, each as many events as the time gone
  // asks for, so the rate holds however the sleeps round.
  while (sent < total) {
    const double gone = std::chrono::duration<double>(Clock::now() - start).count();
    long long due = static_cast<long long>(gone * rate) + 1;
    due = due > total ? total : due;
    for (; sent < due; ++sent) {
      XTestFakeKeyEvent(display, code, (sent % 2) == 0 ? True : False, CurrentTime);
    }
    XFlush(display);
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(sent + 1) / rate)));
  }
  if ((sent % 2) != 0) {
    XTestFakeKeyEvent(display, code, False, CurrentTime);  // never leave it down
    ++sent;
  }
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("%lld\n", sent);
  return 0;
}
