#pragma once
// GDI+ through its flat interface, with move-only owners for its objects.

#include <windows.h>
#include <objidl.h>

#include <gdiplus.h>

#include "util/handles.h"

namespace varnholt {

// mingw-w64 declares the flat functions in Gdiplus::DllExports.
namespace gdip = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpBrush;
using Gdiplus::GpFont;
using Gdiplus::GpFontFamily;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::GpImageAttributes;
using Gdiplus::GpPath;
using Gdiplus::GpPen;
using Gdiplus::GpStatus;
using Gdiplus::GpStringFormat;

template <typename T, GpStatus (__stdcall* Delete)(T*)>
struct GdiplusTraits {
    using Type = T*;
    static Type Invalid() { return nullptr; }
    static void Close(Type object) { Delete(object); }
};

using unique_gp_image = UniqueResource<GdiplusTraits<GpImage, gdip::GdipDisposeImage>>;
using unique_gp_font = UniqueResource<GdiplusTraits<GpFont, gdip::GdipDeleteFont>>;
using unique_gp_font_family = UniqueResource<GdiplusTraits<GpFontFamily, gdip::GdipDeleteFontFamily>>;
using unique_gp_brush = UniqueResource<GdiplusTraits<GpBrush, gdip::GdipDeleteBrush>>;
using unique_gp_pen = UniqueResource<GdiplusTraits<GpPen, gdip::GdipDeletePen>>;
using unique_gp_path = UniqueResource<GdiplusTraits<GpPath, gdip::GdipDeletePath>>;
using unique_gp_string_format = UniqueResource<GdiplusTraits<GpStringFormat, gdip::GdipDeleteStringFormat>>;
using unique_gp_image_attributes = UniqueResource<GdiplusTraits<GpImageAttributes, gdip::GdipDisposeImageAttributes>>;
using unique_gp_graphics = UniqueResource<GdiplusTraits<GpGraphics, gdip::GdipDeleteGraphics>>;

// The library's start-up token; shutting down ends every GDI+ object's life,
// so its owner must outlive all the others.
struct GdiplusTokenTraits {
    using Type = ULONG_PTR;
    static Type Invalid() { return 0; }
    static void Close(Type token) { Gdiplus::GdiplusShutdown(token); }
};
using unique_gdiplus_token = UniqueResource<GdiplusTokenTraits>;

// Starts GDI+ (version 1, no background-thread hooks); empty on failure.
unique_gdiplus_token StartGdiplus();

}  // namespace varnholt
