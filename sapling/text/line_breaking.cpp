#include "text/line_breaking.hpp"

namespace sapling::text::detail {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

std::size_t NextCodePoint(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && IsContinuation(text[at])) {
    ++at;
  }
  return at;
}

// Shapes one line and records it.
void AddLine(LineShaper& shaper, std::string_view text, std::size_t from, std::size_t to,
             ShapedLines& out) {
  const std::size_t first = out.Glyphs.size();
  const long end = shaper.ShapeRange(text, from, to, out.Glyphs);
  out.Lines.push_back({first, out.Glyphs.size() - first, end, 0, 0});
}

// Breaks one paragraph, text[start, stop), into lines no wider than `wrap`.
class ParagraphBreaker {
 public:
  ParagraphBreaker(LineShaper& by, std::string_view whole, double width, ShapedLines& into,
                   std::size_t from, std::size_t to)
      : shaper(by), text(whole), wrap(width), out(into), start(from), stop(to) {}

  void Run() {
    if (stop > start) {
      shaper.SumAdvances(text, start, stop, out.Advances);
    }
    std::size_t lineStart = start;
    while (true) {
      const std::size_t end = lineEnd(lineStart);
      AddLine(shaper, text, lineStart, end, out);
      lineStart = end;
      while (lineStart < stop && IsSpace(text[lineStart])) {
        ++lineStart;  // a break eats the spaces at it
      }
      if (lineStart >= stop) {
        return;
      }
    }
  }

 private:
  // Where the line from lineStart ends.
  std::size_t lineEnd(std::size_t lineStart) {
    std::size_t best = backOffWhileWider(lineStart, wholeWordsGuessed(lineStart));
    if (best > lineStart && widthOf(lineStart, best) > wrap) {
      best = lineStart;
    }
    if (best == lineStart && lineStart < stop) {
      best = cutWord(lineStart);
    }
    return best;
  }

  // The width of text[from, to) by the paragraph's advances, whole pixels.
  [[nodiscard]] double guess(std::size_t from, std::size_t to) const {
    return static_cast<double>(Ceil26(out.Advances[to - start] - out.Advances[from - start]));
  }

  // The line's width shaped alone, whole pixels, with nothing appended.
  double widthOf(std::size_t from, std::size_t to) {
    const std::size_t mark = out.Glyphs.size();
    const long end = shaper.ShapeRange(text, from, to, out.Glyphs);
    out.Glyphs.resize(mark);
    return static_cast<double>(Ceil26(end));
  }

  // The end of the longest run of whole words from lineStart that fits.
  [[nodiscard]] std::size_t wholeWordsGuessed(std::size_t lineStart) const {
    std::size_t best = lineStart;
    while (best < stop) {
      const std::size_t next = nextWordEnd(lineStart, best);
      if (next == best) {
        break;
      }
      best = next;
    }
    return best;
  }

  // The end of the word after `scan` (its spaces before it included) when
  // the line still fits with it, else `scan`.
  [[nodiscard]] std::size_t nextWordEnd(std::size_t lineStart, std::size_t scan) const {
    std::size_t wordEnd = scan;
    while (wordEnd < stop && IsSpace(text[wordEnd])) {
      ++wordEnd;
    }
    // A word is read only as far as the line reaches: advances add up, so
    // once past the width the rest of the word cannot fit, and a word of
    // any length costs a line's worth per line.
    bool over = false;
    while (wordEnd < stop && !IsSpace(text[wordEnd]) && !over) {
      ++wordEnd;
      over = guess(lineStart, wordEnd) > wrap;
    }
    return over || guess(lineStart, wordEnd) > wrap ? scan : wordEnd;
  }

  // Shaped alone a line may come out a little wider (kerning across the
  // break is gone): then a word fewer, while it has more than one.
  std::size_t backOffWhileWider(std::size_t lineStart, std::size_t best) {
    while (best > lineStart && widthOf(lineStart, best) > wrap) {
      const std::size_t back = lastWordStart(lineStart, best);
      if (back == lineStart) {
        break;  // its one word: broken between its letters (cutWord)
      }
      best = back;
    }
    return best;
  }

  // Where the spaces before the last word of text[lineStart, end) begin.
  [[nodiscard]] std::size_t lastWordStart(std::size_t lineStart, std::size_t end) const {
    std::size_t back = end;
    while (back > lineStart && !IsSpace(text[back - 1])) {
      --back;
    }
    while (back > lineStart && IsSpace(text[back - 1])) {
      --back;
    }
    return back;
  }

  // Not even one word fits: as many characters as do, one at least.
  std::size_t cutWord(std::size_t lineStart) {
    std::size_t cut = NextCodePoint(text, lineStart);
    while (cut < stop && !IsSpace(text[cut])) {
      const std::size_t next = NextCodePoint(text, cut);
      if (guess(lineStart, next) > wrap) {
        break;
      }
      cut = next;
    }
    const std::size_t first = NextCodePoint(text, lineStart);
    while (cut > first && widthOf(lineStart, cut) > wrap) {
      do {
        --cut;
      } while (cut > first && IsContinuation(text[cut]));
    }
    return cut;
  }

  LineShaper& shaper;
  std::string_view text;
  double wrap;
  ShapedLines& out;
  std::size_t start;
  std::size_t stop;
};

}  // namespace

void BreakLines(LineShaper& shaper, std::string_view text, double wrap, ShapedLines& out) {
  out.Glyphs.clear();
  out.Lines.clear();
  out.Advances.reserve(256);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) {
      stop = text.size();
    }
    if (wrap <= 0) {
      AddLine(shaper, text, start, stop, out);
    } else {
      ParagraphBreaker(shaper, text, wrap, out, start, stop).Run();
    }
    start = stop + 1;
  }
}

}  // namespace sapling::text::detail
