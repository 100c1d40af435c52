#pragma once
// How the status line fits the progress bar, whole: at the largest font size
// that holds it on one line or, failing that, on two; else with its longest
// word shortened in the middle. A number is never cut and never parted from
// its unit ("5.0 MB/s", "10 s left"): lines break at free blanks, after a
// status's " - " where one will do, or after a path separator that does not
// stand between digits.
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

// The last fit, so that the next status of the same kind keeps its size and
// its break while its numbers change: a download's status would otherwise
// jump between two breaks from one update to the next.
struct StatusLineMemory {
    bool valid = false;
    std::wstring kind;         // the text's words, each number as "#" and each file as "*"
    int step = 0;
    std::wstring secondShape;  // the second line's words so; empty: one line
};

// `steps` font sizes, largest first; `width` is the room for the widest line.
// With `memory`, a text of the kind it remembers is laid out as before when
// that still fits, and the fit is remembered.
StatusLineFit FitStatusLine(std::wstring_view text, int steps, float width, const TextWidthFunction& measure,
                            StatusLineMemory* memory = nullptr);

}  // namespace varnholt
