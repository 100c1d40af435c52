#pragma once
// The system's high-contrast mode: while it is on, the launcher draws in the
// colours the player chose for every program instead of its own artwork.

#include <windows.h>

#include <optional>

namespace varnholt {

struct HighContrastColours {
    COLORREF window = 0;         // grounds, behind every text
    COLORREF windowText = 0;     // text and lines on them
    COLORREF highlight = 0;      // the bar's fill, the focus, a button under the mouse
    COLORREF highlightText = 0;  // text on the highlight
    COLORREF buttonFace = 0;
    COLORREF buttonText = 0;
    COLORREF grayText = 0;       // a dimmed button's text
    COLORREF hotLight = 0;       // the website link
    friend bool operator==(const HighContrastColours&, const HighContrastColours&) = default;
};

// The system's colours while high contrast is on (SPI_GETHIGHCONTRAST with
// HCF_HIGHCONTRASTON); empty while it is off.
std::optional<HighContrastColours> ReadHighContrast();

// Where the window asks; tests answer for the system.
using HighContrastSource = std::optional<HighContrastColours> (*)();

}  // namespace varnholt
