#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "util/handles.h"

namespace {

// The built launcher, opened as data only.
varnholt::unique_hmodule OpenLauncherImage() {
    std::string path = "Z:" VARNHOLT_BINARY_DIR "/src/app/VarnholtLauncher.exe";
    for (char& c : path)
        if (c == '/') c = '\\';
    return varnholt::unique_hmodule(
        ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

}  // namespace

// What the system reads from the executable before any code runs: common
// controls 6, never elevated, per-monitor DPI, UTF-8, paths past MAX_PATH
// where the machine allows them, and the window's icon.
TEST(LauncherResources, ManifestAndIconAreBuiltIn) {
    const auto image = OpenLauncherImage();
    ASSERT_TRUE(image);
    HRSRC resource = ::FindResourceW(image.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(image.get(), resource)));
    ASSERT_NE(bytes, nullptr);
    const std::string manifest(bytes, ::SizeofResource(image.get(), resource));
    for (const char* expected :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
          ">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>", ">UTF-8</activeCodePage>",
          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
          "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"})
        EXPECT_NE(manifest.find(expected), std::string::npos) << expected;

    EXPECT_NE(::FindResourceW(image.get(), MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(14)), nullptr)
        << "icon group 100";
}
