/*
 * Starts GDI+ and hands its token to an owner that shuts the library down when that owner is
 * released.
 */
#include "gfx/gdiplus_owners.h"

namespace varnholt {

unique_gdiplus_token StartGdiplus() {
    Gdiplus::GdiplusStartupInput input;  // version 1, every other member zero
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    ULONG_PTR token = 0;
    // On failure no token is owned, so no shutdown follows.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return {};
    return unique_gdiplus_token(token);
}

}  // namespace varnholt
