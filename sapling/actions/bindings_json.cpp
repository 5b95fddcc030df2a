/*
 * Turns named lists of input bindings into JSON text and back, and moves such text to and from
 * disk. Saving takes the text from WriteBindings to WriteFileWhole; loading takes it from
 * ReadBindingsFile to ParseBindings, which hands each array entry to ParseBinding. Apart from
 * WriteBindings, these functions report failure as a one-line reason and success as an empty
 * string, so a caller tests the returned string before it uses the output. Parsing is strict: one
 * unknown key or value out of range refuses the whole text, and no partial result comes out.
 */
#include "actions/bindings_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/read_file.hpp"

namespace sapling::actions::detail {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The refusal text in ParseBindings spells this number out as 1, so the two must change together.
constexpr int kVersion = 1;

std::string Quoted(std::string_view s) {
  std::string quoted;
  quoted.reserve(s.size() + 2);
  quoted.append(1, '"').append(s).append(1, '"');
  return quoted;
}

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

// Why `j` is no binding, or "" with `out` filled.
std::string ParseBinding(const Json& j, Binding& out) {
  if (!j.is_object()) {
    return "a binding is not an object";
  }
  // Points at a string literal, not into the JSON, and doubles as the "input already seen" flag:
  // {"key": 4, "mouse": 1} stops at the second of the two. The same key written twice isn't caught
  // here, because the parser has already merged it into one member.
  const char* kind = nullptr;
  for (const auto& [key, value] : j.items()) {
    (void)value;
    if (key == "key" || key == "mouse" || key == "pad_button" || key == "pad_axis") {
      if (kind != nullptr) {
        return "a binding has both \"" + std::string(kind) + "\" and " + Quoted(key);
      }
      kind = key == "key"          ? "key"
             : key == "mouse"      ? "mouse"
             : key == "pad_button" ? "pad_button"
                                   : "pad_axis";
    } else if (key != "direction") {
      return "unknown key " + Quoted(key) + " in a binding";
    }
  }
  if (kind == nullptr) {
    return "a binding names no input (\"key\", \"mouse\", \"pad_button\" or \"pad_axis\")";
  }
  const std::string k = kind;
  // Checked after the loop, since the direction may come up before the input it belongs to is
  // known.
  if (j.contains("direction") && k != "pad_axis") {
    return "\"direction\" belongs to \"pad_axis\" bindings only";
  }
  const Json& v = j.at(k);
  std::int64_t n = 0;
  if (k == "key") {
    if (!IntegerIn(v, 0, 511, n)) {
      return "\"key\" must be a scancode from 0 to 511";
    }
    out = KeyBinding(static_cast<input::Key>(n));
  } else if (k == "mouse") {
    if (!IntegerIn(v, 1, 5, n)) {
      return "\"mouse\" must be a button from 1 to 5";
    }
    out = MouseBinding(static_cast<input::MouseButton>(n));
  } else if (k == "pad_button") {
    input::PadButton button{};
    if (!v.is_string() || !input::PadButtonFromName(v.get_ref<const std::string&>(), button)) {
      return "\"pad_button\" must be a button name such as \"south\"";
    }
    out = PadButtonBinding(button);
  } else {
    input::PadAxis axis{};
    if (!v.is_string() || !input::PadAxisFromName(v.get_ref<const std::string&>(), axis)) {
      return "\"pad_axis\" must be an axis name such as \"left_x\"";
    }
    const auto dir = j.find("direction");
    // The range -1 to 1 lets 0 through, so it is ruled out separately. IntegerIn runs before `n`
    // is compared, which means `n` holds the direction by then.
    if (dir == j.end() || !IntegerIn(*dir, -1, 1, n) || n == 0) {
      return "\"pad_axis\" needs a \"direction\" of 1 or -1";
    }
    out = PadAxisBinding(axis, static_cast<std::int8_t>(n));
  }
  return {};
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

std::string ParseBindings(std::string_view text, std::vector<NamedBindings>& out) {
  out.clear();
  // Blank text gets its own reason here; the parser would only call it invalid JSON.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return "empty";
  }
  // With exceptions off, a syntax error comes back as a discarded value, which must be tested
  // before anything else is asked of `root`.
  const Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    return "not valid JSON";
  }
  if (!root.is_object()) {
    return "the top level is not an object";
  }
  for (const auto& [key, value] : root.items()) {
    (void)value;
    if (key != "version" && key != "actions") {
      return "unknown key " + Quoted(key) + " at the top level";
    }
  }
  std::int64_t version = 0;
  const auto v = root.find("version");
  // With both bounds equal to kVersion only the integer 1 passes; "1" and 1.0 are refused.
  if (v == root.end() || !IntegerIn(*v, kVersion, kVersion, version)) {
    return "\"version\" must be 1";
  }
  const auto list = root.find("actions");
  if (list == root.end() || !list->is_object()) {
    return "\"actions\" must be an object of action names";
  }
  // Collected aside and moved to `out` at the very end, so a bad binding in the last action still
  // leaves `out` empty. The plain Json type sorts its members, so the actions arrive ordered by
  // name and not as the file lists them.
  std::vector<NamedBindings> parsed;
  for (const auto& [name, bindings] : list->items()) {
    if (!bindings.is_array()) {
      return "the bindings of " + Quoted(name) + " are not a list";
    }
    if (bindings.size() > kMaxBindingsPerAction) {
      return Quoted(name) + " has more than " + std::to_string(kMaxBindingsPerAction) + " bindings";
    }
    NamedBindings entry{name, {}};
    for (const Json& b : bindings) {
      Binding binding;
      if (std::string why = ParseBinding(b, binding); !why.empty()) {
        return "in " + Quoted(name) + ": " + why;
      }
      entry.bindings.push_back(binding);
    }
    parsed.push_back(std::move(entry));
  }
  out = std::move(parsed);
  return {};
}

// The third argument is worded to fit the reader's message for a file that is too large. On
// failure `out` is left empty.
std::string ReadBindingsFile(const std::string& path, std::string& out) {
  return core::detail::ReadSmallFile(path, kMaxBindingsFileBytes, "a bindings file", out);
}

std::string WriteFileWhole(const std::string& path, const std::string& text) {
  // mkstemp replaces the six X's in this string with the name it chose. Staying in the same
  // directory keeps both names on one filesystem, which rename needs.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return "could not write beside '" + path + "': " + ErrnoText(errno);
  }
  const auto fail = [&](const char* what) {
    // Saved first, because close and unlink may overwrite errno.
    const int reason = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::string(what) + " '" + path + "': " + ErrnoText(reason);
  };
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from `done` until the whole text is
  // out.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail("could not write");
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that `path` isn't pointed at data that has not reached the disk.
  if (::fsync(fd) != 0) {
    return fail("could not write");
  }
  // mkstemp makes the file private; a bindings file is an ordinary one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
  // A delayed write error can surface here, so the file is closed before the rename. `fail` isn't
  // used from here on because it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int reason = errno;
    ::unlink(temp.c_str());
    return "could not write '" + path + "': " + ErrnoText(reason);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    ::unlink(temp.c_str());
    return "could not write '" + path + "': " + ErrnoText(reason);
  }
  return {};
}

}  // namespace sapling::actions::detail
