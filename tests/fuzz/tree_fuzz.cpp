#include "fuzz/tree_fuzz.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "support/recording_renderer.hpp"

namespace treefuzz {
namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
using core::Error;

// A pass result: nullopt for "no error", else the error's text.
using Outcome = std::optional<std::string>;

// What a callback throws, and the outcome of an operation it was thrown out
// of. The tree must be left as if the pass had returned an error there.
struct FuzzThrow {};
const std::string kThrown = "(an exception)";

constexpr int kMaxSlots = 10;        // pool slots at most; the root is held apart
constexpr int kRootRef = kMaxSlots;  // the operand value that names the root
constexpr int kLinkedParent = -1;    // Remove's parent operand: the node's linked parent
constexpr int kMaxNodes = 40;        // nodes made per run, the root not counted
constexpr int kMaxCallbacks = 64;    // callbacks registered per run
constexpr int kMaxDepth = 3;         // how deep callback actions may nest
constexpr int kRunBudget = 400;      // callback runs per step that still act
// A node attached in several places is walked once per path to it, so walks
// can grow exponentially; attachments and nested passes that would make one
// walk visit more nodes than this are skipped on both sides.
constexpr long kMaxWalk = 150;
// Ballast: nodes of the built-in kinds with no callbacks of the run's own,
// hung as deep chains or wide rows under a node of the pool. Operations never
// aim at them (a callback's parent, sibling or child that is one is "none"),
// so they don't blur the comparison; they are walked, freed with their
// subtree by "free child by pointer", dropped with their parent, and in rows
// some free themselves from their one update callback. A walk counts them
// as nothing towards kMaxWalk.
constexpr int kMaxFillers = 500;  // per run
constexpr int kMaxChain = 400;
constexpr int kMaxRow = 400;

// ---------------------------------------------------------------------------
// What the operations are made of.

enum class Kind : std::uint8_t {
  Plain,
  Positioned,
  Sprite,
  SpriteNoTexture,
  SpriteFailingDraw,
  Camera,
  CameraNoCamera,
};
constexpr int kKinds = 7;

bool IsPositioned(Kind k) { return k != Kind::Plain; }
bool IsSprite(Kind k) {
  return k == Kind::Sprite || k == Kind::SpriteNoTexture || k == Kind::SpriteFailingDraw;
}
bool HasTexture(Kind k) { return k == Kind::Sprite || k == Kind::SpriteFailingDraw; }
bool IsCamera(Kind k) { return k == Kind::Camera || k == Kind::CameraNoCamera; }

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Plain:
      return "Node";
    case Kind::Positioned:
      return "Node2D";
    case Kind::Sprite:
      return "Sprite2D";
    case Kind::SpriteNoTexture:
      return "Sprite2D(no texture)";
    case Kind::SpriteFailingDraw:
      return "Sprite2D(failing draw)";
    case Kind::Camera:
      return "Camera2D";
    case Kind::CameraNoCamera:
      return "Camera2D(no camera)";
  }
  return "?";
}

enum class CbKind : std::uint8_t { Ready, Update, Draw };
constexpr std::array<char, 3> kCbLetter{'R', 'U', 'D'};

// Whom a callback's action is aimed at, seen from the callback's own node.
enum class TargetKind : std::uint8_t { Self, Parent, Sibling, Child, Slot, Root };
constexpr int kTargetKinds = 6;

struct Target {
  TargetKind kind = TargetKind::Self;
  std::uint8_t index = 0;  // which sibling, child or slot
};

enum class Action : std::uint8_t {
  Nothing,
  Fail,
  Attach,
  Free,
  SetMode,
  Register,
  Drop,
  Create,
  SetVisible,
  Move,
  Pass,
  Remove,  // removeChild on the node's linked parent, without Free: it may become a stray
  Throw,   // an exception out of the callback
};

// What one callback does each time it runs. Both worlds interpret the same
// description, each on its own tree.
struct Desc {
  Action action = Action::Nothing;
  Target a;  // the node acted on (the child, for Attach)
  Target b;  // the new parent, for Attach
  std::uint8_t mode = 0;
  CbKind regKind = CbKind::Update;
  std::uint32_t regSeed = 0;  // describes the callback that Register adds
  Kind createKind = Kind::Plain;
  std::uint8_t slot = 0;
  bool flag = false;   // SetVisible's value; Pass: draw instead of update
  bool twice = false;  // Attach: leave the child listed where it is as well
  int x = 0;
  int y = 0;
};

// Mostly the three named modes, Default the most, sometimes a value beyond.
std::uint8_t DecodeMode(std::uint8_t b) {
  if (b < 112) {
    return 0;
  }
  if (b < 168) {
    return 1;
  }
  if (b < 224) {
    return 2;
  }
  return b;
}

template <class Src>
Target DecodeTarget(Src& s) {
  const std::uint8_t b = s.Next();
  return Target{static_cast<TargetKind>(b % kTargetKinds), static_cast<std::uint8_t>(b / 6)};
}

template <class Src>
int DecodeCoord(Src& s) {
  return static_cast<int>(s.Next() % 33) - 16;
}

template <class Src>
Desc DecodeDesc(Src& s, CbKind kind) {
  // Doing nothing and failing come up often, so passes both finish and fail;
  // attaching and freeing most, as they change what is being walked.
  static constexpr std::array<Action, 32> kTable{
      Action::Nothing, Action::Nothing, Action::Nothing,  Action::Throw,    Action::Fail,
      Action::Fail,    Action::Fail,    Action::Attach,   Action::Attach,   Action::Attach,
      Action::Attach,  Action::Attach,  Action::Attach,   Action::Free,     Action::Free,
      Action::Free,    Action::Free,    Action::Free,     Action::Remove,   Action::SetMode,
      Action::SetMode, Action::SetMode, Action::Register, Action::Register, Action::Register,
      Action::Drop,    Action::Drop,    Action::Create,   Action::Create,   Action::SetVisible,
      Action::Move,    Action::Pass,
  };
  Desc d;
  d.action = kTable[s.Next() % kTable.size()];
  d.a = DecodeTarget(s);
  d.b = DecodeTarget(s);
  d.mode = DecodeMode(s.Next());
  d.regKind = static_cast<CbKind>(s.Next() % 3);
  for (int i = 0; i < 4; ++i) {
    d.regSeed = (d.regSeed << 8) | s.Next();
  }
  d.createKind = static_cast<Kind>(s.Next() % kKinds);
  d.slot = s.Next();  // taken modulo the pool size where it is used
  d.flag = (s.Next() & 1u) != 0;
  d.twice = s.Next() % 4 == 0;
  d.x = DecodeCoord(s);
  d.y = DecodeCoord(s);
  if (kind == CbKind::Ready && d.action == Action::Fail) {
    // A failing ready callback ends the process by design; not a fuzz case.
    d.action = Action::Nothing;
  }
  return d;
}

// Callbacks registered by callbacks take their description from a seed, so
// both worlds derive the same one without reading the input.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint8_t Next() {
    if (left_ == 0) {
      std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      bits_ = z ^ (z >> 31);
      left_ = 8;
    }
    --left_;
    const auto byte = static_cast<std::uint8_t>(bits_ & 0xFFu);
    bits_ >>= 8;
    return byte;
  }

 private:
  std::uint64_t state_;
  std::uint64_t bits_ = 0;
  int left_ = 0;
};

Desc DescFromSeed(std::uint32_t seed, CbKind kind) {
  SplitMix s(seed);
  return DecodeDesc(s, kind);
}

const char* ActionName(Action a) {
  switch (a) {
    case Action::Nothing:
      return "nothing";
    case Action::Fail:
      return "fail";
    case Action::Attach:
      return "attach";
    case Action::Free:
      return "free";
    case Action::SetMode:
      return "mode";
    case Action::Register:
      return "register";
    case Action::Drop:
      return "drop";
    case Action::Create:
      return "create";
    case Action::SetVisible:
      return "visible";
    case Action::Move:
      return "move";
    case Action::Pass:
      return "pass";
    case Action::Remove:
      return "remove";
    case Action::Throw:
      return "throw";
  }
  return "?";
}

std::string TargetText(Target t) {
  static constexpr std::array<const char*, kTargetKinds> kNames{"self",  "parent", "sibling",
                                                                "child", "slot",   "root"};
  std::string s = kNames[static_cast<int>(t.kind)];
  if (t.kind == TargetKind::Sibling || t.kind == TargetKind::Child || t.kind == TargetKind::Slot) {
    s += std::to_string(t.index);
  }
  return s;
}

std::string DescText(const Desc& d) {
  std::string s = ActionName(d.action);
  switch (d.action) {
    case Action::Attach:
      s += " " + TargetText(d.a) + " to " + TargetText(d.b) + (d.twice ? " (twice)" : "");
      break;
    case Action::Free:
    case Action::Remove:
    case Action::SetVisible:
    case Action::Move:
      s += " " + TargetText(d.a);
      break;
    case Action::SetMode:
      s += " " + TargetText(d.a) + "=" + std::to_string(d.mode);
      break;
    case Action::Register:
      s += std::string(" ") + kCbLetter[static_cast<int>(d.regKind)] + " on " + TargetText(d.a);
      break;
    case Action::Drop:
    case Action::Create:
      s += " slot" + std::to_string(d.slot);
      break;
    case Action::Pass:
      s += std::string(d.flag ? " draw " : " update ") + TargetText(d.a);
      break;
    default:
      break;
  }
  return s;
}

// ---------------------------------------------------------------------------
// What both worlds record, in order, for comparison.

struct Event {
  char type;  // R U D: a callback ran; T: a texture draw; O Z: camera offset and
              // zoom; C: SetCamera; X N: an attachment refused (cycle, null)
  int node;
  int cb;
  int depth;  // nesting of callback actions when it happened
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const Event&) const = default;
};

std::string EventText(const Event& e) {
  std::ostringstream out;
  out << e.type << " n" << e.node;
  switch (e.type) {
    case 'R':
    case 'U':
    case 'D':
      out << " cb" << e.cb;
      break;
    case 'X':
      out << " <- n" << e.cb;
      break;
    case 'T':
      out << " at (" << e.x << ", " << e.y << ") rot " << e.z;
      break;
    case 'O':
      out << " offset (" << e.x << ", " << e.y << ")";
      break;
    case 'Z':
      out << " zoom " << e.z;
      break;
    default:
      break;
  }
  out << " [depth " << e.depth << "]";
  return out.str();
}

// One node as both worlds see it between steps.
struct NodeSnap {
  bool alive = false;
  std::string name;
  int parent = -1;  // -2: a link to something that is not a live node
  std::vector<int> children;
  int mode = 0;
  bool processing = false;
  double gx = 0;
  double gy = 0;
  bool visible = false;
  bool operator==(const NodeSnap&) const = default;
};

std::string SnapText(const NodeSnap& s) {
  if (!s.alive) {
    return "destroyed";
  }
  std::ostringstream out;
  out << "name=" << s.name << " parent=" << s.parent << " children=[";
  for (std::size_t i = 0; i < s.children.size(); ++i) {
    out << (i ? "," : "") << s.children[i];
  }
  out << "] mode=" << s.mode << " processing=" << s.processing << " global=(" << s.gx << ", "
      << s.gy << ") visible=" << s.visible;
  return out.str();
}

std::string NodeName(int id) { return id == 0 ? std::string("Root") : "n" + std::to_string(id); }

std::string FailText(int cb, long run) {
  return "fail cb" + std::to_string(cb) + " run" + std::to_string(run);
}

std::string DrawFailText(int id) { return "draw failed n" + std::to_string(id); }

// Points standard error at a memory file for the length of one call, to
// check the line that a refused attachment logs without printing it.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    fd_ = ::memfd_create("treefuzz-log", 0);
    saved_ = ::dup(STDERR_FILENO);
    if (fd_ >= 0 && saved_ >= 0) {
      ::dup2(fd_, STDERR_FILENO);
    }
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { Finish(); }

  std::string Finish() {
    std::string text;
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    if (fd_ >= 0) {
      ::lseek(fd_, 0, SEEK_SET);
      char buf[512];
      ssize_t n = 0;
      while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<std::size_t>(n));
      }
      ::close(fd_);
      fd_ = -1;
    }
    return text;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
};

// "YYYY/MM/DD HH:MM:SS <message>\n", exactly one line.
bool IsLogLine(const std::string& text, const std::string& message) {
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() != kShape.size() + message.size() + 1 || text.back() != '\n') {
    return false;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
      return false;
    }
  }
  return text.compare(kShape.size(), message.size(), message) == 0;
}

std::string CycleRefusal(const std::string& parent, const std::string& child) {
  return "Node(" + parent + ") AddChild: '" + child +
         "' is this node or one of its ancestors, not attached";
}

std::string NullRefusal(const std::string& parent) {
  return "Node(" + parent + ") AddChild: child is null, not attached";
}

int PoolSize(const Options& options) {
  return std::clamp(static_cast<int>(options.slots), 1, kMaxSlots);
}

// ---------------------------------------------------------------------------
// The real tree.

class RealWorld {
 public:
  explicit RealWorld(const Options& options)
      : fault_(options.fault),
        nestedWalks_(options.nestedListWalks),
        slots_(PoolSize(options)),
        renderer_(std::make_shared<Tracer>(*this)) {
    root_ = node::NewNode();
    root_->Name = "Root";
    registry_.push_back(Rec{root_, root_.get(), Kind::Plain, nullptr, nullptr, false});
    activeReady_.push_back(0);
    idOf_[Key(root_.get())] = 0;
  }
  RealWorld(const RealWorld&) = delete;
  RealWorld& operator=(const RealWorld&) = delete;

  void BeginStep() {
    trace.clear();
    stepRuns_ = 0;
  }

  void Create(int slot, Kind kind, int x, int y) {
    if (made_ >= kMaxNodes) {
      return;
    }
    ++made_;
    const int id = static_cast<int>(registry_.size());
    std::shared_ptr<node::Node> n;
    switch (kind) {
      case Kind::Plain:
        n = node::NewNode();
        break;
      case Kind::Positioned:
        n = node::NewNode2D();
        break;
      case Kind::Sprite:
      case Kind::SpriteFailingDraw: {
        auto tex = std::make_shared<testing_support::FakeTexture>(32 + id, 16, NodeName(id));
        textures_[tex.get()] = TexInfo{id, kind == Kind::SpriteFailingDraw};
        n = node::NewSprite2D(std::move(tex));
        break;
      }
      case Kind::SpriteNoTexture:
        n = node::NewSprite2D(nullptr);
        break;
      case Kind::Camera:
        n = node::NewCamera2D(renderer_, std::make_shared<TraceCamera>(*this, id));
        break;
      case Kind::CameraNoCamera:
        n = node::NewCamera2D(nullptr, nullptr);
        break;
    }
    n->Name = NodeName(id);
    if (auto* p = dynamic_cast<node::Node2D*>(n.get())) {
      p->Position = core::Vector2{static_cast<double>(x), static_cast<double>(y)};
      p->Rotation = x * 0.5;
    }
    registry_.push_back(Rec{n, n.get(), kind, dynamic_cast<node::Node2D*>(n.get()),
                            dynamic_cast<node::Sprite2D*>(n.get()), false});
    activeReady_.push_back(0);
    idOf_[Key(n.get())] = id;
    ++stats.nodesMade;
    if (fault_ == ModelFault::LeakFirstNode && !hidden_) {
      hidden_ = n;
    }
    pool_[static_cast<std::size_t>(slot)] = std::move(n);
  }

  void Drop(int slot) { pool_[static_cast<std::size_t>(slot)].reset(); }

  // A chain of `length` fillers below the node `ref`; `kinds` picks each
  // level's kind (plain, positioned at the origin, sprite without texture).
  void Chain(int ref, int length, std::uint32_t kinds) {
    auto top = RefNode(ref);
    node::Node* parent = top.get();
    for (int i = 0; parent != nullptr && i < length && fillers_ < kMaxFillers; ++i) {
      std::shared_ptr<node::Node> f = MakeFiller(static_cast<int>((kinds >> (i % 16 * 2)) & 3u));
      parent->AddChild(f);
      parent = f.get();
    }
  }

  // `width` fillers as the last children of `ref`; every `stride`-th frees
  // itself from its update callback the first time it processes.
  void Row(int ref, int width, int stride) {
    auto parent = RefNode(ref);
    for (int i = 0; parent && i < width && fillers_ < kMaxFillers; ++i) {
      std::shared_ptr<node::Node> f = MakeFiller(0);
      if (stride > 0 && i % stride == 0) {
        f->OnUpdate([raw = f.get()] { return raw->Free(); });
      }
      parent->AddChild(f);
    }
  }

  // A pass on a node of the pool called through a raw pointer, as
  // `current->Update()` is: a callback may drop the slot, the last owner.
  Outcome SlotPass(int slot, bool draw) {
    node::Node* const n = pool_[static_cast<std::size_t>(slot)].get();
    if (n == nullptr || WalkTooLong(n, nullptr, nullptr)) {
      return std::nullopt;
    }
    ++stats.passes;
    Outcome out = Catching([&] { return Of(draw ? n->Draw(*renderer_) : n->Update()); });
    if (out) {
      ++stats.failedPasses;
    }
    return out;
  }

  // Ready callbacks run here: one may throw.
  Outcome Attach(int childRef, int parentRef, bool twice) {
    auto child = RefNode(childRef);
    auto parent = RefNode(parentRef);
    if (!child || !parent) {
      return std::nullopt;
    }
    return Catching([&] {
      Reattach(parent, child, twice);
      return Outcome();
    });
  }

  // A chain of `length` fillers built from its bottom: each new filler
  // adopts the chain so far; the top then goes below `ref`.
  void BottomUp(int ref, int length, std::uint32_t kinds) {
    auto parent = RefNode(ref);
    std::shared_ptr<node::Node> top;
    for (int i = 0; parent && i < length && fillers_ < kMaxFillers; ++i) {
      std::shared_ptr<node::Node> f = MakeFiller(static_cast<int>((kinds >> (i % 16 * 2)) & 3u));
      if (top) {
        f->AddChild(top);
      }
      top = std::move(f);
    }
    if (top) {
      parent->AddChild(top);
    }
  }

  // removeChild alone, on `parentRef` or (kLinkedParent) on the node's
  // linked parent: the node keeps its link, and becomes a stray.
  Outcome Remove(int childRef, int parentRef) {
    auto child = RefNode(childRef);
    if (!child) {
      return std::nullopt;
    }
    return DoRemove(
        parentRef == kLinkedParent ? AsNode(child->GetParent()) : RefNode(parentRef).get(),
        child.get());
  }

  // The `which`-th stray (a node whose link names a parent that doesn't
  // list it), one of its children or itself as the new parent, and its
  // linked parent or an ancestor `up` links above that as the child.
  Outcome StrayReparent(int which, int childIndex, int up, bool twice) {
    std::vector<node::Node*> strays;
    for (const Rec& rec : registry_) {
      if (rec.filler || rec.weak.expired() || rec.raw->GetParent() == nullptr) {
        continue;
      }
      if (!Lists(*AsNode(rec.raw->GetParent()), rec.raw)) {
        strays.push_back(rec.raw);
      }
    }
    if (strays.empty()) {
      return std::nullopt;
    }
    node::Node* const stray = strays[static_cast<std::size_t>(which) % strays.size()];
    std::vector<node::Node*> below{stray};
    for (std::size_t i = 0; i < stray->GetChildCount(); ++i) {
      if (node::Node* c = Aimable(AsNode(stray->GetChild(i).get()))) {
        below.push_back(c);
      }
    }
    node::Node* const newParent = below[static_cast<std::size_t>(childIndex) % below.size()];
    node::Node* child = AsNode(stray->GetParent());
    for (int i = 0; i < up && child->GetParent() != nullptr; ++i) {
      child = AsNode(child->GetParent());
    }
    auto sharedParent = Shared(newParent);
    auto sharedChild = Shared(child);
    if (!sharedParent || !sharedChild) {
      Flag("a stray's family is not alive");
      return std::nullopt;
    }
    return Catching([&] {
      Reattach(sharedParent, sharedChild, twice);
      return Outcome();
    });
  }

  void AttachNull(int parentRef) {
    auto parent = RefNode(parentRef);
    if (!parent) {
      return;
    }
    StderrCapture capture;
    parent->AddChild(nullptr);
    const std::string log = capture.Finish();
    if (!IsLogLine(log, NullRefusal(parent->Name))) {
      Flag("attaching null to " + parent->Name + " logged '" + log + "'");
    }
    trace.push_back(Event{'N', IdOf(parent.get()), -1, depth_});
    ++stats.refused;
  }

  Outcome Free(int ref) {
    auto n = RefNode(ref);
    if (!n) {
      return std::nullopt;
    }
    return DoFree(n.get());
  }

  // Frees a child reached only through a raw pointer: the parent may hold
  // the last reference, so the node may be destroyed inside its own Free.
  Outcome FreeRaw(int parentRef, int index) {
    auto parent = RefNode(parentRef);
    if (!parent || parent->GetChildCount() == 0) {
      return std::nullopt;
    }
    node::INode* const raw =
        parent->GetChild(static_cast<std::size_t>(index) % parent->GetChildCount()).get();
    return DoFree(AsNode(raw));
  }

  void SetMode(int ref, std::uint8_t mode) {
    if (auto n = RefNode(ref)) {
      n->SetProcessMode(static_cast<node::ProcessMode>(mode));
    }
  }

  void Register(int ref, CbKind kind, const Desc& d) {
    if (auto n = RefNode(ref)) {
      RegisterOn(n.get(), kind, d);
    }
  }

  void SetVisible(int ref, bool visible) {
    if (auto n = RefNode(ref)) {
      DoSetVisible(n.get(), visible);
    }
  }

  void Move(int ref, int x, int y) {
    if (auto n = RefNode(ref)) {
      DoMove(n.get(), x, y);
    }
  }

  Outcome Enable(int ref) {
    auto n = RefNode(ref);
    auto* cam = dynamic_cast<node::Camera2D*>(n.get());
    if (cam == nullptr) {
      return std::nullopt;
    }
    return Of(cam->Enable());
  }

  Outcome UpdatePass() { return RootPass(false); }
  Outcome DrawPass() { return RootPass(true); }

  // Fills `out` (reused between steps to spare allocations).
  void Snapshot(std::vector<NodeSnap>& out) {
    out.resize(registry_.size());
    for (std::size_t id = 0; id < registry_.size(); ++id) {
      NodeSnap& s = out[id];
      s.children.clear();
      const Rec& rec = registry_[id];
      s.alive = !rec.weak.expired();
      if (!s.alive) {
        s = NodeSnap{};
        continue;
      }
      node::Node* const n = rec.raw;
      s.name = n->GetName();
      s.parent = IdOf(n->GetParent());
      const std::size_t count = n->GetChildCount();
      for (std::size_t i = 0; i < count; ++i) {
        s.children.push_back(IdOf(n->GetChild(i).get()));
      }
      if (n->GetChild(count) != nullptr) {
        Flag(n->Name + ".GetChild(" + std::to_string(count) + ") returned a node past the end");
      }
      if (rec.filler) {
        // Its place and its processing answer (one test); asking a deep
        // filler for its global position would cost its depth.
        s.mode = n->GetProcessMode();
        s.processing = n->IsProcessing();
        s.gx = 0;
        s.gy = 0;
        s.visible = false;
        continue;
      }
      s.mode = n->GetProcessMode();
      s.processing = n->IsProcessing();
      s.gx = 0;
      s.gy = 0;
      s.visible = false;
      if (rec.positioned != nullptr) {
        const core::Vector2 g = rec.positioned->GetGlobalPosition();
        s.gx = g.X;
        s.gy = g.Y;
      }
      if (rec.sprite != nullptr) {
        s.visible = rec.sprite->IsVisible();
      }
    }
  }

  // Lets go of every node this side holds; afterwards none may be alive.
  std::vector<int> ReleaseAllAndListSurvivors() {
    for (auto& slot : pool_) {
      slot.reset();
    }
    root_.reset();
    std::vector<int> alive;
    for (std::size_t id = 0; id < registry_.size(); ++id) {
      if (!registry_[id].weak.expired()) {
        alive.push_back(static_cast<int>(id));
      }
    }
    return alive;
  }

  std::string TakeFlag() { return std::exchange(flag_, {}); }

  std::vector<Event> trace;
  Stats stats;

 private:
  struct Rec {
    std::weak_ptr<node::Node> weak;
    node::Node* raw;
    Kind kind;
    node::Node2D* positioned;  // raw, as that kind, or null
    node::Sprite2D* sprite;
    bool filler;
  };
  struct TexInfo {
    int id;
    bool fails;
  };

  // Records every texture draw and camera change into the trace.
  class Tracer final : public rendering::Renderer2D {
   public:
    explicit Tracer(RealWorld& w) : w_(w) {}
    void Destroy() override {}
    Error Draw() override { return core::NoError(); }
    Error DrawTexture2D(const rendering::DrawTexture2DInput& in) override {
      return w_.OnTextureDraw(in);
    }
    Error SetCamera(std::shared_ptr<rendering::Camera2D> camera) override {
      w_.OnSetCamera(camera.get());
      current_ = std::move(camera);
      return core::NoError();
    }
    Error Update() override { return core::NoError(); }

   private:
    RealWorld& w_;
    std::shared_ptr<rendering::Camera2D> current_;
  };

  class TraceCamera final : public rendering::Camera2D {
   public:
    TraceCamera(RealWorld& w, int owner) : w_(w), owner_(owner) {}
    rendering::Camera2DModifiers GetModifiers() override { return {zoom_, offset_}; }
    core::Vector2 GetOffset() override { return offset_; }
    double GetZoom() override { return zoom_; }
    void SetOffset(core::Vector2 offset) override {
      offset_ = offset;
      w_.trace.push_back(Event{'O', owner_, -1, w_.depth_, offset.X, offset.Y, 0});
    }
    void SetZoom(double zoom) override {
      zoom_ = zoom;
      w_.trace.push_back(Event{'Z', owner_, -1, w_.depth_, 0, 0, zoom});
    }
    [[nodiscard]] int Owner() const { return owner_; }

   private:
    RealWorld& w_;
    int owner_;
    double zoom_ = 1;
    core::Vector2 offset_;
  };

  static const node::INode* Key(const node::INode* n) { return n; }

  std::shared_ptr<node::Node> MakeFiller(int kind) {
    std::shared_ptr<node::Node> f;
    Kind k = Kind::Plain;
    switch (kind) {
      case 1:
        f = node::NewNode2D();
        k = Kind::Positioned;
        break;
      case 2:
        f = node::NewSprite2D(nullptr);
        k = Kind::SpriteNoTexture;
        break;
      default:
        f = node::NewNode();
        break;
    }
    const int id = static_cast<int>(registry_.size());
    f->Name = NodeName(id);
    registry_.push_back(Rec{f, f.get(), k, nullptr, nullptr, true});
    activeReady_.push_back(0);
    idOf_[Key(f.get())] = id;
    ++fillers_;
    return f;
  }

  bool IsFiller(const node::INode* n) const {
    const int id = IdOf(n);
    return id >= 0 && registry_[static_cast<std::size_t>(id)].filler;
  }

  // What a callback's target resolves to: fillers are nobody.
  node::Node* Aimable(node::Node* n) const { return n != nullptr && IsFiller(n) ? nullptr : n; }

  // Every INode is a Node (INode's constructor is Node's alone), so the
  // cast is exact; a dynamic_cast per visited child would dominate the run.
  static node::Node* AsNode(node::INode* n) { return static_cast<node::Node*>(n); }

  static Outcome Of(const Error& err) { return err ? Outcome(err.Message()) : std::nullopt; }

  // Runs an operation that runs callbacks; one of them may throw.
  template <class F>
  Outcome Catching(F&& body) {
    try {
      return body();
    } catch (const FuzzThrow&) {
      ++stats.thrown;
      return kThrown;
    }
  }

  static bool Lists(const node::Node& parent, const node::Node* child) {
    for (std::size_t i = 0; i < parent.GetChildCount(); ++i) {
      if (parent.GetChild(i).get() == child) {
        return true;
      }
    }
    return false;
  }

  // Whether `to` is `from` or above it through parent links. A loop of links
  // (the tree let one be made) is reported instead of followed for ever.
  bool LinkReaches(const node::Node* from, const node::Node* to) {
    std::size_t steps = 0;
    for (const node::Node* up = from; up != nullptr;
         up = AsNode(const_cast<node::Node*>(up)->GetParent())) {
      if (up == to) {
        return true;
      }
      if (++steps > registry_.size()) {
        Flag("the parent links above " + from->Name + " go round in a loop");
        return false;
      }
    }
    return false;
  }

  Outcome DoRemove(node::Node* parent, node::Node* child) {
    if (parent == nullptr) {
      return std::nullopt;
    }
    ++stats.removes;
    return Of(parent->removeChild(child));
  }

  void Flag(const std::string& what) {
    if (flag_.empty()) {
      flag_ = what;
    }
  }

  // -1 for null, -2 for a pointer that is not a live node of this run.
  int IdOf(const node::INode* n) const {
    if (n == nullptr) {
      return -1;
    }
    const auto it = idOf_.find(Key(n));
    if (it == idOf_.end() || registry_[static_cast<std::size_t>(it->second)].weak.expired()) {
      return -2;
    }
    return it->second;
  }

  std::shared_ptr<node::Node> RefNode(int ref) const {
    return ref == kRootRef ? root_ : pool_[static_cast<std::size_t>(ref)];
  }

  std::shared_ptr<node::Node> Shared(node::INode* n) {
    const int id = IdOf(n);
    return id < 0 ? nullptr : registry_[static_cast<std::size_t>(id)].weak.lock();
  }

  bool Reaches(node::Node& from, const node::Node* to) {
    std::vector<node::Node*> stack{&from};
    while (!stack.empty()) {
      node::Node* n = stack.back();
      stack.pop_back();
      for (std::size_t i = 0; i < n->GetChildCount(); ++i) {
        node::Node* c = AsNode(n->GetChild(i).get());
        if (c == to) {
          return true;
        }
        stack.push_back(c);
      }
    }
    return false;
  }

  // How many nodes a walk from `n` visits, counting `extraChild` as one more
  // child of `extraParent`. Capped, so it stays cheap on a wide DAG.
  long Visits(node::Node* n, const node::Node* extraParent, node::Node* extraChild,
              std::unordered_map<const node::Node*, long>& memo) {
    if (const auto it = memo.find(n); it != memo.end()) {
      return it->second;
    }
    long total = IsFiller(n) ? 0 : 1;
    const std::size_t count = n->GetChildCount();
    for (std::size_t i = 0; i < count && total <= kMaxWalk; ++i) {
      total += Visits(AsNode(n->GetChild(i).get()), extraParent, extraChild, memo);
    }
    if (n == extraParent && total <= kMaxWalk) {
      total += Visits(extraChild, extraParent, extraChild, memo);
    }
    total = std::min(total, kMaxWalk + 1);
    memo[n] = total;
    return total;
  }

  bool WalkTooLong(node::Node* from, const node::Node* extraParent, node::Node* extraChild) {
    std::unordered_map<const node::Node*, long> memo;
    return Visits(from, extraParent, extraChild, memo) > kMaxWalk;
  }

  // Mostly a move (free, then attach); with `twice`, an attachment that
  // leaves the child listed where it already is.
  void Reattach(const std::shared_ptr<node::Node>& parent, const std::shared_ptr<node::Node>& child,
                bool twice) {
    if (!twice) {
      // A stray's Free fails: its linked parent doesn't list it.
      const node::INode* const linked = child->GetParent();
      const bool stray =
          linked != nullptr && !Lists(*AsNode(const_cast<node::INode*>(linked)), child.get());
      if (const Outcome err = DoFree(child.get()); err && !stray) {
        Flag("freeing " + child->Name + " to move it failed: " + *err);
      }
    }
    DoAttach(parent, child);
  }

  void DoAttach(const std::shared_ptr<node::Node>& parent,
                const std::shared_ptr<node::Node>& child) {
    // A cycle through child lists, or through parent links (a stray's).
    const bool cycle =
        child == parent || Reaches(*child, parent.get()) || LinkReaches(parent.get(), child.get());
    if (!cycle && WalkTooLong(root_.get(), parent.get(), child.get())) {
      return;
    }
    if (cycle) {
      if (child != parent && !Reaches(*child, parent.get())) {
        ++stats.linkRefused;
      }
      StderrCapture capture;
      parent->AddChild(child);
      const std::string log = capture.Finish();
      if (!IsLogLine(log, CycleRefusal(parent->Name, child->Name))) {
        Flag("refused attachment of " + child->Name + " to " + parent->Name + " logged '" + log +
             "'");
      }
      trace.push_back(Event{'X', IdOf(parent.get()), IdOf(child.get()), depth_});
      ++stats.refused;
      return;
    }
    if (inPass_) {
      AddSubtree(child.get(), walkable_);
    }
    parent->AddChild(child);
    ++stats.attaches;
  }

  Outcome DoFree(node::Node* n) {
    const bool attached = n->GetParent() != nullptr;
    const Error err = n->Free();
    if (!err && attached) {
      ++stats.frees;
    }
    return Of(err);
  }

  static void DoSetVisible(node::Node* n, bool visible) {
    if (auto* s = dynamic_cast<node::Sprite2D*>(n)) {
      s->SetVisible(visible);
    }
  }

  static void DoMove(node::Node* n, int x, int y) {
    if (auto* p = dynamic_cast<node::Node2D*>(n)) {
      p->Position = core::Vector2{static_cast<double>(x), static_cast<double>(y)};
      p->Rotation = y;
    }
    if (auto* c = dynamic_cast<node::Camera2D*>(n)) {
      c->Zoom = 1 + x / 8.0;
    }
  }

  // Adds `from` and everything below it to `seen`.
  void AddSubtree(node::Node* from, std::unordered_set<int>& seen) {
    seen.insert(IdOf(from));
    std::vector<node::Node*> stack{from};
    while (!stack.empty()) {
      node::Node* n = stack.back();
      stack.pop_back();
      for (std::size_t i = 0; i < n->GetChildCount(); ++i) {
        node::INode* c = n->GetChild(i).get();
        if (seen.insert(IdOf(c)).second) {
          stack.push_back(AsNode(c));
        }
      }
    }
  }

  Outcome RootPass(bool draw) {
    ++stats.passes;
    // What the pass itself may walk (not what callbacks walk on purpose): the
    // tree as it was when the pass began, and whatever is attached meanwhile.
    // A node freed before the pass is in neither.
    walkable_.clear();
    AddSubtree(root_.get(), walkable_);
    inPass_ = true;
    const std::size_t mark = trace.size();
    Outcome out = Catching([&] { return Of(draw ? root_->Draw(*renderer_) : root_->Update()); });
    inPass_ = false;
    for (std::size_t i = mark; i < trace.size(); ++i) {
      const Event& e = trace[i];
      if (e.depth == 0 && e.type != 'R' && e.type != 'X' && e.type != 'N' && e.type != 'C' &&
          walkable_.count(e.node) == 0) {
        Flag("the pass reached " + NodeName(e.node) +
             ", which was neither in the tree when the pass began nor attached during it: " +
             EventText(e));
      }
    }
    if (out) {
      ++stats.failedPasses;
    }
    return out;
  }

  Error OnTextureDraw(const rendering::DrawTexture2DInput& in) {
    const auto it = textures_.find(in.Texture);
    if (it == textures_.end()) {
      Flag("a texture that no sprite of this run owns was drawn");
      return core::NoError();
    }
    const int id = it->second.id;
    if (in.Rect != core::Rect2D{0, 0, 32.0 + id, 16}) {
      Flag(NodeName(id) + " drew rectangle " + in.Rect.String());
    }
    trace.push_back(Event{'T', id, -1, depth_, in.Position.X, in.Position.Y, in.Rotation});
    return it->second.fails ? Error(DrawFailText(id)) : core::NoError();
  }

  void OnSetCamera(rendering::Camera2D* camera) {
    const auto* tc = dynamic_cast<TraceCamera*>(camera);
    trace.push_back(Event{'C', tc ? tc->Owner() : -1, -1, depth_});
  }

  void RegisterOn(node::Node* target, CbKind kind, const Desc& d) {
    if (callbacks_ >= kMaxCallbacks) {
      return;
    }
    const int cb = callbacks_++;
    const int owner = IdOf(target);
    if (owner < 0) {
      Flag("registering on a node that is not alive");
      return;
    }
    std::weak_ptr<node::Node> weak = registry_[static_cast<std::size_t>(owner)].weak;
    // The callback knows its node by a raw pointer, as game code does: the
    // tree must never run it after the node is gone.
    switch (kind) {
      case CbKind::Ready:
        target->OnReady([this, target, weak, owner, cb, d]() -> Error {
          return Fire(CbKind::Ready, target, weak, owner, cb, d);
        });
        break;
      case CbKind::Update:
        target->OnUpdate([this, target, weak, owner, cb, d]() -> Error {
          return Fire(CbKind::Update, target, weak, owner, cb, d);
        });
        break;
      case CbKind::Draw:
        target->OnDraw2D([this, target, weak, owner, cb, d](rendering::Renderer2D&) -> Error {
          return Fire(CbKind::Draw, target, weak, owner, cb, d);
        });
        break;
    }
  }

  Error Fire(CbKind kind, node::Node* self, const std::weak_ptr<node::Node>& weak, int owner,
             int cb, const Desc& d) {
    trace.push_back(Event{kCbLetter[static_cast<std::size_t>(kind)], owner, cb, depth_});
    ++stats.callbackRuns;
    ++stepRuns_;
    ++totalRuns_;
    if (weak.expired()) {
      Flag("a callback of " + NodeName(owner) + " ran after the node was destroyed");
      return core::NoError();
    }
    if (stepRuns_ > kRunBudget || depth_ >= kMaxDepth) {
      return core::NoError();
    }
    // Undone however Act is left: an exception may come out of it.
    struct Running {
      RealWorld& w;
      CbKind kind;
      int owner;
      Running(RealWorld& world, CbKind k, int o) : w(world), kind(k), owner(o) {
        ++w.depth_;
        ++w.activeKind_[static_cast<std::size_t>(kind)];
        if (kind == CbKind::Ready) {
          ++w.activeReady_[static_cast<std::size_t>(owner)];
        }
      }
      Running(const Running&) = delete;
      Running& operator=(const Running&) = delete;
      ~Running() {
        if (kind == CbKind::Ready) {
          --w.activeReady_[static_cast<std::size_t>(owner)];
        }
        --w.activeKind_[static_cast<std::size_t>(kind)];
        --w.depth_;
      }
    };
    Error err;
    {
      const Running running(*this, kind, owner);
      err = Act(self, cb, d);
    }
    if (kind == CbKind::Ready) {
      return core::NoError();  // a failing ready callback would end the process
    }
    return err;
  }

  node::Node* Resolve(node::Node* self, Target t) {
    switch (t.kind) {
      case TargetKind::Self:
        return self;
      case TargetKind::Root:
        return root_.get();
      case TargetKind::Slot:
        return pool_[static_cast<std::size_t>(t.index % slots_)].get();
      case TargetKind::Parent:
      case TargetKind::Sibling: {
        node::INode* const p = self->GetParent();
        if (p == nullptr) {
          return nullptr;
        }
        if (IdOf(p) < 0) {
          Flag(self->Name + "'s parent link names a node that is gone");
          return nullptr;
        }
        node::Node* const parent = AsNode(p);
        if (t.kind == TargetKind::Parent) {
          return Aimable(parent);
        }
        const std::size_t count = parent->GetChildCount();
        return count == 0 ? nullptr : Aimable(AsNode(parent->GetChild(t.index % count).get()));
      }
      case TargetKind::Child: {
        const std::size_t count = self->GetChildCount();
        return count == 0 ? nullptr : Aimable(AsNode(self->GetChild(t.index % count).get()));
      }
    }
    return nullptr;
  }

  Error Act(node::Node* self, int cb, const Desc& d) {
    if (d.action != Action::Nothing && d.action != Action::Fail) {
      ++stats.nestedActions;
    }
    switch (d.action) {
      case Action::Nothing:
        return core::NoError();
      case Action::Fail:
        return Error(FailText(cb, totalRuns_));
      case Action::Throw:
        throw FuzzThrow{};
      case Action::Remove: {
        node::Node* const t = Resolve(self, d.a);
        if (t == nullptr) {
          return core::NoError();
        }
        const Outcome out = DoRemove(AsNode(t->GetParent()), t);
        return out ? Error(*out) : core::NoError();
      }
      case Action::Attach: {
        auto child = Shared(Resolve(self, d.a));
        auto parent = Shared(Resolve(self, d.b));
        // Attaching a node whose ready callbacks are running walks that list
        // again inside itself; left out unless asked for.
        if (child && parent &&
            (nestedWalks_ || activeReady_[static_cast<std::size_t>(IdOf(child.get()))] == 0)) {
          Reattach(parent, child, d.twice);
        }
        return core::NoError();
      }
      case Action::Free: {
        node::Node* const t = Resolve(self, d.a);
        if (t == nullptr) {
          return core::NoError();
        }
        const Outcome out = DoFree(t);
        return out ? Error(*out) : core::NoError();
      }
      case Action::SetMode:
        if (node::Node* const t = Resolve(self, d.a)) {
          t->SetProcessMode(static_cast<node::ProcessMode>(d.mode));
        }
        return core::NoError();
      case Action::Register:
        if (node::Node* const t = Resolve(self, d.a)) {
          RegisterOn(t, d.regKind, DescFromSeed(d.regSeed, d.regKind));
        }
        return core::NoError();
      case Action::Drop:
        Drop(d.slot % slots_);
        return core::NoError();
      case Action::Create:
        Create(d.slot % slots_, d.createKind, d.x, d.y);
        return core::NoError();
      case Action::SetVisible:
        if (node::Node* const t = Resolve(self, d.a)) {
          DoSetVisible(t, d.flag);
        }
        return core::NoError();
      case Action::Move:
        if (node::Node* const t = Resolve(self, d.a)) {
          DoMove(t, d.x, d.y);
        }
        return core::NoError();
      case Action::Pass: {
        if (depth_ > 1) {
          return core::NoError();  // passes inside passes inside passes: too costly
        }
        // A pass of the kind whose callbacks are running could walk one of
        // their lists again inside itself; left out unless asked for.
        if (!nestedWalks_ && activeKind_[d.flag ? 2 : 1] > 0) {
          return core::NoError();
        }
        // Called through a raw pointer, as game code does: the node's last
        // owner may let go of it during the pass.
        node::Node* const t = Resolve(self, d.a);
        if (t == nullptr || IdOf(t) < 0 || WalkTooLong(t, nullptr, nullptr)) {
          return core::NoError();
        }
        return d.flag ? t->Draw(*renderer_) : t->Update();
      }
    }
    return core::NoError();
  }

  ModelFault fault_;
  bool nestedWalks_;
  int slots_;
  std::shared_ptr<Tracer> renderer_;
  std::shared_ptr<node::Node> root_;
  std::array<std::shared_ptr<node::Node>, kMaxSlots> pool_;
  std::vector<Rec> registry_;
  std::unordered_map<const node::INode*, int> idOf_;
  std::unordered_map<const rendering::Texture2D*, TexInfo> textures_;
  std::shared_ptr<node::Node> hidden_;
  std::string flag_;
  std::unordered_set<int> walkable_;
  bool inPass_ = false;
  std::array<int, 3> activeKind_{};  // callbacks running, by kind
  std::vector<int> activeReady_;     // ready callbacks running, by node
  int depth_ = 0;
  int stepRuns_ = 0;
  long totalRuns_ = 0;
  int callbacks_ = 0;
  int made_ = 0;
  int fillers_ = 0;
};

// ---------------------------------------------------------------------------
// The reference model: plain records and reference counts, written from the
// tree's contract rather than from its code.
//
// A pass walks the children listed when it begins; one freed meanwhile is
// skipped (its entry keeps it alive until that walk ends) and one attached
// meanwhile waits for the next pass. A callback list walk covers the
// callbacks registered when it began.

class ModelWorld {
 public:
  explicit ModelWorld(const Options& options)
      : fault_(options.fault), nestedWalks_(options.nestedListWalks), slots_(PoolSize(options)) {
    nodes_.reserve(kMaxNodes + 2);
    pool_.fill(-1);
    MNode root;
    root.kind = Kind::Plain;
    root.name = "Root";
    root.refs = 1;  // the world's own
    nodes_.push_back(std::move(root));
  }

  void BeginStep() {
    trace.clear();
    stepRuns_ = 0;
  }

  void Create(int slot, Kind kind, int x, int y) {
    if (made_ >= kMaxNodes) {
      return;
    }
    ++made_;
    const int id = static_cast<int>(nodes_.size());
    MNode n;
    n.kind = kind;
    n.name = NodeName(id);
    if (IsPositioned(kind)) {
      n.x = x;
      n.y = y;
      n.rot = x * 0.5;
    }
    nodes_.push_back(std::move(n));
    Ref(id);
    const int old = std::exchange(pool_[static_cast<std::size_t>(slot)], id);
    if (old >= 0) {
      Unref(old);
    }
  }

  void Drop(int slot) {
    const int old = std::exchange(pool_[static_cast<std::size_t>(slot)], -1);
    if (old >= 0) {
      Unref(old);
    }
  }

  void Chain(int ref, int length, std::uint32_t kinds) {
    int parent = RefId(ref);
    for (int i = 0; parent >= 0 && i < length && fillers_ < kMaxFillers; ++i) {
      const int kind = static_cast<int>((kinds >> (i % 16 * 2)) & 3u);
      const int f = MakeFiller(kind == 1   ? Kind::Positioned
                               : kind == 2 ? Kind::SpriteNoTexture
                                           : Kind::Plain,
                               false);
      Ref(f);  // the maker's, until attached
      Ref(parent);
      DoAttach(parent, f);
      Unref(parent);
      Unref(f);
      parent = f;
    }
  }

  void Row(int ref, int width, int stride) {
    const int parent = RefId(ref);
    for (int i = 0; parent >= 0 && i < width && fillers_ < kMaxFillers; ++i) {
      const int f = MakeFiller(Kind::Plain, stride > 0 && i % stride == 0);
      Ref(f);
      DoAttach(parent, f);
      Unref(f);
    }
  }

  Outcome SlotPass(int slot, bool draw) {
    const int t = pool_[static_cast<std::size_t>(slot)];
    if (t < 0 || WalkTooLong(t, -1, -1)) {
      return std::nullopt;
    }
    // The pass holds its node until it returns.
    Ref(t);
    Outcome err = draw ? Draw(t) : Update(t);
    Unref(t);
    return err;
  }

  Outcome Attach(int childRef, int parentRef, bool twice) {
    const int child = RefId(childRef);
    const int parent = RefId(parentRef);
    if (child >= 0 && parent >= 0) {
      return PinnedAttach(parent, child, twice);
    }
    return std::nullopt;
  }

  void BottomUp(int ref, int length, std::uint32_t kinds) {
    const int parent = RefId(ref);
    int top = -1;
    for (int i = 0; parent >= 0 && i < length && fillers_ < kMaxFillers; ++i) {
      const int kind = static_cast<int>((kinds >> (i % 16 * 2)) & 3u);
      const int f = MakeFiller(kind == 1   ? Kind::Positioned
                               : kind == 2 ? Kind::SpriteNoTexture
                                           : Kind::Plain,
                               false);
      Ref(f);  // the maker's
      if (top >= 0) {
        (void)DoAttach(f, top);
        Unref(top);
      }
      top = f;
    }
    if (top >= 0) {
      (void)DoAttach(parent, top);
      Unref(top);
    }
  }

  Outcome Remove(int childRef, int parentRef) {
    const int child = RefId(childRef);
    if (child < 0) {
      return std::nullopt;
    }
    const int parent = parentRef == kLinkedParent ? nodes_[child].parent : RefId(parentRef);
    if (parent < 0) {
      return std::nullopt;
    }
    Ref(child);
    Outcome out = DoRemove(parent, child);
    Unref(child);
    return out;
  }

  Outcome StrayReparent(int which, int childIndex, int up, bool twice) {
    std::vector<int> strays;
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
      const MNode& n = nodes_[id];
      if (n.filler || !n.alive || n.parent < 0) {
        continue;
      }
      if (!Lists(n.parent, static_cast<int>(id))) {
        strays.push_back(static_cast<int>(id));
      }
    }
    if (strays.empty()) {
      return std::nullopt;
    }
    const int stray = strays[static_cast<std::size_t>(which) % strays.size()];
    std::vector<int> below{stray};
    for (int e : nodes_[stray].children) {
      if (const int c = Aimable(entryNode_[static_cast<std::size_t>(e)]); c >= 0) {
        below.push_back(c);
      }
    }
    const int newParent = below[static_cast<std::size_t>(childIndex) % below.size()];
    int child = nodes_[stray].parent;
    for (int i = 0; i < up && nodes_[child].parent >= 0; ++i) {
      child = nodes_[child].parent;
    }
    return PinnedAttach(newParent, child, twice);
  }

  void AttachNull(int parentRef) {
    const int parent = RefId(parentRef);
    if (parent >= 0) {
      trace.push_back(Event{'N', parent, -1, depth_});
    }
  }

  Outcome Free(int ref) {
    const int n = RefId(ref);
    return n < 0 ? std::nullopt : DoFree(n);
  }

  Outcome FreeRaw(int parentRef, int index) {
    const int parent = RefId(parentRef);
    if (parent < 0 || nodes_[parent].children.empty()) {
      return std::nullopt;
    }
    const auto& list = nodes_[parent].children;
    return DoFree(entryNode_[list[static_cast<std::size_t>(index) % list.size()]]);
  }

  void SetMode(int ref, std::uint8_t mode) {
    const int n = RefId(ref);
    if (n >= 0) {
      nodes_[n].mode = mode;
    }
  }

  void Register(int ref, CbKind kind, const Desc& d) {
    const int n = RefId(ref);
    if (n >= 0) {
      RegisterOn(n, kind, d);
    }
  }

  void SetVisible(int ref, bool visible) {
    const int n = RefId(ref);
    if (n >= 0) {
      DoSetVisible(n, visible);
    }
  }

  void Move(int ref, int x, int y) {
    const int n = RefId(ref);
    if (n >= 0) {
      DoMove(n, x, y);
    }
  }

  Outcome Enable(int ref) {
    const int n = RefId(ref);
    if (n < 0 || !IsCamera(nodes_[n].kind)) {
      return std::nullopt;
    }
    if (nodes_[n].kind == Kind::CameraNoCamera) {
      return "camera is nil";
    }
    trace.push_back(Event{'C', n, -1, depth_});
    return std::nullopt;
  }

  Outcome UpdatePass() { return Update(0); }
  Outcome DrawPass() { return Draw(0); }

  void Snapshot(std::vector<NodeSnap>& out) const {
    out.resize(nodes_.size());
    // Every node's answer, fillers in deep chains included, in one sweep.
    std::vector<signed char> memo(nodes_.size(), -1);
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
      const MNode& n = nodes_[id];
      NodeSnap& s = out[id];
      s.children.clear();
      if (!n.alive) {
        s = NodeSnap{};
        continue;
      }
      s.alive = true;
      s.gx = 0;
      s.gy = 0;
      s.visible = false;
      s.name = n.name;
      s.parent = n.parent;
      for (int e : n.children) {
        s.children.push_back(entryNode_[static_cast<std::size_t>(e)]);
      }
      s.mode = n.mode;
      s.processing = ProcessingMemo(static_cast<int>(id), memo);
      if (n.filler) {
        continue;
      }
      if (IsPositioned(n.kind)) {
        const auto [gx, gy] = Global(static_cast<int>(id));
        s.gx = gx;
        s.gy = gy;
      }
      if (IsSprite(n.kind)) {
        s.visible = n.visible;
      }
    }
  }

  // True when the node was attached while it was already listed somewhere
  // and is still listed: its parent link then names only one of its listers.
  [[nodiscard]] bool Doubled(int id) const {
    return id >= 0 && static_cast<std::size_t>(id) < nodes_.size() && nodes_[id].doubled;
  }

  std::vector<int> ReleaseAllAndListSurvivors() {
    for (int slot = 0; slot < kMaxSlots; ++slot) {
      Drop(slot);
    }
    Unref(0);
    std::vector<int> alive;
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
      if (nodes_[id].alive) {
        alive.push_back(static_cast<int>(id));
      }
    }
    return alive;
  }

  std::vector<Event> trace;

 private:
  struct MNode {
    Kind kind = Kind::Plain;
    std::string name;
    bool alive = true;
    int refs = 0;
    int parent = -1;
    std::vector<int> children;  // entry ids, in order
    std::vector<int> zombies;   // entries freed during a walk, still holding
    int walking = 0;
    std::uint8_t mode = 0;
    std::array<std::vector<int>, 3> cbs;  // callback ids by kind
    double x = 0;
    double y = 0;
    double rot = 0;
    double zoom = 1;
    bool visible = true;
    int listed = 0;
    bool doubled = false;
    int activeReady = 0;  // ready callbacks of this node running
    bool filler = false;
    bool selfFree = false;  // a filler that frees itself when it processes
  };

  int MakeFiller(Kind kind, bool selfFree) {
    const int id = static_cast<int>(nodes_.size());
    MNode n;
    n.kind = kind;
    n.name = NodeName(id);
    n.filler = true;
    n.selfFree = selfFree;
    nodes_.push_back(std::move(n));
    ++fillers_;
    return id;
  }

  int Aimable(int n) const { return n >= 0 && nodes_[n].filler ? -1 : n; }

  int RefId(int ref) const { return ref == kRootRef ? 0 : pool_[static_cast<std::size_t>(ref)]; }

  void Ref(int n) { ++nodes_[n].refs; }

  void Unref(int n) {
    if (--nodes_[n].refs == 0) {
      Destroy(n);
    }
  }

  void Unlist(int n) {
    if (--nodes_[n].listed == 0) {
      nodes_[n].doubled = false;
    }
  }

  // The children lose their link to this node, then its references to them.
  void Destroy(int n) {
    nodes_[n].alive = false;
    std::vector<int> entries = std::move(nodes_[n].children);
    nodes_[n].children.clear();
    for (int e : nodes_[n].zombies) {
      entries.push_back(e);
    }
    nodes_[n].zombies.clear();
    // Whatever links to it, listed or a stray.
    for (MNode& other : nodes_) {
      if (other.parent == n) {
        other.parent = -1;
      }
    }
    for (int e : entries) {
      const int c = entryNode_[static_cast<std::size_t>(e)];
      if (!entryRemoved_[static_cast<std::size_t>(e)]) {
        entryRemoved_[static_cast<std::size_t>(e)] = true;
        Unlist(c);
      }
      Unref(c);
    }
  }

  bool Reaches(int from, int to) const {
    std::vector<int> stack{from};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      for (int e : nodes_[n].children) {
        const int c = entryNode_[static_cast<std::size_t>(e)];
        if (c == to) {
          return true;
        }
        stack.push_back(c);
      }
    }
    return false;
  }

  Outcome PinnedAttach(int parent, int child, bool twice) {
    Ref(parent);
    Ref(child);
    if (!twice) {
      (void)DoFree(child);
    }
    Outcome out = DoAttach(parent, child);
    Unref(child);
    Unref(parent);
    return out;
  }

  bool Lists(int parent, int child) const {
    return std::any_of(nodes_[parent].children.begin(), nodes_[parent].children.end(),
                       [&](int e) { return entryNode_[static_cast<std::size_t>(e)] == child; });
  }

  // `to` is `from` or above it through parent links.
  bool LinkReaches(int from, int to) const {
    for (int up = from; up >= 0; up = nodes_[up].parent) {
      if (up == to) {
        return true;
      }
    }
    return false;
  }

  long Visits(int n, int extraParent, int extraChild, std::vector<long>& memo) const {
    if (memo[static_cast<std::size_t>(n)] >= 0) {
      return memo[static_cast<std::size_t>(n)];
    }
    long total = nodes_[n].filler ? 0 : 1;
    for (std::size_t i = 0; i < nodes_[n].children.size() && total <= kMaxWalk; ++i) {
      total += Visits(entryNode_[static_cast<std::size_t>(nodes_[n].children[i])], extraParent,
                      extraChild, memo);
    }
    if (n == extraParent && total <= kMaxWalk) {
      total += Visits(extraChild, extraParent, extraChild, memo);
    }
    total = std::min(total, kMaxWalk + 1);
    memo[static_cast<std::size_t>(n)] = total;
    return total;
  }

  bool WalkTooLong(int from, int extraParent, int extraChild) const {
    std::vector<long> memo(nodes_.size(), -1);
    return Visits(from, extraParent, extraChild, memo) > kMaxWalk;
  }

  // The outcome of the ready callbacks: only an exception comes out of them.
  Outcome DoAttach(int parent, int child) {
    // A cycle through child lists, or through parent links (a stray's).
    const bool cycle = child == parent || Reaches(child, parent) || LinkReaches(parent, child);
    if (!cycle && WalkTooLong(0, parent, child)) {
      return std::nullopt;
    }
    if (cycle) {
      trace.push_back(Event{'X', parent, child, depth_});
      return std::nullopt;
    }
    const int e = static_cast<int>(entryNode_.size());
    entryNode_.push_back(child);
    entryRemoved_.push_back(false);
    nodes_[parent].children.push_back(e);
    Ref(child);
    if (nodes_[child].listed++ > 0) {
      nodes_[child].doubled = true;
    }
    nodes_[child].parent = parent;
    return RunList(child, CbKind::Ready);
  }

  // removeChild alone: the first entry goes, the link stays.
  Outcome DoRemove(int parent, int n) {
    auto& list = nodes_[parent].children;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const int e = list[i];
      if (entryNode_[static_cast<std::size_t>(e)] != n) {
        continue;
      }
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      entryRemoved_[static_cast<std::size_t>(e)] = true;
      Unlist(n);
      if (fault_ == ModelFault::RemoveClearsLink && nodes_[n].parent == parent) {
        nodes_[n].parent = -1;
      }
      if (nodes_[parent].walking > 0) {
        nodes_[parent].zombies.push_back(e);
      } else {
        Unref(n);
      }
      return std::nullopt;
    }
    return "Could not remove child '" + nodes_[n].name + "', child not found on parent!";
  }

  Outcome DoFree(int n) {
    const int parent = nodes_[n].parent;
    if (parent < 0) {
      return std::nullopt;
    }
    nodes_[n].parent = -1;
    auto& list = nodes_[parent].children;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const int e = list[i];
      if (entryNode_[static_cast<std::size_t>(e)] != n) {
        continue;
      }
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      entryRemoved_[static_cast<std::size_t>(e)] = true;
      Unlist(n);
      if (nodes_[parent].walking > 0) {
        nodes_[parent].zombies.push_back(e);
      } else {
        Unref(n);
      }
      return std::nullopt;
    }
    nodes_[n].parent = parent;
    return "Could not remove child '" + nodes_[n].name + "', child not found on parent!";
  }

  void DoSetVisible(int n, bool visible) {
    if (IsSprite(nodes_[n].kind)) {
      nodes_[n].visible = visible;
    }
  }

  void DoMove(int n, int x, int y) {
    if (IsPositioned(nodes_[n].kind)) {
      nodes_[n].x = x;
      nodes_[n].y = y;
      nodes_[n].rot = y;
    }
    if (IsCamera(nodes_[n].kind)) {
      nodes_[n].zoom = 1 + x / 8.0;
    }
  }

  bool Processing(int n) const {
    if (fault_ == ModelFault::IgnoreProcessMode) {
      return true;
    }
    for (;;) {
      switch (nodes_[n].mode) {
        case 2:
          return true;
        case 0:
          if (nodes_[n].parent < 0) {
            return true;
          }
          n = nodes_[n].parent;
          break;
        default:
          return false;
      }
    }
  }

  // Processing(n) with the answers found so far kept in `memo` (-1: not
  // yet), so asking every node of a deep chain costs its length once.
  bool ProcessingMemo(int n, std::vector<signed char>& memo) const {
    std::vector<int> path;
    bool answer = true;
    for (int at = n;;) {
      if (memo[static_cast<std::size_t>(at)] >= 0) {
        answer = memo[static_cast<std::size_t>(at)] != 0;
        break;
      }
      path.push_back(at);
      if (fault_ == ModelFault::IgnoreProcessMode || nodes_[at].mode == 2) {
        answer = true;
        break;
      }
      if (nodes_[at].mode != 0) {
        answer = false;
        break;
      }
      if (nodes_[at].parent < 0) {
        answer = true;
        break;
      }
      at = nodes_[at].parent;
    }
    // Everything on the path is Default below its end, so it shares the answer.
    for (int at : path) {
      memo[static_cast<std::size_t>(at)] = answer ? 1 : 0;
    }
    return answer;
  }

  std::pair<double, double> Global(int n) const {
    const int p = nodes_[n].parent;
    if (p >= 0 && IsPositioned(nodes_[p].kind)) {
      const auto [px, py] = Global(p);
      return {px + nodes_[n].x, py + nodes_[n].y};
    }
    return {nodes_[n].x, nodes_[n].y};
  }

  void EndWalk(int n) {
    if (--nodes_[n].walking == 0 && !nodes_[n].zombies.empty()) {
      const std::vector<int> zombies = std::exchange(nodes_[n].zombies, {});
      for (int e : zombies) {
        Unref(entryNode_[static_cast<std::size_t>(e)]);
      }
    }
  }

  // Runs `visit` over the children listed when the walk began.
  template <class Visit>
  Outcome WalkChildren(int n, Visit visit) {
    ++nodes_[n].walking;
    Outcome err;
    if (fault_ == ModelFault::VisitAddedChildren) {
      for (std::size_t i = 0; i < nodes_[n].children.size() && !err; ++i) {
        err = visit(entryNode_[static_cast<std::size_t>(nodes_[n].children[i])]);
      }
    } else {
      const std::vector<int> listed = nodes_[n].children;
      for (int e : listed) {
        if (entryRemoved_[static_cast<std::size_t>(e)] &&
            fault_ != ModelFault::WalkRemovedChildren) {
          continue;
        }
        err = visit(entryNode_[static_cast<std::size_t>(e)]);
        if (err) {
          break;
        }
      }
    }
    // An exception ends the walk as an error does; the planted fault forgets to.
    if (!(fault_ == ModelFault::KeepWalkingAfterThrow && err == kThrown)) {
      EndWalk(n);
    }
    return err;
  }

  Outcome Update(int n) {
    if (Outcome err = WalkChildren(n, [this](int c) { return Update(c); })) {
      return err;
    }
    // Asked only when there is something to run: a deep filler would
    // otherwise cost its depth.
    const bool work =
        !nodes_[n].cbs[static_cast<std::size_t>(CbKind::Update)].empty() || nodes_[n].selfFree;
    if (work && Processing(n)) {
      if (nodes_[n].selfFree) {
        // A filler's one callback: it frees itself. Held meanwhile, as the
        // real callback's node is by its parent's walk.
        Ref(n);
        Outcome err = DoFree(n);
        Unref(n);
        if (err) {
          return err;
        }
      }
      if (Outcome err = RunList(n, CbKind::Update)) {
        return err;
      }
    }
    if (nodes_[n].kind == Kind::Camera) {
      const auto [gx, gy] = Global(n);
      trace.push_back(Event{'O', n, -1, depth_, gx, gy, 0});
      trace.push_back(Event{'Z', n, -1, depth_, 0, 0, nodes_[n].zoom});
    }
    return std::nullopt;
  }

  Outcome Draw(int n) {
    if (IsSprite(nodes_[n].kind) && !nodes_[n].visible) {
      return std::nullopt;
    }
    if (Outcome err = WalkChildren(n, [this](int c) { return Draw(c); })) {
      return err;
    }
    if (Outcome err = RunList(n, CbKind::Draw)) {
      return err;
    }
    if (HasTexture(nodes_[n].kind)) {
      const auto [gx, gy] = Global(n);
      trace.push_back(Event{'T', n, -1, depth_, gx, gy, nodes_[n].rot});
      if (nodes_[n].kind == Kind::SpriteFailingDraw) {
        return DrawFailText(n);
      }
    }
    return std::nullopt;
  }

  Outcome RunList(int n, CbKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    const std::size_t count = nodes_[n].cbs[k].size();
    for (std::size_t i = 0; i < count; ++i) {
      if (Outcome err = Fire(kind, n, nodes_[n].cbs[k][i])) {
        return err;
      }
    }
    return std::nullopt;
  }

  void RegisterOn(int n, CbKind kind, const Desc& d) {
    if (static_cast<int>(descs_.size()) >= kMaxCallbacks) {
      return;
    }
    nodes_[n].cbs[static_cast<std::size_t>(kind)].push_back(static_cast<int>(descs_.size()));
    descs_.push_back(d);
  }

  Outcome Fire(CbKind kind, int self, int cb) {
    trace.push_back(Event{kCbLetter[static_cast<std::size_t>(kind)], self, cb, depth_});
    ++stepRuns_;
    ++totalRuns_;
    if (stepRuns_ > kRunBudget || depth_ >= kMaxDepth) {
      return std::nullopt;
    }
    // A copy: the action may register callbacks and so grow descs_.
    const Desc d = descs_[static_cast<std::size_t>(cb)];
    ++depth_;
    ++activeKind_[static_cast<std::size_t>(kind)];
    if (kind == CbKind::Ready) {
      ++nodes_[self].activeReady;
    }
    Outcome err = Act(self, cb, d);
    if (kind == CbKind::Ready) {
      --nodes_[self].activeReady;
    }
    --activeKind_[static_cast<std::size_t>(kind)];
    --depth_;
    // A ready callback's error is dropped (it would end the process); an
    // exception goes on up.
    return kind == CbKind::Ready && err != kThrown ? std::nullopt : err;
  }

  int Resolve(int self, Target t) const {
    switch (t.kind) {
      case TargetKind::Self:
        return self;
      case TargetKind::Root:
        return 0;
      case TargetKind::Slot:
        return pool_[static_cast<std::size_t>(t.index % slots_)];
      case TargetKind::Parent:
        return Aimable(nodes_[self].parent);
      case TargetKind::Sibling:
      case TargetKind::Child: {
        const int owner = t.kind == TargetKind::Child ? self : nodes_[self].parent;
        if (owner < 0 || nodes_[owner].children.empty()) {
          return -1;
        }
        const auto& list = nodes_[owner].children;
        return Aimable(entryNode_[static_cast<std::size_t>(list[t.index % list.size()])]);
      }
    }
    return -1;
  }

  Outcome Act(int self, int cb, const Desc& d) {
    switch (d.action) {
      case Action::Nothing:
        return std::nullopt;
      case Action::Fail:
        return FailText(cb, totalRuns_);
      case Action::Throw:
        return kThrown;
      case Action::Remove: {
        const int t = Resolve(self, d.a);
        if (t < 0 || nodes_[t].parent < 0) {
          return std::nullopt;
        }
        return DoRemove(nodes_[t].parent, t);
      }
      case Action::Attach: {
        const int child = Resolve(self, d.a);
        const int parent = Resolve(self, d.b);
        if (child >= 0 && parent >= 0 && (nestedWalks_ || nodes_[child].activeReady == 0)) {
          return PinnedAttach(parent, child, d.twice);
        }
        return std::nullopt;
      }
      case Action::Free: {
        const int t = Resolve(self, d.a);
        return t < 0 ? std::nullopt : DoFree(t);
      }
      case Action::SetMode:
        if (const int t = Resolve(self, d.a); t >= 0) {
          nodes_[t].mode = d.mode;
        }
        return std::nullopt;
      case Action::Register:
        if (const int t = Resolve(self, d.a); t >= 0) {
          RegisterOn(t, d.regKind, DescFromSeed(d.regSeed, d.regKind));
        }
        return std::nullopt;
      case Action::Drop:
        Drop(d.slot % slots_);
        return std::nullopt;
      case Action::Create:
        Create(d.slot % slots_, d.createKind, d.x, d.y);
        return std::nullopt;
      case Action::SetVisible:
        if (const int t = Resolve(self, d.a); t >= 0) {
          DoSetVisible(t, d.flag);
        }
        return std::nullopt;
      case Action::Move:
        if (const int t = Resolve(self, d.a); t >= 0) {
          DoMove(t, d.x, d.y);
        }
        return std::nullopt;
      case Action::Pass: {
        if (depth_ > 1 || (!nestedWalks_ && activeKind_[d.flag ? 2 : 1] > 0)) {
          return std::nullopt;
        }
        const int t = Resolve(self, d.a);
        if (t < 0 || WalkTooLong(t, -1, -1)) {
          return std::nullopt;
        }
        Ref(t);
        Outcome err = d.flag ? Draw(t) : Update(t);
        Unref(t);
        return err;
      }
    }
    return std::nullopt;
  }

  ModelFault fault_;
  bool nestedWalks_;
  int slots_;
  std::array<int, 3> activeKind_{};
  std::vector<MNode> nodes_;
  std::vector<int> entryNode_;
  std::vector<bool> entryRemoved_;
  std::vector<Desc> descs_;
  std::array<int, kMaxSlots> pool_{};
  int depth_ = 0;
  int stepRuns_ = 0;
  long totalRuns_ = 0;
  int made_ = 0;
  int fillers_ = 0;
};

// ---------------------------------------------------------------------------
// The interpreter.

enum class Op : std::uint8_t {
  Create,
  Drop,
  Attach,
  AttachNull,
  Free,
  FreeRaw,
  SetMode,
  Register,
  SetVisible,
  Move,
  Enable,
  Update,
  Draw,
  Chain,          // a deep chain of fillers
  Row,            // a wide row of fillers, some freeing themselves
  SlotPass,       // a pass on a pool node through a raw pointer
  Remove,         // removeChild without Free: the node keeps its link (a stray)
  StrayReparent,  // a stray's parent or an ancestor attached below the stray or its child
  BottomUp,       // a chain of fillers built from its bottom, then attached
};

// Out of 256.
constexpr std::array<std::pair<Op, int>, 19> kOpWeights{{
    {Op::Create, 24},    {Op::Drop, 4},          {Op::Attach, 50},  {Op::AttachNull, 2},
    {Op::Free, 14},      {Op::FreeRaw, 8},       {Op::SetMode, 14}, {Op::Register, 43},
    {Op::SetVisible, 5}, {Op::Move, 6},          {Op::Enable, 4},   {Op::Update, 36},
    {Op::Draw, 21},      {Op::Chain, 1},         {Op::Row, 1},      {Op::SlotPass, 8},
    {Op::Remove, 8},     {Op::StrayReparent, 6}, {Op::BottomUp, 1},
}};

Op PickOp(std::uint8_t b) {
  int left = b;
  for (const auto& [op, weight] : kOpWeights) {
    if (left < weight) {
      return op;
    }
    left -= weight;
  }
  return Op::Update;
}

std::string RefText(int ref) {
  return ref == kRootRef ? std::string("root") : "slot" + std::to_string(ref);
}

std::string OutcomeText(const Outcome& o) { return o ? "error '" + *o + "'" : "no error"; }

std::string CompareTraces(const std::vector<Event>& real, const std::vector<Event>& model) {
  std::size_t i = 0;
  while (i < real.size() && i < model.size() && real[i] == model[i]) {
    ++i;
  }
  if (i == real.size() && i == model.size()) {
    return {};
  }
  std::ostringstream out;
  out << "the trace differs at event " << i << " (real has " << real.size() << ", model "
      << model.size() << "):";
  const std::size_t from = i >= 3 ? i - 3 : 0;
  for (std::size_t k = from; k < i + 3; ++k) {
    out << "\n    #" << k << " real: " << (k < real.size() ? EventText(real[k]) : "-")
        << " | model: " << (k < model.size() ? EventText(model[k]) : "-");
  }
  return out.str();
}

std::string CompareSnapshots(const std::vector<NodeSnap>& real,
                             const std::vector<NodeSnap>& model) {
  if (real.size() != model.size()) {
    return "the real run made " + std::to_string(real.size()) + " nodes, the model " +
           std::to_string(model.size());
  }
  for (std::size_t id = 0; id < real.size(); ++id) {
    if (!(real[id] == model[id])) {
      return NodeName(static_cast<int>(id)) + " differs:\n    real:  " + SnapText(real[id]) +
             "\n    model: " + SnapText(model[id]);
    }
  }
  return {};
}

// Every listed child names its lister as parent, unless it was attached a
// second time while still listed.
std::string CheckParentLinks(const std::vector<NodeSnap>& real, const ModelWorld& model,
                             std::vector<int>& listings) {
  listings.assign(real.size(), 0);
  for (const NodeSnap& s : real) {
    for (int c : s.children) {
      if (c < 0) {
        return "a child list names something that is not a live node";
      }
      ++listings[static_cast<std::size_t>(c)];
    }
  }
  for (std::size_t id = 0; id < real.size(); ++id) {
    for (int c : real[id].children) {
      if (model.Doubled(c)) {
        continue;
      }
      if (real[static_cast<std::size_t>(c)].parent != static_cast<int>(id) ||
          listings[static_cast<std::size_t>(c)] != 1) {
        return NodeName(c) + " is listed by " + NodeName(static_cast<int>(id)) + " (" +
               std::to_string(listings[static_cast<std::size_t>(c)]) +
               " listing(s) in all) but its parent is " +
               NodeName(real[static_cast<std::size_t>(c)].parent);
      }
    }
  }
  return {};
}

}  // namespace

Result Run(ByteSource& source, const Options& options) {
  RealWorld real(options);
  ModelWorld model(options);
  const int slots = PoolSize(options);
  // An operand: one of the pool's slots or the root.
  auto RefOf = [slots](std::uint8_t b) {
    const int r = b % (slots + 1);
    return r == slots ? kRootRef : r;
  };
  Result result;
  std::deque<std::string> recent;
  std::vector<NodeSnap> realSnap;
  std::vector<NodeSnap> modelSnap;
  std::vector<int> listings;
  // What a failure report shows: the tree after the last good step.
  std::vector<NodeSnap> shownSnap;
  std::vector<bool> shownDoubled;

  auto fail = [&](std::size_t step, const std::string& what) {
    result.ok = false;
    result.failedStep = step;
    std::string text = what + "\n  last operations:";
    for (const std::string& op : recent) {
      text += "\n    " + op;
    }
    // The tree as it stood before the failing step (the previous snapshot).
    text += "\n  the tree before that step:";
    for (std::size_t id = 0; id < shownSnap.size(); ++id) {
      if (shownSnap[id].alive) {
        text += "\n    " + NodeName(static_cast<int>(id)) + ": " + SnapText(shownSnap[id]) +
                (shownDoubled[id] ? " (attached twice)" : "");
      }
    }
    result.message = text;
  };

  for (std::size_t step = 1; step <= options.maxSteps && !source.Exhausted(); ++step) {
    real.BeginStep();
    model.BeginStep();
    Outcome realOut;
    Outcome modelOut;
    std::string text = "step " + std::to_string(step) + ": ";

    const Op op = PickOp(source.Next());
    switch (op) {
      case Op::Create: {
        const int slot = source.Next() % slots;
        const auto kind = static_cast<Kind>(source.Next() % kKinds);
        const int x = DecodeCoord(source);
        const int y = DecodeCoord(source);
        text += std::string("create ") + KindName(kind) + " in slot" + std::to_string(slot) +
                " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        real.Create(slot, kind, x, y);
        model.Create(slot, kind, x, y);
        break;
      }
      case Op::Drop: {
        const int slot = source.Next() % slots;
        text += "drop slot" + std::to_string(slot);
        real.Drop(slot);
        model.Drop(slot);
        break;
      }
      case Op::Attach: {
        // The root as the child only now and then: it is refused whenever
        // the parent is in its tree.
        const std::uint8_t c = source.Next();
        const int child = c >= 248 ? kRootRef : c % slots;
        // Half the parents are the root, or the walked tree stays tiny.
        const std::uint8_t p = source.Next();
        const int parent = p < 128 ? kRootRef : p % slots;
        const bool twice = source.Next() % 8 == 0;
        text += (twice ? "attach (twice) " : "move ") + RefText(child) + " to " + RefText(parent);
        realOut = real.Attach(child, parent, twice);
        modelOut = model.Attach(child, parent, twice);
        break;
      }
      case Op::AttachNull: {
        const int parent = RefOf(source.Next());
        text += "attach null to " + RefText(parent);
        real.AttachNull(parent);
        model.AttachNull(parent);
        break;
      }
      case Op::Free: {
        const int ref = RefOf(source.Next());
        text += "free " + RefText(ref);
        realOut = real.Free(ref);
        modelOut = model.Free(ref);
        break;
      }
      case Op::FreeRaw: {
        const int parent = RefOf(source.Next());
        const int index = source.Next();
        text += "free child " + std::to_string(index) + " of " + RefText(parent) + " by pointer";
        realOut = real.FreeRaw(parent, index);
        modelOut = model.FreeRaw(parent, index);
        break;
      }
      case Op::SetMode: {
        const int ref = RefOf(source.Next());
        const std::uint8_t mode = DecodeMode(source.Next());
        text += "set mode of " + RefText(ref) + " to " + std::to_string(mode);
        real.SetMode(ref, mode);
        model.SetMode(ref, mode);
        break;
      }
      case Op::Register: {
        const int ref = RefOf(source.Next());
        const auto kind = static_cast<CbKind>(source.Next() % 3);
        const Desc d = DecodeDesc(source, kind);
        text += std::string("register ") + kCbLetter[static_cast<std::size_t>(kind)] + " on " +
                RefText(ref) + ": " + DescText(d);
        real.Register(ref, kind, d);
        model.Register(ref, kind, d);
        break;
      }
      case Op::SetVisible: {
        const int ref = RefOf(source.Next());
        const bool visible = (source.Next() & 1u) != 0;
        text += "set " + RefText(ref) + (visible ? " visible" : " invisible");
        real.SetVisible(ref, visible);
        model.SetVisible(ref, visible);
        break;
      }
      case Op::Move: {
        const int ref = RefOf(source.Next());
        const int x = DecodeCoord(source);
        const int y = DecodeCoord(source);
        text +=
            "move " + RefText(ref) + " to (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        real.Move(ref, x, y);
        model.Move(ref, x, y);
        break;
      }
      case Op::Enable: {
        const int ref = RefOf(source.Next());
        text += "enable camera " + RefText(ref);
        realOut = real.Enable(ref);
        modelOut = model.Enable(ref);
        break;
      }
      case Op::Update:
        text += "update pass";
        realOut = real.UpdatePass();
        modelOut = model.UpdatePass();
        break;
      case Op::Draw:
        text += "draw pass";
        realOut = real.DrawPass();
        modelOut = model.DrawPass();
        break;
      case Op::Chain: {
        const int ref = RefOf(source.Next());
        const int length = 1 + (source.Next() * 256 + source.Next()) % kMaxChain;
        std::uint32_t kinds = 0;
        for (int i = 0; i < 4; ++i) {
          kinds = (kinds << 8) | source.Next();
        }
        text += "chain of " + std::to_string(length) + " under " + RefText(ref);
        real.Chain(ref, length, kinds);
        model.Chain(ref, length, kinds);
        break;
      }
      case Op::Row: {
        const int ref = RefOf(source.Next());
        const int width = 1 + (source.Next() * 256 + source.Next()) % kMaxRow;
        const int stride = source.Next() % 4;  // 0: none frees itself
        text += "row of " + std::to_string(width) + " under " + RefText(ref) +
                (stride > 0 ? ", every " + std::to_string(stride) + " freeing itself" : "");
        real.Row(ref, width, stride);
        model.Row(ref, width, stride);
        break;
      }
      case Op::Remove: {
        const int child = RefOf(source.Next());
        const std::uint8_t p = source.Next();
        // Mostly from the linked parent, sometimes from anyone.
        const int parent = p < 160 ? kLinkedParent : RefOf(p);
        text += "remove " + RefText(child) + " from " +
                (parent == kLinkedParent ? std::string("its parent") : RefText(parent)) +
                " without freeing";
        realOut = real.Remove(child, parent);
        modelOut = model.Remove(child, parent);
        break;
      }
      case Op::StrayReparent: {
        const int which = source.Next();
        const int childIndex = source.Next();
        const int up = source.Next() % 4;
        const bool twice = source.Next() % 4 == 0;
        text += "stray " + std::to_string(which) + ": its parent (" + std::to_string(up) +
                " up) below its child " + std::to_string(childIndex) + (twice ? " (twice)" : "");
        realOut = real.StrayReparent(which, childIndex, up, twice);
        modelOut = model.StrayReparent(which, childIndex, up, twice);
        break;
      }
      case Op::BottomUp: {
        const int ref = RefOf(source.Next());
        const int length = 1 + (source.Next() * 256 + source.Next()) % kMaxChain;
        std::uint32_t kinds = 0;
        for (int i = 0; i < 4; ++i) {
          kinds = (kinds << 8) | source.Next();
        }
        text += "chain of " + std::to_string(length) + " built bottom-up under " + RefText(ref);
        real.BottomUp(ref, length, kinds);
        model.BottomUp(ref, length, kinds);
        break;
      }
      case Op::SlotPass: {
        const int slot = source.Next() % slots;
        const bool draw = (source.Next() & 1u) != 0;
        text += std::string(draw ? "draw" : "update") + " pass on slot" + std::to_string(slot) +
                " by pointer";
        realOut = real.SlotPass(slot, draw);
        modelOut = model.SlotPass(slot, draw);
        break;
      }
    }
    if (realOut) {
      text += " -> " + OutcomeText(realOut);
    }
    recent.push_back(text);
    if (recent.size() > 12) {
      recent.pop_front();
    }
    ++result.stats.steps;

    if (std::string flag = real.TakeFlag(); !flag.empty()) {
      fail(step, flag);
      break;
    }
    if (realOut != modelOut) {
      fail(step, "the real tree returned " + OutcomeText(realOut) + ", the model " +
                     OutcomeText(modelOut));
      break;
    }
    if (std::string diff = CompareTraces(real.trace, model.trace); !diff.empty()) {
      fail(step, diff);
      break;
    }
    real.Snapshot(realSnap);
    if (std::string flag = real.TakeFlag(); !flag.empty()) {
      fail(step, flag);
      break;
    }
    model.Snapshot(modelSnap);
    if (std::string diff = CompareSnapshots(realSnap, modelSnap); !diff.empty()) {
      fail(step, diff);
      break;
    }
    if (std::string bad = CheckParentLinks(realSnap, model, listings); !bad.empty()) {
      fail(step, bad);
      break;
    }
    shownSnap = modelSnap;
    shownDoubled.assign(modelSnap.size(), false);
    for (std::size_t id = 0; id < modelSnap.size(); ++id) {
      shownDoubled[id] = model.Doubled(static_cast<int>(id));
    }
  }

  const std::vector<int> realAlive = real.ReleaseAllAndListSurvivors();
  const std::vector<int> modelAlive = model.ReleaseAllAndListSurvivors();
  if (result.ok && (!realAlive.empty() || !modelAlive.empty())) {
    std::string names;
    for (int id : realAlive) {
      names += " " + NodeName(id);
    }
    fail(result.stats.steps,
         "after the pool let go, still alive:" + (names.empty() ? std::string(" (none)") : names) +
             (modelAlive.empty() ? "" : " (the model keeps some too)"));
  }
  const std::size_t steps = result.stats.steps;
  result.stats = real.stats;
  result.stats.steps = steps;
  return result;
}

}  // namespace treefuzz
