#include "app/status_line.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace varnholt {
namespace {

constexpr wchar_t kEllipsis = L'\u2026';

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A digit, or a point or comma between two digits ("2.1 GB", "1,024").
bool InNumber(std::wstring_view text, std::size_t i) {
    if (IsDigit(text[i])) return true;
    return (text[i] == L'.' || text[i] == L',') && i > 0 && i + 1 < text.size() && IsDigit(text[i - 1]) &&
           IsDigit(text[i + 1]);
}

// Whether a cut between text[i - 1] and text[i] would split a number.
bool SplitsNumber(std::wstring_view text, std::size_t i) {
    return i > 0 && i < text.size() && InNumber(text, i - 1) && InNumber(text, i);
}

// Line one is text[0, firstEnd), line two text[secondStart, end).
struct Break {
    std::size_t firstEnd;
    std::size_t secondStart;
};

// A word without the punctuation after it ("MB/s)" is "MB/s").
std::wstring_view Trimmed(std::wstring_view word) {
    while (!word.empty() && (word.back() == L',' || word.back() == L')' || word.back() == L';' || word.back() == L':' ||
                             word.back() == L'.'))
        word.remove_suffix(1);
    return word;
}

bool IsNumber(std::wstring_view word) {
    bool digits = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (IsDigit(word[i])) digits = true;
        else if (!InNumber(word, i)) return false;
    }
    return digits;
}

bool IsOneOf(std::wstring_view word, std::initializer_list<std::wstring_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Whether the blank between `before` and `after` holds a group together: a
// number and its unit ("5.0 MB/s", "143 MB", "2 files"), a time and "left"
// ("10 s left", "1 h 5 min left"), a word and the number it names
// ("version 1.0.7", "error 12030"), and a dash and the words before it (a
// line never starts with "- ").
bool Binds(std::wstring_view before, std::wstring_view after) {
    const std::wstring_view unit = Trimmed(after);
    if (after == L"-") return true;
    if (IsNumber(before))
        return IsOneOf(unit, {L"B", L"KB", L"MB", L"GB", L"TB", L"KB/s", L"MB/s", L"GB/s", L"s", L"min", L"h", L"ms",
                              L"%", L"file", L"files"});
    if (IsOneOf(before, {L"s", L"min", L"h"}) && unit == L"left") return true;
    if (before == L"h" && IsNumber(unit)) return true;
    return IsOneOf(before, {L"version", L"error"}) && IsNumber(unit);
}

// The word that ends at `end` and the one that starts at `start`.
std::wstring_view WordBefore(std::wstring_view text, std::size_t end) {
    std::size_t begin = end;
    while (begin > 0 && text[begin - 1] != L' ') --begin;
    return text.substr(begin, end - begin);
}

std::wstring_view WordAfter(std::wstring_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && text[end] != L' ') ++end;
    return text.substr(start, end - start);
}

enum class BreakKind {
    Dash,       // after " -": where the parts of a status meet
    Blank,      // any other free blank
    Separator,  // after a path separator that does not stand between digits
};

// Breaks of `kind`, in order. Blanks go with the break: no line keeps them at
// its edge.
std::vector<Break> FindBreaks(std::wstring_view text, BreakKind kind) {
    std::vector<Break> breaks;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L' ') {
            std::size_t end = i, start = i;
            while (end > 0 && text[end - 1] == L' ') --end;
            while (start < text.size() && text[start] == L' ') ++start;
            i = start - 1;
            if (end == 0 || start == text.size()) continue;
            const std::wstring_view before = WordBefore(text, end);
            const bool dash = before == L"-" && end >= 2 && text[end - 2] == L' ';
            if (kind == BreakKind::Dash ? dash : (kind == BreakKind::Blank && !Binds(before, WordAfter(text, start))))
                breaks.push_back({end, start});
        } else if (kind == BreakKind::Separator && (text[i] == L'/' || text[i] == L'\\') && i > 0 &&
                   i + 1 < text.size() && text[i + 1] != L' ' && !(IsDigit(text[i - 1]) && IsDigit(text[i + 1]))) {
            breaks.push_back({i + 1, i + 1});
        }
    }
    return breaks;
}

// The break that leaves the narrower widest line, when that line fits. The
// first line widens and the second narrows from break to break, so the best
// lies where they cross.
std::optional<Break> BalancedBreak(std::wstring_view text, const std::vector<Break>& breaks, int step, float width,
                                   const TextWidthFunction& measure) {
    const auto firstWidth = [&](const Break& b) { return measure(text.substr(0, b.firstEnd), step); };
    const auto secondWidth = [&](const Break& b) { return measure(text.substr(b.secondStart), step); };
    std::size_t low = 0, high = breaks.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (firstWidth(breaks[middle]) >= secondWidth(breaks[middle])) high = middle;
        else low = middle + 1;
    }
    std::optional<Break> best;
    float bestWidth = width;
    for (std::size_t i = low == 0 ? 0 : low - 1; i <= low && i < breaks.size(); ++i) {
        const float widest = std::max(firstWidth(breaks[i]), secondWidth(breaks[i]));
        if (widest <= bestWidth) {
            best = breaks[i];
            bestWidth = widest;
        }
    }
    return best;
}

StatusLineFit TwoLines(std::wstring_view text, const Break& at, int step) {
    return {{std::wstring(text.substr(0, at.firstEnd)), std::wstring(text.substr(at.secondStart))}, step};
}

std::optional<StatusLineFit> FitOnTwoLines(std::wstring_view text, int step, float width,
                                           const TextWidthFunction& measure) {
    // Where the parts of a status meet first, then any free blank, and after
    // a path separator only where no blank will do.
    for (const BreakKind kind : {BreakKind::Dash, BreakKind::Blank, BreakKind::Separator}) {
        if (const std::optional<Break> at = BalancedBreak(text, FindBreaks(text, kind), step, width, measure))
            return TwoLines(text, *at, step);
    }
    return std::nullopt;
}

// The largest size first; at one size, one line before two.
std::optional<StatusLineFit> FitWhole(std::wstring_view text, int steps, float width,
                                      const TextWidthFunction& measure) {
    for (int step = 0; step < steps; ++step) {
        if (measure(text, step) <= width) return StatusLineFit{{std::wstring(text)}, step};
        if (std::optional<StatusLineFit> fit = FitOnTwoLines(text, step, width, measure)) return fit;
    }
    return std::nullopt;
}

// The word [start, end) of `text` with all but `kept` of its characters, taken
// from its middle, replaced by an ellipsis; a number is kept or dropped whole.
std::wstring ShortenWord(std::wstring_view text, std::size_t start, std::size_t end, std::size_t kept) {
    std::size_t headEnd = start + (kept + 1) / 2;
    std::size_t tailStart = end - kept / 2;
    while (headEnd > start && SplitsNumber(text, headEnd)) --headEnd;
    while (tailStart < end && SplitsNumber(text, tailStart)) ++tailStart;
    return std::wstring(text.substr(0, headEnd)) + kEllipsis + std::wstring(text.substr(tailStart));
}

// The longest word not yet shortened; false when there is none.
bool FindLongestWord(std::wstring_view text, std::size_t& start, std::size_t& end) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && text[j] != L' ') ++j;
        const std::wstring_view word = text.substr(i, j - i);
        if (word.size() > longest && word.find(kEllipsis) == std::wstring_view::npos) {
            longest = word.size();
            start = i;
            end = j;
        }
        i = j + 1;
    }
    return longest > 1;
}

// `text` word by word, each number as "#" and each file or path as "*",
// with the blanks and the punctuation after a word kept.
std::wstring Shape(std::wstring_view text) {
    std::wstring shape;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == L' ') {
            shape += text[i++];
            continue;
        }
        const std::wstring_view word = WordAfter(text, i);
        const std::wstring_view core = Trimmed(word);
        if (IsNumber(core)) shape += L'#';
        else if (core.find_first_of(L"./\\") != std::wstring_view::npos) shape += L'*';
        else shape += core;
        shape += word.substr(core.size());
        i += word.size();
    }
    return shape;
}

// The layout `memory` remembers for a text of its kind, when it still fits.
std::optional<StatusLineFit> FitAsBefore(std::wstring_view text, float width, const TextWidthFunction& measure,
                                         const StatusLineMemory& memory) {
    if (!memory.valid || memory.kind != Shape(text)) return std::nullopt;
    const int step = memory.step;
    if (memory.secondShape.empty()) {
        if (measure(text, step) <= width) return StatusLineFit{{std::wstring(text)}, step};
        return std::nullopt;
    }
    for (const BreakKind kind : {BreakKind::Dash, BreakKind::Blank, BreakKind::Separator}) {
        for (const Break& at : FindBreaks(text, kind)) {
            if (Shape(text.substr(at.secondStart)) == memory.secondShape &&
                measure(text.substr(0, at.firstEnd), step) <= width && measure(text.substr(at.secondStart), step) <= width)
                return TwoLines(text, at, step);
        }
    }
    return std::nullopt;
}

StatusLineFit Remember(std::wstring_view text, StatusLineFit fit, StatusLineMemory* memory) {
    if (memory) {
        *memory = StatusLineMemory{true, Shape(text), fit.step,
                                   fit.lines.size() == 2 ? Shape(fit.lines[1]) : std::wstring()};
    }
    return fit;
}

// The fit of a text too long even on two lines at the smallest size (a deep
// path): as much of its longest word as fits, its beginning and its end.
StatusLineFit FitShortened(std::wstring_view text, int steps, float width, const TextWidthFunction& measure) {
    const int smallest = steps - 1;
    std::wstring shortened(text);
    std::size_t start = 0, end = 0;
    while (FindLongestWord(shortened, start, end)) {
        std::size_t low = 0, high = end - start - 1;  // characters kept
        std::optional<StatusLineFit> best;
        while (low <= high) {
            const std::size_t kept = (low + high) / 2;
            const std::wstring candidate = ShortenWord(shortened, start, end, kept);
            if (std::optional<StatusLineFit> fit = FitWhole(candidate, 1, width, [&](std::wstring_view t, int) {
                    return measure(t, smallest);
                })) {
                fit->step = smallest;
                best = std::move(fit);
                low = kept + 1;
            } else {
                if (kept == 0) break;
                high = kept - 1;
            }
        }
        if (best) return *best;
        shortened = ShortenWord(shortened, start, end, 0);
    }
    return {{shortened}, smallest};
}

}  // namespace

StatusLineFit FitStatusLine(std::wstring_view text, int steps, float width, const TextWidthFunction& measure,
                            StatusLineMemory* memory) {
    if (text.empty() || steps <= 0) return {};
    if (memory) {
        if (std::optional<StatusLineFit> fit = FitAsBefore(text, width, measure, *memory)) return *fit;
    }
    if (std::optional<StatusLineFit> fit = FitWhole(text, steps, width, measure))
        return Remember(text, std::move(*fit), memory);
    if (memory) memory->valid = false;
    return FitShortened(text, steps, width, measure);
}

}  // namespace varnholt
