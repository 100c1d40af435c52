#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "util/handles.h"
#include "util/names.h"
#include "varnholt_config.h"

namespace {

std::wstring LauncherPath() {
    std::wstring path = L"Z:" VARNHOLT_BINARY_DIR "/src/app/VarnholtLauncher.exe";
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// The built launcher, opened as data only.
varnholt::unique_hmodule OpenLauncherImage() {
    return varnholt::unique_hmodule(::LoadLibraryExW(LauncherPath().c_str(), nullptr,
                                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// The launcher's version information block, as Explorer reads it.
std::vector<BYTE> ReadVersionInfo() {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(LauncherPath().c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !::GetFileVersionInfoW(LauncherPath().c_str(), 0, size, block.data())) block.clear();
    return block;
}

// A string of the version block in its first translation; empty when missing.
std::wstring VersionString(std::vector<BYTE>& block, const wchar_t* name) {
    WORD* translation = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                          &length) ||
        length < 2 * sizeof(WORD))
        return {};
    wchar_t path[80];
    std::swprintf(path, 80, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], name);
    wchar_t* text = nullptr;
    if (!::VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&text), &length) || length == 0) return {};
    return std::wstring(text, length - 1);  // the length counts the terminating zero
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

// Explorer's Details page and Installed apps name the launcher, its maker and
// the version it was built as; security software weighs them too.
TEST(LauncherResources, FilePropertiesNameTheLauncherAndItsVersion) {
    std::vector<BYTE> block = ReadVersionInfo();
    ASSERT_FALSE(block.empty()) << "no version resource";

    const struct {
        const wchar_t* name;
        std::wstring expected;
    } strings[] = {
        {L"CompanyName", varnholt::kPublisherName},
        {L"FileDescription", L"Varnholt Launcher"},
        {L"ProductName", varnholt::kProductName},
        {L"FileVersion", VARNHOLT_LAUNCHER_VERSION},
        {L"ProductVersion", VARNHOLT_LAUNCHER_VERSION},
        {L"OriginalFilename", varnholt::kLauncherExecutableName},
        {L"LegalCopyright", L"Copyright \u00A9 2026 Varnholt"},
    };
    for (const auto& s : strings) EXPECT_EQ(VersionString(block, s.name), s.expected) << s.name;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::swscanf(VARNHOLT_LAUNCHER_VERSION, L"%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(minor, major)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, patch)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u);
}

// A 32-bit program gets 4 GiB of addresses on a 64-bit Windows only with this
// flag in its file header; without it a check of a large release meets the
// 2 GiB wall.
TEST(LauncherResources, ExecutableIsLargeAddressAware) {
    varnholt::unique_hfile file(::CreateFileW(LauncherPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    BYTE headers[4096] = {};
    DWORD read = 0;
    ASSERT_TRUE(::ReadFile(file.get(), headers, sizeof headers, &read, nullptr));
    ASSERT_GE(read, sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, headers, sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_GT(dos.e_lfanew, 0);
    ASSERT_LE(static_cast<DWORD>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS32), read);
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, headers + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(nt.FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE, 0)
        << "characteristics 0x" << std::hex << nt.FileHeader.Characteristics;
}
