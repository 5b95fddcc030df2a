#pragma once

// Splits captured standard error into log lines and checks each one's
// "YYYY/MM/DD HH:MM:SS " local-time prefix, so tests compare bare messages.

#include <cctype>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace testing_support {

struct LogLine {
  std::time_t stamp;    // the prefix read back as local time
  std::string message;  // what follows the prefix
};

// Parses "YYYY/MM/DD HH:MM:SS message"; false when the prefix is malformed.
inline bool ParseLogLine(const std::string& line, LogLine& out) {
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd ";
  constexpr std::size_t kLen = sizeof kShape - 1;
  if (line.size() < kLen) {
    return false;
  }
  for (std::size_t i = 0; i < kLen; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) {
      return false;
    }
  }
  auto num = [&line](std::size_t at, std::size_t n) { return std::stoi(line.substr(at, n)); };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(5, 2) - 1;
  tm.tm_mday = num(8, 2);
  tm.tm_hour = num(11, 2);
  tm.tm_min = num(14, 2);
  tm.tm_sec = num(17, 2);
  tm.tm_isdst = -1;
  const std::tm asWritten = tm;
  out.stamp = std::mktime(&tm);
  // mktime normalises out-of-range fields (month 13, hour 25): refuse those.
  if (out.stamp == static_cast<std::time_t>(-1) || tm.tm_mon != asWritten.tm_mon ||
      tm.tm_mday != asWritten.tm_mday || tm.tm_min != asWritten.tm_min) {
    return false;
  }
  out.message = line.substr(kLen);
  return true;
}

// The messages of all lines in `text`, in order. A line whose prefix is
// malformed, whose time lies outside [from, to], or that lacks its final
// newline comes back marked, so comparing against the expected messages
// fails and shows why.
inline std::vector<std::string> LogMessages(const std::string& text, std::time_t from = 0,
                                            std::time_t to = 0) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    LogLine parsed{};
    if (!ParseLogLine(line, parsed)) {
      messages.push_back("<no date/time prefix> " + line);
    } else if (from != 0 && (parsed.stamp < from || parsed.stamp > to)) {
      messages.push_back("<stamp not the current local time> " + line);
    } else if (end == std::string::npos) {
      messages.push_back("<no newline> " + parsed.message);
    } else {
      messages.push_back(parsed.message);
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return messages;
}

}  // namespace testing_support
