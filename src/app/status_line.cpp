#include "app/status_line.h"

#include <algorithm>
#include <optional>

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

// Breaks at runs of blanks (which no line keeps at its edge), in order, and
// with `separators` also after a path separator that does not stand between
// digits ("10/20" stays whole).
std::vector<Break> FindBreaks(std::wstring_view text, bool separators) {
    std::vector<Break> breaks;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L' ') {
            std::size_t end = i, start = i;
            while (end > 0 && text[end - 1] == L' ') --end;
            while (start < text.size() && text[start] == L' ') ++start;
            const bool sameRun = !breaks.empty() && breaks.back().secondStart == start;
            if (end > 0 && start < text.size() && !sameRun) breaks.push_back({end, start});
        } else if (separators && (text[i] == L'/' || text[i] == L'\\') && i > 0 && i + 1 < text.size() &&
                   text[i + 1] != L' ' && !(IsDigit(text[i - 1]) && IsDigit(text[i + 1]))) {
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
    // A break after a path separator only where no blank will do.
    for (const bool separators : {false, true}) {
        if (const std::optional<Break> at = BalancedBreak(text, FindBreaks(text, separators), step, width, measure))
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

}  // namespace

StatusLineFit FitStatusLine(std::wstring_view text, int steps, float width, const TextWidthFunction& measure) {
    if (text.empty() || steps <= 0) return {};
    if (std::optional<StatusLineFit> fit = FitWhole(text, steps, width, measure)) return *fit;

    // Too long even on two lines at the smallest size (a deep path): keep as
    // much of the longest word as fits, its beginning and its end.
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

}  // namespace varnholt
