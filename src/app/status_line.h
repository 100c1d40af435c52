#pragma once
// How the status line fits the progress bar, whole: at the largest font size
// that holds it on one line or, failing that, on two; else with its longest
// word shortened in the middle. A number is never cut: lines break only at
// blanks, or after a path separator that does not stand between digits.
// Decided on measured widths alone, so it is plain code that tests drive with
// a table.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

// The width of `text` drawn at font size `step` (0 the largest), in the units
// of the available width.
using TextWidthFunction = std::function<float(std::wstring_view text, int step)>;

struct StatusLineFit {
    std::vector<std::wstring> lines;  // one or two; none for an empty text
    int step = 0;                     // the font size they are drawn at
};

// `steps` font sizes, largest first; `width` is the room for the widest line.
StatusLineFit FitStatusLine(std::wstring_view text, int steps, float width, const TextWidthFunction& measure);

}  // namespace varnholt
