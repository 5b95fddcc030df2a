#include "actions/bindings_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/read_file.hpp"

namespace sapling::actions::detail {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The refusal text in ParseBindings spells this number out as 1, so the two must change together.
constexpr int kVersion = 1;

// A JSON name is quoted as the file spells it, in double quotes (a file name
// takes single ones).
constexpr char kJsonQuote = '"';

// An integer the JSON holds exactly, within [lo, hi].
bool IntegerIn(const Json& j, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  // nlohmann's is_number_integer is also true for unsigned values, so this test has to come first:
  // a number above the int64 range would otherwise wrap in the cast. `hi` must not be negative, or
  // its own cast here turns into a huge bound. A float such as 1.0 matches neither branch and is
  // refused. `out` may already be written when the answer is false.
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(hi)) {
      return false;
    }
    out = static_cast<std::int64_t>(v);
    return out >= lo;
  }
  if (j.is_number_integer()) {
    out = j.get<std::int64_t>();
    return out >= lo && out <= hi;
  }
  return false;
}

bool IsInputKey(std::string_view key) {
  return key == "key" || key == "mouse" || key == "pad_button" || key == "pad_axis";
}

// Which input the binding object `j` names, in `kind`; why not when it names
// none, two, or has a key no binding has.
core::Error InputKind(const Json& j, std::string& kind) {
  for (const auto& [key, value] : j.items()) {
    (void)value;
    if (IsInputKey(key)) {
      if (!kind.empty()) {
        return core::Error("a binding has both " + core::detail::Quoted(kind, kJsonQuote) +
                           " and " + core::detail::Quoted(key, kJsonQuote));
      }
      kind = key;
    } else if (key != "direction") {
      return core::Error("unknown key " + core::detail::Quoted(key, kJsonQuote) + " in a binding");
    }
  }
  if (kind.empty()) {
    return core::Error(
        "a binding names no input (\"key\", \"mouse\", \"pad_button\" or \"pad_axis\")");
  }
  if (j.contains("direction") && kind != "pad_axis") {
    return core::Error("\"direction\" belongs to \"pad_axis\" bindings only");
  }
  return core::NoError();
}

core::Error ParseKey(const Json& v, Binding& out) {
  std::int64_t n = 0;
  if (!IntegerIn(v, 0, 511, n)) {
    return core::Error("\"key\" must be a scancode from 0 to 511");
  }
  out = KeyBinding(static_cast<input::Key>(n));
  return core::NoError();
}

core::Error ParseMouse(const Json& v, Binding& out) {
  std::int64_t n = 0;
  if (!IntegerIn(v, 1, 5, n)) {
    return core::Error("\"mouse\" must be a button from 1 to 5");
  }
  out = MouseBinding(static_cast<input::MouseButton>(n));
  return core::NoError();
}

core::Error ParsePadButton(const Json& v, Binding& out) {
  input::PadButton button{};
  if (!v.is_string() || !input::PadButtonFromName(v.get_ref<const std::string&>(), button)) {
    return core::Error("\"pad_button\" must be a button name such as \"south\"");
  }
  out = PadButtonBinding(button);
  return core::NoError();
}

// `j` is the whole binding, since the axis takes its "direction" too.
core::Error ParsePadAxis(const Json& j, Binding& out) {
  const Json& v = j.at("pad_axis");
  input::PadAxis axis{};
  if (!v.is_string() || !input::PadAxisFromName(v.get_ref<const std::string&>(), axis)) {
    return core::Error("\"pad_axis\" must be an axis name such as \"left_x\"");
  }
  std::int64_t n = 0;
  const auto dir = j.find("direction");
  if (dir == j.end() || !IntegerIn(*dir, -1, 1, n) || n == 0) {
    return core::Error("\"pad_axis\" needs a \"direction\" of 1 or -1");
  }
  out = PadAxisBinding(axis, static_cast<std::int8_t>(n));
  return core::NoError();
}

// Why `j` is no binding, or no error with `out` filled.
core::Error ParseBinding(const Json& j, Binding& out) {
  if (!j.is_object()) {
    return core::Error("a binding is not an object");
  }
  std::string kind;
  if (core::Error why = InputKind(j, kind)) {
    return why;
  }
  if (kind == "key") {
    return ParseKey(j.at(kind), out);
  }
  if (kind == "mouse") {
    return ParseMouse(j.at(kind), out);
  }
  if (kind == "pad_button") {
    return ParsePadButton(j.at(kind), out);
  }
  return ParsePadAxis(j, out);
}

// Why `root` is not a bindings file's top level: an object of exactly
// "version" (this one) and "actions" (an object).
core::Error CheckTopLevel(const Json& root) {
  if (root.is_discarded()) {
    return core::Error("not valid JSON");
  }
  if (!root.is_object()) {
    return core::Error("the top level is not an object");
  }
  for (const auto& [key, value] : root.items()) {
    (void)value;
    if (key != "version" && key != "actions") {
      return core::Error("unknown key " + core::detail::Quoted(key, kJsonQuote) +
                         " at the top level");
    }
  }
  std::int64_t version = 0;
  const auto v = root.find("version");
  if (v == root.end() || !IntegerIn(*v, kVersion, kVersion, version)) {
    return core::Error("\"version\" must be 1");
  }
  const auto list = root.find("actions");
  if (list == root.end() || !list->is_object()) {
    return core::Error("\"actions\" must be an object of action names");
  }
  return core::NoError();
}

// The bindings of the action `name`, from its list in the file.
core::Error ParseAction(const std::string& name, const Json& bindings, NamedBindings& out) {
  if (!bindings.is_array()) {
    return core::Error("the bindings of " + core::detail::Quoted(name, kJsonQuote) +
                       " are not a list");
  }
  if (bindings.size() > kMaxBindingsPerAction) {
    return core::Error(core::detail::Quoted(name, kJsonQuote) + " has more than " +
                       std::to_string(kMaxBindingsPerAction) + " bindings");
  }
  out.name = name;
  for (const Json& b : bindings) {
    Binding binding;
    if (core::Error why = ParseBinding(b, binding)) {
      return core::Error("in " + core::detail::Quoted(name, kJsonQuote) + ": " + why.Message());
    }
    out.bindings.push_back(binding);
  }
  return core::NoError();
}

}  // namespace

using core::detail::ErrnoText;

std::string WriteBindings(const std::vector<NamedBindings>& actions) {
  // The ordered JSON type keeps members in insertion order, so actions are written in the order
  // given and "version" comes ahead of them. If two entries share a name, the later list replaces
  // the earlier one in its place.
  OrderedJson all = OrderedJson::object();
  for (const NamedBindings& action : actions) {
    OrderedJson list = OrderedJson::array();
    for (const Binding& b : action.bindings) {
      OrderedJson entry;
      switch (b.Kind) {
        case BindingKind::Key:
          entry["key"] = b.Code;
          break;
        case BindingKind::MouseButton:
          entry["mouse"] = b.Code;
          break;
        case BindingKind::PadButton:
          entry["pad_button"] = input::PadButtonName(static_cast<input::PadButton>(b.Code));
          break;
        case BindingKind::PadAxis:
          entry["pad_axis"] = input::PadAxisName(static_cast<input::PadAxis>(b.Code));
          entry["direction"] = static_cast<int>(b.Direction);
          break;
      }
      list.push_back(std::move(entry));
    }
    all[action.name] = std::move(list);
  }
  OrderedJson root;
  root["version"] = kVersion;
  root["actions"] = std::move(all);
  // A name that isn't UTF-8 is written with U+FFFD in its place instead of
  // throwing; such a file then names an action the game doesn't have.
  return root.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

core::Error ParseBindings(std::string_view text, std::vector<NamedBindings>& out) {
  out.clear();
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return core::Error("empty");
  }
  const Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (core::Error why = CheckTopLevel(root)) {
    return why;
  }
  std::vector<NamedBindings> parsed;
  for (const auto& [name, bindings] : root.at("actions").items()) {
    NamedBindings entry;
    if (core::Error why = ParseAction(name, bindings, entry)) {
      return why;
    }
    parsed.push_back(std::move(entry));
  }
  out = std::move(parsed);
  return core::NoError();
}

core::Error ReadBindingsFile(const std::string& path, std::string& out) {
  return core::detail::ReadSmallFile(path, kMaxBindingsFileBytes, "a bindings file", out);
}

namespace {

// The file a save replaces: `path` itself, or the file at the end of the
// symbolic links `path` starts, so a link into a dotfiles directory stays a
// link and its file gets the new text.
core::Error FileToReplace(const std::string& path, std::string& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    out = path;  // a new file, or one the open below reports on
    return core::NoError();
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    const int reason = errno;
    if (reason == ELOOP) {
      return core::Error("'" + path + "' is a symbolic link that loops");
    }
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (reason == ENOENT || reason == ENOTDIR) {
      return core::Error("'" + path + "' is a symbolic link to '" + to + "', which does not exist");
    }
    return core::Error("could not follow the symbolic link '" + path + "': " + ErrnoText(reason));
  }
  out = real;
  std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  return core::NoError();
}

// A name beside `path` no one else could guess, for O_EXCL to make.
std::string TemporaryName(const std::string& path) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      static_cast<std::uint64_t>(::getpid()) << 32U ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      counter.fetch_add(0x9e3779b97f4a7c15ULL);
  // splitmix64's finalizer, so neighboring inputs give unrelated names.
  x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
  x ^= x >> 31U;
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = path + ".";
  for (int i = 0; i < 8; ++i) {
    name += kLetters[x % (sizeof kLetters - 1)];
    x /= sizeof kLetters - 1;
  }
  return name;
}

}  // namespace

namespace {

// A new file beside `target`, made with O_EXCL under a fresh name until one
// is free: its descriptor with its name in `temp`, or -1 with errno set.
int OpenBeside(const std::string& target, std::string& temp) {
  // Made with 0666, the kernel applies the umask; the umask itself is never
  // touched, since changing it for a moment changes it for every thread.
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      break;
    }
  }
  return fd;
}

// All of `text` into `fd`, whatever short writes and signals do; false with
// errno set when a write fails.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The new file's bytes, on the disk: a file saved over keeps its
// permissions, given before any byte is in. False with errno set.
bool FillFile(int fd, const std::string& target, const std::string& text) {
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::fchmod(fd, st.st_mode & 0777) != 0) {
      return false;
    }
  }
  return WriteAll(fd, text) && ::fsync(fd) == 0;
}

}  // namespace

core::Error WriteFileWhole(const std::string& path, const std::string& text) {
  std::string target;
  if (core::Error why = FileToReplace(path, target)) {
    return why;
  }
  std::string temp;
  const int fd = OpenBeside(target, temp);
  if (fd < 0) {
    return core::Error("could not write beside '" + target + "': " + ErrnoText(errno));
  }
  // Whatever fails from here, the temporary file goes and the target stays.
  const auto fail = [&](int reason) {
    ::unlink(temp.c_str());
    return core::Error("could not write '" + target + "': " + ErrnoText(reason));
  };
  if (!FillFile(fd, target, text)) {
    const int reason = errno;
    ::close(fd);
    return fail(reason);
  }
  if (::close(fd) != 0) {
    return fail(errno);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(errno);
  }
  return core::NoError();
}

}  // namespace sapling::actions::detail
