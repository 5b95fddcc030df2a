// The library fills closed standard streams with /dev/null before main, so a
// display connection never lands on descriptor 2; a game can turn that off.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Runs the probe as a child process whose descriptor 2 is closed, reads its answer back through a
// pipe, and compares it with and without the environment switch. When the pipe, the spawn or the
// probe itself fails, the helper returns a message that matches neither answer, so the test fails
// and shows the reason.
extern char** environ;

namespace {

// The probe's answer, started with descriptor 2 closed and `extra` added to
// the environment.
std::string ProbeWithStderrClosed(const std::string& extra) {
  int out[2];
  if (::pipe(out) != 0) {
    return "no pipe";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added, so the write end must be copied to descriptor 1
  // before it is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addclose(&actions, 2);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
  }
  if (!extra.empty()) {
    env.push_back(extra);
  }
  std::vector<char*> envp;
  // These pointers aim into the strings of env, so env must not grow from here on.
  envp.reserve(env.size() + 1);
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::string path = SAPLING_STREAMS_PROBE;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string said;
  char buf[64];
  // The read returns 0 only when no write end is left open, hence the parent's close above.
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "the probe failed";
  }
  return said;
}

TEST(StandardStreams, ClosedOnesAreFilledUnlessTheSwitchSaysNo) {
  EXPECT_EQ(ProbeWithStderrClosed(""), "open\n");
  EXPECT_EQ(ProbeWithStderrClosed("SAPLING_FILL_STANDARD_STREAMS=1"), "open\n");
  for (const char* off : {"0", "off", "False", "NO"}) {
    EXPECT_EQ(ProbeWithStderrClosed(std::string("SAPLING_FILL_STANDARD_STREAMS=") + off),
              "closed\n")
        << off;
  }
}

}  // namespace
