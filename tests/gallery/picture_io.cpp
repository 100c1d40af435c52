/*
 * Takes pictures of screen regions and moves Pictures to and from PNG files through the GDI+ flat
 * API. CaptureClientArea and CaptureWindow turn a window's rectangle into screen coordinates and
 * pass it to CaptureScreen. CaptureScreen blits the screen into a 32-bit top-down DIB section,
 * then copies the bits out with alpha forced opaque. WritePng wraps the picture's own buffer in a
 * GDI+ bitmap and saves it with the PNG encoder. ReadPng decodes a file, locks it as 32-bit ARGB
 * and copies it row by row. Any failure yields an empty Picture or false.
 */
#include "gallery/picture_io.h"

#include "gfx/gdiplus_owners.h"
#include "util/handles.h"

namespace varnholt::testing {
namespace {

// GDI+'s built-in PNG encoder.
constexpr CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

}  // namespace

Picture CaptureScreen(const RECT& rect) {
    Picture picture;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as Picture holds its rows
    info.bmiHeader.biPlanes = 1;
    // At 32 bits per pixel, BI_RGB rows need no padding, so the bits are exactly width * height
    // consecutive 32-bit words.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const unique_hgdiobj bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const unique_hdc memory(::CreateCompatibleDC(nullptr));
    const unique_hdc_window screen(nullptr);
    if (!bitmap || !memory || !screen.get()) return picture;
    {
        // The selection lives only in this block, which closes before the bits are read.
        const unique_select_object selected(memory.get(), bitmap.get());
        // CAPTUREBLT also copies windows layered over the region, not just the ordinary window
        // surfaces.
        if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY | CAPTUREBLT))
            return picture;
        ::GdiFlush();
    }
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    // The top byte of a 32-bit BI_RGB pixel carries no alpha, so it is set to 0xFF to match a
    // Picture's 0xAARRGGBB pixels.
    for (std::uint32_t& pixel : picture.pixels) pixel |= 0xFF000000u;
    return picture;
}

Picture CaptureClientArea(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    ::OffsetRect(&client, origin.x, origin.y);
    return CaptureScreen(client);
}

Picture CaptureWindow(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return CaptureScreen(rect);
}

bool WritePng(const Picture& picture, const std::wstring& path) {
    // The stride of width * 4 matches a Picture's packed rows, and PixelFormat32bppRGB leaves the
    // alpha byte unused.
    if (picture.width <= 0 || picture.height <= 0) return false;
    GpBitmap* bitmap = nullptr;
    // GDI+ reads the caller's pixels in place: they outlive the bitmap.
    if (gdip::GdipCreateBitmapFromScan0(picture.width, picture.height, picture.width * 4, PixelFormat32bppRGB,
                                        reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(picture.pixels.data())),
                                        &bitmap) != Gdiplus::Ok)
        return false;
    const unique_gp_image image(bitmap);
    // The image wrapper releases the bitmap when this returns, while the caller's picture is still
    // alive.
    return gdip::GdipSaveImageToFile(image.get(), path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

Picture ReadPng(const std::wstring& path) {
    Picture picture;
    // A missing file returns early and empty, before GDI+ is asked to decode it.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return picture;
    GpBitmap* bitmap = nullptr;
    if (gdip::GdipCreateBitmapFromFile(path.c_str(), &bitmap) != Gdiplus::Ok) return picture;
    const unique_gp_image image(bitmap);
    UINT width = 0, height = 0;
    gdip::GdipGetImageWidth(image.get(), &width);
    gdip::GdipGetImageHeight(image.get(), &height);
    Gdiplus::BitmapData data{};
    const Gdiplus::GpRect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    // Locking converts any decoded format to 32-bit ARGB, so the copy below always reads
    // 0xAARRGGBB words; a zero size returns empty without locking.
    if (width == 0 || height == 0 ||
        gdip::GdipBitmapLockBits(bitmap, &all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (UINT y = 0; y < height; ++y) {
        // Stride can be wider than width * 4, or negative for bottom-up data, so each row is found
        // from Scan0 plus a signed y * Stride.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(data.Scan0) +
                                                                 static_cast<std::ptrdiff_t>(y) * data.Stride);
        std::copy(row, row + width, picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    // This is reached only after a successful lock, so every lock is matched by an unlock.
    gdip::GdipBitmapUnlockBits(bitmap, &data);
    return picture;
}

}  // namespace varnholt::testing
