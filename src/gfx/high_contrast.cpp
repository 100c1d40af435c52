/*
 * Reports the system's high-contrast colours only while that mode is on, checking the flag first
 * and then reading eight system colours.
 */
#include "gfx/high_contrast.h"

namespace varnholt {

std::optional<HighContrastColours> ReadHighContrast() {
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof setting;
    if (!::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) ||
        !(setting.dwFlags & HCF_HIGHCONTRASTON))
        return std::nullopt;
    // The values follow the struct's field order, window first and hot light last.
    return HighContrastColours{::GetSysColor(COLOR_WINDOW),     ::GetSysColor(COLOR_WINDOWTEXT),
                               ::GetSysColor(COLOR_HIGHLIGHT),  ::GetSysColor(COLOR_HIGHLIGHTTEXT),
                               ::GetSysColor(COLOR_BTNFACE),    ::GetSysColor(COLOR_BTNTEXT),
                               ::GetSysColor(COLOR_GRAYTEXT),   ::GetSysColor(COLOR_HOTLIGHT)};
}

}  // namespace varnholt
