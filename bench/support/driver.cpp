/*
 * Turns command lines into calls of the caller's setters, owns a temporary folder for its
 * lifetime, and prints figure lines from values or collected ratios. ParseArgs tries each argument
 * through Take and Match, where a non-null pointer means taken. TempDir deletes the names handed
 * out by File, then the folder.
 */
#include "driver.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// The setter holds a reference to on, so that variable must outlive the Arg.
Arg Flag(const char* name, bool& on) {
  return {name, [&on](const char* /*value*/) { on = true; }};
}

namespace {

// The argument's value when `arg` takes it, else null.
const char* Match(const Arg& arg, const char* text) {
  const std::size_t length = std::strlen(arg.name);
  const bool takesValue = length > 0 && arg.name[length - 1] == '=';
  if (takesValue) {
    return std::strncmp(text, arg.name, length) == 0 ? text + length : nullptr;
  }
  // A matched flag gives its empty tail rather than null, which Take would read as no match.
  return std::strcmp(text, arg.name) == 0 ? text + length : nullptr;
}

bool Take(const std::vector<Arg>& args, const char* text) {
  for (const Arg& arg : args) {
    if (const char* value = Match(arg, text)) {
      arg.set(value);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseArgs(int argc, char** argv, const std::vector<Arg>& args, const char* usage,
               std::vector<char*>* rest) {
  for (int i = 1; i < argc; ++i) {
    if (Take(args, argv[i])) {
      continue;
    }
    if (rest == nullptr) {
      std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
      return false;
    }
    rest->push_back(argv[i]);
  }
  return true;
}

TempDir::TempDir(const char* prefix) : path(std::string("/tmp/") + prefix + "-XXXXXX") {
  // mkdtemp writes the chosen name over the X's in path itself, so File and the destructor see the
  // real folder.
  made = mkdtemp(path.data()) != nullptr;
  if (!made) {
    std::perror("mkdtemp");
  }
}

TempDir::~TempDir() {
  if (!made) {
    return;
  }
  for (const std::string& file : files) {
    std::remove(file.c_str());
  }
  // rmdir removes an empty folder, so the files go first; one not named through File would keep
  // the folder in place.
  rmdir(path.c_str());
}

std::string TempDir::File(const char* name) {
  files.push_back(path + "/" + name);
  return files.back();
}

bool WriteSpriteMarkInChild(const std::string& path) {
  int drawn = 0;
  return InChild(drawn, [&path](int& ok) { ok = WriteSpriteMarkBmp(path) ? 1 : 0; }) && drawn == 1;
}

std::string Sized(const std::string& name, long long n) { return name + "_" + std::to_string(n); }

void PrintRatio(const std::string& name, double value, const char* target) {
  std::printf("ratio %s %.3f target %s\n", name.c_str(), value, target);
}

void PrintSpread(const std::string& name, Spread spread) {
  std::printf("spread %s %.3f..%.3f target report\n", name.c_str(), spread.Low, spread.High);
}

void Ratios::Add(double ours, double floor) {
  if (floor > 0) {
    values.push_back(ours / floor);
  }
}

void Ratios::Print(const std::string& name, const char* target) const {
  PrintRatio(name, Median(values), target);
  PrintSpread(name, {Quantile(values, 0.25), Quantile(values, 0.75)});
}

}  // namespace bench
