// Bindings saved and loaded as JSON: the round trip, and files that are
// wrong in every way refused whole, leaving the bindings as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sapling/actions/action_map.hpp"
#include "sapling/core/error.hpp"

namespace {

namespace actions = sapling::actions;
namespace core = sapling::core;
namespace input = sapling::input;
using actions::Binding;
using input::PadAxis;
using input::PadButton;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// Copies the bindings into a vector, which can be compared and printed and isn't affected by later
// changes to the map. An unknown name gives an empty list.
std::vector<Binding> BindingsOf(const actions::ActionMap& map, std::string_view name) {
  const auto b = map.GetBindings(map.Find(name));
  return {b.begin(), b.end()};
}

// A game's actions with its defaults.
void AddGameActions(actions::ActionMap& map) {
  map.AddAction("jump", {actions::KeyBinding(44), actions::PadButtonBinding(PadButton::South)});
  map.AddAction("left", {actions::KeyBinding(4), actions::PadAxisBinding(PadAxis::LeftX, -1)});
  map.AddAction("fire",
                {actions::MouseBinding(1), actions::PadAxisBinding(PadAxis::RightTrigger, 1)});
}

// Gives each test a directory of its own and a map with the game's defaults. The snapshot in
// before is what a refused load has to leave behind.
class BindingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side apart; the tests of one process
    // take turns with the same path.
    dir =
        std::filesystem::temp_directory_path() / ("sapling-bindings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    AddGameActions(map);
    before = Snapshot();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The order is jump, left, fire, so before[0] is jump's list and before[1] is left's.
  std::vector<std::vector<Binding>> Snapshot() const {
    return {BindingsOf(map, "jump"), BindingsOf(map, "left"), BindingsOf(map, "fire")};
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before the path is used.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir;
  // No keyboard, mouse or pads: saving and loading need only the bindings.
  actions::ActionMap map{{}};
  std::vector<std::vector<Binding>> before;
};

TEST_F(BindingsFileTest, RoundTripThroughAFile) {
  const auto jump = map.Find("jump");
  // One binding of each kind, with an axis pushed the negative way, so that each form the file can
  // hold makes the trip.
  ASSERT_TRUE(map.SetBindings(
      jump, {actions::KeyBinding(26), actions::PadButtonBinding(PadButton::DPadUp),
             actions::PadAxisBinding(PadAxis::LeftY, -1), actions::MouseBinding(5)}));
  // The other map has defaults for fire, so an empty list that was left out of the file would show
  // up there as those defaults.
  ASSERT_TRUE(map.SetBindings(map.Find("fire"), {}));
  const std::string path = (dir / "bindings.json").string();
  ASSERT_TRUE(Ok(map.SaveBindings(path)));

  actions::ActionMap other({});
  AddGameActions(other);
  // The file says nothing of this action, so loading mustn't empty it.
  other.AddAction("not in the file", {actions::KeyBinding(9)});
  ASSERT_TRUE(Ok(other.LoadBindings(path)));
  EXPECT_EQ(BindingsOf(other, "jump"), BindingsOf(map, "jump"));
  EXPECT_EQ(BindingsOf(other, "left"), BindingsOf(map, "left"));
  EXPECT_TRUE(BindingsOf(other, "fire").empty()) << "an empty list is kept as empty";
  EXPECT_EQ(BindingsOf(other, "not in the file"), std::vector<Binding>{actions::KeyBinding(9)});

  // Saved again over itself, nothing but the file remains.
  ASSERT_TRUE(Ok(map.SaveBindings(path)));
  // Counts the entries of the directory: the file alone, so the save left no temporary of its own.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator{}),
            1);
}

TEST_F(BindingsFileTest, TheFileIsPlainJson) {
  const std::string text = map.SaveBindingsToString();
  EXPECT_NE(text.find("\"version\": 1"), std::string::npos) << text;
  EXPECT_NE(text.find("\"pad_button\": \"south\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"pad_axis\": \"left_x\""), std::string::npos) << text;
  // Sorted by name, fire would come before jump. Only the order of adding puts jump first.
  EXPECT_LT(text.find("\"jump\""), text.find("\"fire\"")) << "actions in the order they were added";

  // The version stands after the actions here, so the loader can't rely on the order of the keys.
  ASSERT_TRUE(Ok(map.LoadBindingsFromString(
      R"({"actions": {"jump": [{"key": 26}, {"pad_axis": "right_trigger", "direction": 1}]}, "version": 1})")));
  EXPECT_EQ(BindingsOf(map, "jump"),
            (std::vector<Binding>{actions::KeyBinding(26),
                                  actions::PadAxisBinding(PadAxis::RightTrigger, 1)}));
  EXPECT_EQ(BindingsOf(map, "left"), before[1]) << "actions the text doesn't name keep theirs";
}

TEST_F(BindingsFileTest, NameThatIsNoUtf8IsSavedWithoutThrowing) {
  // The byte 0xff never occurs in UTF-8. The space after it also ends the hex escape, which would
  // otherwise take in further hex digits.
  map.AddAction("bad \xff name", {actions::KeyBinding(4)});
  const std::string text = map.SaveBindingsToString();
  // These three bytes are the UTF-8 form of U+FFFD, the replacement character.
  EXPECT_NE(text.find("bad \xef\xbf\xbd name"), std::string::npos) << text;
  // The map still has the name with the raw byte, so the saved name matches no action and the load
  // is refused.
  const core::Error err = map.LoadBindingsFromString(text);
  ASSERT_TRUE(err) << "the replaced name is no action of the map";
  EXPECT_NE(err.Message().find("unknown action"), std::string::npos) << err.Message();
}

// The loader has to check the whole text before it applies any of it. Each case also needs its
// message to name the trouble and stay on one line, so that it fits a log.
TEST_F(BindingsFileTest, BadTextIsRefusedWhole) {
  // Every case names "jump" first with a good list, so a half-applied load shows.
  const std::string good = R"("jump": [{"key": 26}])";
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  // The numbers sit at the edges: key 512 is the first past the scancodes 0 to 511, and the huge
  // key is the largest 64-bit unsigned value, which would turn negative if it were squeezed into a
  // signed type.
  const Case cases[] = {
      {"not JSON", "jump = space", "not valid JSON"},
      {"empty", "", "empty"},
      {"blank", " \n\t ", "empty"},
      {"a list at the top", "[1, 2]", "top level"},
      {"no version", R"({"actions": {)" + good + "}}", "version"},
      {"a later version", R"({"version": 2, "actions": {)" + good + "}}", "version"},
      {"version as text", R"({"version": "1", "actions": {)" + good + "}}", "version"},
      {"unknown top key", R"({"version": 1, "extra": 0, "actions": {)" + good + "}}",
       "unknown key \"extra\""},
      {"actions a list", R"({"version": 1, "actions": []})", "\"actions\""},
      {"bindings not a list", R"({"version": 1, "actions": {)" + good + R"(, "left": {"key": 4}}})",
       "not a list"},
      {"binding not an object", R"({"version": 1, "actions": {)" + good + R"(, "left": [4]}})",
       "not an object"},
      {"unknown binding key",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": 4, "shift": true}]}})",
       "unknown key \"shift\""},
      {"key as text", R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": "a"}]}})",
       "scancode"},
      {"key fractional", R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": 4.5}]}})",
       "scancode"},
      {"key negative", R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": -1}]}})",
       "scancode"},
      {"key past the scancodes",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": 512}]}})", "scancode"},
      {"key huge",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": 18446744073709551615}]}})",
       "scancode"},
      {"mouse 0", R"({"version": 1, "actions": {)" + good + R"(, "left": [{"mouse": 0}]}})",
       "mouse"},
      {"unknown pad button",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"pad_button": "z"}]}})",
       "pad_button"},
      {"axis without direction",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"pad_axis": "left_x"}]}})",
       "direction"},
      {"axis direction 0",
       R"({"version": 1, "actions": {)" + good +
           R"(, "left": [{"pad_axis": "left_x", "direction": 0}]}})",
       "direction"},
      {"direction on a key",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": 4, "direction": 1}]}})",
       "direction"},
      {"two inputs in one",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [{"key": 4, "mouse": 1}]}})", "both"},
      {"no input", R"({"version": 1, "actions": {)" + good + R"(, "left": [{}]}})",
       "names no input"},
      // Named after "jump", which comes first either way.
      {"unknown action", R"({"version": 1, "actions": {)" + good + R"(, "wave": []}})",
       "unknown action \"wave\""},
      {"too many bindings",
       R"({"version": 1, "actions": {)" + good + R"(, "left": [)" +
           [] {
             std::string list;
             // One more than the 64 allowed. The entries are all the same key, so the limit has to
             // count what is listed and not what would be left once doubles are dropped.
             for (int i = 0; i < 65; ++i) {
               list += (i > 0 ? ", " : "") + std::string(R"({"key": 4})");
             }
             return list;
           }() +
           "]}}",
       "more than 64"},
      {"nested a million deep", std::string(1000000, '['), "not valid JSON"},
  };
  // The million open brackets are in this table too: a parser that went one call deeper for each
  // would run out of stack before it could report anything.
  for (const Case& c : cases) {
    const core::Error err = map.LoadBindingsFromString(c.text);
    ASSERT_TRUE(err) << c.what;
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << c.what << ": " << err.Message();
    EXPECT_EQ(err.Message().find('\n'), std::string::npos) << c.what;
    // Applying entries as they are read would have given jump key 26 by now, and the snapshots
    // would differ.
    EXPECT_EQ(Snapshot(), before) << c.what << ": nothing changed";
  }
}

// Stands for a save or a copy that stopped partway: no beginning of the file may pass for the
// whole.
TEST_F(BindingsFileTest, FileCutShortAtEveryByteIsRefused) {
  ASSERT_TRUE(map.SetBindings(map.Find("jump"), {actions::KeyBinding(26)}));
  const std::string full = map.SaveBindingsToString();
  // Puts the default back, so that the file's key 26 differs from what the map holds and a load
  // that went through would show.
  ASSERT_TRUE(map.SetBindings(map.Find("jump"), before[0]));
  // The longest cut ends just before the last brace. Cutting after it could lose only trailing
  // space, and such a text is still complete.
  const std::size_t lastBrace = full.rfind('}');
  for (std::size_t n = 0; n <= lastBrace; ++n) {
    const std::string path = Write("cut.json", full.substr(0, n));
    const core::Error err = map.LoadBindings(path);
    ASSERT_TRUE(err) << "cut at byte " << n;
    EXPECT_EQ(err.Message().rfind("Failed to load bindings: ", 0), 0U) << err.Message();
    ASSERT_EQ(Snapshot(), before) << "cut at byte " << n;
  }
  // The same text uncut does load and does change jump, so the refusals above came from the cuts.
  ASSERT_TRUE(Ok(map.LoadBindings(Write("whole.json", full))));
  EXPECT_EQ(BindingsOf(map, "jump"), std::vector<Binding>{actions::KeyBinding(26)});
}

TEST_F(BindingsFileTest, FilesThatAreNoFileOrTooLargeAreRefusedUnread) {
  const std::string fifo = (dir / "fifo").string();
  // Opening a named pipe for reading normally blocks until someone opens it for writing, and
  // nobody does here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = (dir / "huge.json").string();
  {
    std::ofstream(huge) << "{";
    // One byte more than 1 MiB, or 1048577 bytes. Growing the file this way needs no data to be
    // written.
    std::filesystem::resize_file(huge, (1U << 20) + 1);
  }
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {(dir / "missing.json").string(), "could not open"},
      {dir.string(), "a directory"},
      {fifo, "a named pipe"},
      {huge, "more than"},
      {"/dev/zero", "a character device"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const core::Error err = map.LoadBindings(c.path);
    // The time limit catches a load that waits on the pipe or reads on in /dev/zero, which has no
    // end. A load that blocked for good would hang here, though, not fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(err.Message().rfind("Failed to load bindings: ", 0), 0U) << err.Message();
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << err.Message();
    EXPECT_EQ(err.Message().find('\n'), std::string::npos) << err.Message();
    EXPECT_EQ(Snapshot(), before) << c.path;
  }
}

TEST_F(BindingsFileTest, FileThatReportsNoSizeIsReadToItsEnd) {
  // /proc files report a size of 0 and still hold text: read to the end,
  // then refused as no JSON, not as empty.
  const core::Error err = map.LoadBindings("/proc/self/status");
  // The message tells the two outcomes apart: a reader that trusted the reported size would have
  // got no text and called the file empty.
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("not valid JSON"), std::string::npos) << err.Message();
}

TEST_F(BindingsFileTest, SaveThatCannotWriteSaysSoAndLeavesNothing) {
  // The parent directory doesn't exist, and the save isn't expected to create it.
  const std::string path = (dir / "no such dir" / "bindings.json").string();
  const core::Error err = map.SaveBindings(path);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("Failed to save bindings: ", 0), 0U) << err.Message();
  EXPECT_EQ(err.Message().find('\n'), std::string::npos);

  // A save that can't take the place of what is there (a directory) leaves
  // it, and no temporary beside it.
  const std::filesystem::path taken = dir / "taken";
  std::filesystem::create_directories(taken);
  const std::string kept = Write("kept.json", map.SaveBindingsToString());
  // A true result is an error here, so this line expects the save to fail.
  EXPECT_TRUE(map.SaveBindings(taken.string()));
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  // A temporary written beside the directory and forgotten would make this 3.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator{}),
            2)
      << "only the directory and kept.json";
  // The earlier file still loads, so the failed save did it no harm.
  ASSERT_TRUE(Ok(map.LoadBindings(kept)));
}

// Sets the process umask for a test's life and puts it back.
class UmaskScope {
 public:
  // umask sets the new mask and returns the old one in the same call, so the old one is kept as
  // the object is built. The mask belongs to the process, so every thread is affected.
  explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved); }
  // A copy would put the mask back a second time, perhaps after another scope had set its own.
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t saved;
};

// The permission bits of the file, along with the set-id and sticky bits but without the file
// type. stat follows symbolic links, so for a link this is the mode of what it points to.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The umask can be read with umask only by setting it. A save that did so, even for a moment,
// would let a file made by another thread meanwhile come out as 0666. The threads here make files
// without pause to catch such a moment.
TEST_F(BindingsFileTest, SaveNeverLetsAnotherThreadsFilesBeWritableByOthers) {
  // A game that saves while its other threads write logs or caches: none of
  // their files may come out writable by group or world under umask 022.
  // The saves stop at the first such file, so a fault ends the test early.
  UmaskScope mask(022);
  // In memory where there is such a place: the umask is the process's
  // whatever the disk, and a disk's syncs only make the saves slow.
  std::error_code noShm;
  // The error code keeps is_directory from throwing; where it fails, the test's own directory is
  // used.
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", noShm) ? "/dev/shm" : dir;
  const std::filesystem::path theirs = base / ("sapling-umask-" + std::to_string(::getpid()));
  std::filesystem::create_directories(theirs);
  constexpr int kThreads = 3;
  std::atomic<int> started{0};
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::atomic<int> exposed{0};
  std::vector<std::thread> others;
  others.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    others.emplace_back([&, t] {
      const std::string name = (theirs / ("file" + std::to_string(t))).string();
      // Counted before the loop, so that the saves begin only once every thread is running.
      started.fetch_add(1);
      while (!stop.load(std::memory_order_relaxed)) {
        // The umask works only when a file is created, so every round has to make a new one.
        // O_EXCL insists on that and the unlink below makes it possible. Under 022 the 0666 asked
        // for becomes 0644.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
          continue;
        }
        struct stat st {};
        // Asks about the open descriptor, so it is this file whatever happens to the name. 0644 &
        // 022 is 0; with the mask off, 0666 & 022 is 022 and the file counts as exposed.
        if (::fstat(fd, &st) == 0 && (st.st_mode & 022) != 0) {
          exposed.fetch_add(1);
        }
        made.fetch_add(1, std::memory_order_relaxed);
        ::close(fd);
        ::unlink(name.c_str());
      }
    });
  }
  while (started.load() < kThreads) {
    std::this_thread::yield();
  }
  const std::string path = (theirs / "bindings.json").string();
  constexpr int kSaves = 30000;
  int saves = 0;
  int failed = 0;
  // Bounded in time too, for a disk whose syncs are slow.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (; saves < kSaves && exposed.load() == 0; ++saves) {
    // Counted and not asserted: a fatal assertion would return with the threads still running, and
    // destroying a std::thread that hasn't been joined ends the process.
    failed += map.SaveBindings(path) ? 1 : 0;
    // The clock is looked at on every 256th save only.
    if ((saves & 255) == 0 && std::chrono::steady_clock::now() > deadline) {
      break;
    }
  }
  stop.store(true);
  // The threads use this function's variables by reference, so they must be finished before it
  // returns, and before their directory is removed.
  for (std::thread& t : others) {
    t.join();
  }
  EXPECT_EQ(failed, 0);
  // Had the threads stalled, a clean result would mean nothing; more files than saves shows that
  // the two overlapped.
  EXPECT_GT(made.load(), saves) << "the other threads made files all along";
  EXPECT_EQ(exposed.load(), 0) << "files of the other threads made group- or world-writable, of "
                               << made.load() << ", within " << saves << " saves";
  EXPECT_EQ(ModeOf(path), 0644U);
  // In /dev/shm the directory lies outside the one that TearDown removes.
  std::filesystem::remove_all(theirs);
}

// A new file gets 0666 less the umask: 0666 with 077 taken off is 0600. A file saved over keeps
// the mode it had, even bits that the umask would take away.
TEST_F(BindingsFileTest, SavedFileKeepsItsModeOrTakesTheUmasks) {
  struct Case {
    const char* what;
    mode_t umask;
    int existing;  // the mode of the file saved over, or -1 for none
    mode_t expected;
  };
  // In the read-only case an ordinary user can't open the file for writing, so the save has to put
  // a new file in its place, which needs only write permission on the directory.
  const Case cases[] = {
      {"new, umask 022", 022, -1, 0644},
      {"new, umask 077", 077, -1, 0600},
      {"new, umask 002", 002, -1, 0664},
      {"kept private", 022, 0600, 0600},
      {"kept group-readable", 022, 0640, 0640},
      {"kept group-writable past the umask", 022, 0664, 0664},
      {"kept read-only", 022, 0444, 0444},
  };
  for (const Case& c : cases) {
    UmaskScope mask(c.umask);
    const std::string path = (dir / "modes.json").string();
    // Without this the file of the row before would be saved over, and the rows for a new file
    // would get its mode.
    std::filesystem::remove(path);
    if (c.existing >= 0) {
      Write("modes.json", "{}");
      // Write creates the file under the row's umask. chmod ignores the umask, so the mode is
      // exactly the one in the table.
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    ASSERT_TRUE(Ok(map.SaveBindings(path))) << c.what;
    EXPECT_EQ(ModeOf(path), c.expected) << c.what;
    ASSERT_TRUE(Ok(map.LoadBindings(path))) << c.what << ": the new text is there";
  }
  // Every row used the same name, so one entry is all there should be.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator{}),
            1)
      << "no temporary left beside it";
}

// Putting a new file in place of the path itself would turn the link into a plain file and leave
// the real one with the old bindings. The save has to follow the links first and replace what is
// at their end.
TEST_F(BindingsFileTest, SaveThroughASymlinkReplacesWhatItPointsTo) {
  // A dotfiles set-up: the game's path is a link into a directory of its own.
  const std::filesystem::path dotfiles = dir / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  const std::string target = (dotfiles / "bindings.json").string();
  std::ofstream(target) << map.SaveBindingsToString();
  // Differs from the 0644 that a new file gets under the common umask 022, so a save that lost the
  // mode would show.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const std::filesystem::path link = dir / "bindings.json";
  // A relative target counts from the directory the link is in, not from the working directory of
  // the process.
  std::filesystem::create_symlink("dotfiles/bindings.json", link);  // relative, as ln -s makes
  const std::filesystem::path second = dir / "also.json";           // a link to the link
  std::filesystem::create_symlink(link, second);

  // Goes up with each round, to 26 and then 27, so the second save can't pass on what the first
  // one wrote.
  int key = 26;
  for (const std::filesystem::path& through : {link, second}) {
    ASSERT_TRUE(map.SetBindings(map.Find("jump"), {actions::KeyBinding(key)}));
    ASSERT_TRUE(Ok(map.SaveBindings(through.string()))) << through;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(std::filesystem::read_symlink(link), "dotfiles/bindings.json");
    EXPECT_TRUE(std::filesystem::is_symlink(second));
    EXPECT_EQ(ModeOf(target), 0600U) << "the file keeps its mode";

    actions::ActionMap other({});
    AddGameActions(other);
    // Loaded by its real path, which shows that the bindings arrived there and not somewhere along
    // the links.
    ASSERT_TRUE(Ok(other.LoadBindings(target)));
    EXPECT_EQ(BindingsOf(other, "jump"), std::vector<Binding>{actions::KeyBinding(key)})
        << "the file the link points to holds the new bindings";
    ++key;
  }
  const auto count = [](const std::filesystem::path& d) {
    return std::distance(std::filesystem::directory_iterator(d),
                         std::filesystem::directory_iterator{});
  };
  EXPECT_EQ(count(dir), 3) << "the two links and the directory, no temporary";
  // A temporary made beside the real file, and not beside the link, would be left here.
  EXPECT_EQ(count(dotfiles), 1) << "the file alone, no temporary";
}

TEST_F(BindingsFileTest, SaveThroughABrokenLinkIsRefusedInOneLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, points to
    const char* says;
  };
  const Case cases[] = {
      {"dangling", {{"bindings.json", "gone/bindings.json"}}, "does not exist"},
      {"to itself", {{"bindings.json", "bindings.json"}}, "loop"},
      {"a loop of two", {{"bindings.json", "b.json"}, {"b.json", "bindings.json"}}, "loop"},
  };
  for (const Case& c : cases) {
    // Begins each case with an empty directory, so that the count at the end takes in this case's
    // links alone.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, to] : c.links) {
      // A link can be made before its target exists, or without one, so the two that point to each
      // other can be made in either order.
      std::filesystem::create_symlink(to, dir / name);
    }
    const core::Error err = map.SaveBindings((dir / "bindings.json").string());
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.Message().rfind("Failed to save bindings: ", 0), 0U) << err.Message();
    EXPECT_NE(err.Message().find("symbolic link"), std::string::npos) << err.Message();
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << err.Message();
    EXPECT_EQ(err.Message().find('\n'), std::string::npos) << err.Message();
    for (const auto& [name, to] : c.links) {
      // Reads the link's own text without following it, which works for a broken link as well.
      EXPECT_EQ(std::filesystem::read_symlink(dir / name), to) << c.what << ": left as it was";
    }
    // As many entries as links: neither the missing target nor a temporary was created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator{}),
              static_cast<std::ptrdiff_t>(c.links.size()))
        << c.what << ": nothing made";
  }
}

}  // namespace
