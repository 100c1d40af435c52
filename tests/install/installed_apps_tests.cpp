// The Installed-apps entry and the launcher's own registry values, read back
// through the registry API. Every test leaves the key as it found it: absent.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "install/install_folder.h"
#include "install/install_test_support.h"
#include "install/installed_apps.h"
#include "util/handles.h"
#include "util/names.h"

namespace varnholt {
namespace {

// Reads a REG_SZ value from the Installed-apps key and returns "(none)" when the value is missing
// or of another type, so a failure shows as its own text rather than as empty.
std::wstring TextValue(const wchar_t* name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text;
    if (::RegGetValueW(HKEY_CURRENT_USER, kInstalledAppsKey, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return L"(none)";
    return text;
}

DWORD NumberValue(const wchar_t* name) {
    // The start value is returned when the read fails, so a missing value does not read as zero;
    // the call's result is not checked.
    DWORD number = 0xDEADBEEF;
    DWORD size = sizeof number;
    ::RegGetValueW(HKEY_CURRENT_USER, kInstalledAppsKey, name, RRF_RT_REG_DWORD, nullptr, &number, &size);
    return number;
}

// True when the key can be opened for query; unique_hkey closes the handle.
bool KeyExists(const wchar_t* path) {
    unique_hkey key;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// Reads the key's last-write time, or an all-zero FILETIME when the key cannot be opened.
FILETIME LastWritten() {
    unique_hkey key;
    FILETIME written{};
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInstalledAppsKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS)
        ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &written);
    return written;
}

class InstalledAppsTest : public ::testing::Test {
protected:
    // The entry is removed before and after each test, and removal must report success even when
    // there is nothing to remove.
    void SetUp() override { ASSERT_TRUE(RemoveInstalledAppsEntry()); }
    void TearDown() override { EXPECT_TRUE(RemoveInstalledAppsEntry()); }
};

// SizeInKiB divides by 1024 rounding up and stops at 0xFFFFFFFF: 1025 bytes give 2, and every byte
// count of 0xFFFFFFFF KiB or more gives the maximum.
TEST(InstalledAppsSize, KibRoundedUp) {
    const struct {
        std::uint64_t bytes;
        std::uint32_t kib;
    } cases[] = {
        {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {2147483648ull, 2097152}, {0xFFFFFFFFull * 1024, 0xFFFFFFFFu},
        {0xFFFFFFFFull * 1024 + 1, 0xFFFFFFFFu}, {UINT64_MAX, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeInKiB(c.bytes), c.kib) << c.bytes;
}

// The values after an install, and after an update that changes the release
// and its size; an entry that is already right is not written again.
TEST_F(InstalledAppsTest, ValuesAfterAnInstallAndAnUpdate) {
    const std::wstring folder = L"D:\\Games\\Varnholt";
    // The entry's fields are the folder, the version text and the number stored as EstimatedSize.
    ASSERT_EQ(WriteInstalledAppsEntry({folder, L"1.0.7", 2048}), EntryWrite::kWritten);
    const struct {
        const wchar_t* name;
        std::wstring text;
    } texts[] = {
        {L"DisplayName", L"Varnholt"},
        {L"DisplayIcon", L"D:\\Games\\Varnholt\\VarnholtLauncher.exe,0"},
        {L"DisplayVersion", L"1.0.7"},
        {L"Publisher", kPublisherName},
        {L"InstallLocation", folder},
        {L"UninstallString", L"\"D:\\Games\\Varnholt\\VarnholtLauncher.exe\" --uninstall"},
    };
    for (const auto& t : texts) EXPECT_EQ(TextValue(t.name), t.text) << t.name;
    EXPECT_EQ(NumberValue(L"EstimatedSize"), 2048u);
    EXPECT_EQ(NumberValue(L"NoModify"), 1u);
    EXPECT_EQ(NumberValue(L"NoRepair"), 1u);
    EXPECT_EQ(ReadInstalledAppsLocation(), folder);

    ASSERT_EQ(WriteInstalledAppsEntry({folder, L"1.0.8", 3000}), EntryWrite::kWritten);
    EXPECT_EQ(TextValue(L"DisplayVersion"), L"1.0.8");
    EXPECT_EQ(NumberValue(L"EstimatedSize"), 3000u);
    EXPECT_EQ(TextValue(L"DisplayName"), L"Varnholt");

    // Writing any value would move the key's time on.
    const FILETIME before = LastWritten();
    ::Sleep(20);
    // The pause before this write means that any value written would move the key's time on, so an
    // equal time shows that nothing was written.
    EXPECT_EQ(WriteInstalledAppsEntry({folder, L"1.0.8", 3000}), EntryWrite::kUnchanged);
    const FILETIME after = LastWritten();
    EXPECT_EQ(::CompareFileTime(&before, &after), 0) << "an unchanged entry is not written";

    // A value that someone changed, or one of another type, is put right.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kInstalledAppsKey, L"NoRepair", REG_SZ, L"1", 4), ERROR_SUCCESS);
    EXPECT_EQ(WriteInstalledAppsEntry({folder, L"1.0.8", 3000}), EntryWrite::kWritten);
    EXPECT_EQ(NumberValue(L"NoRepair"), 1u);
}

TEST_F(InstalledAppsTest, RemovedWithAllItHolds) {
    EXPECT_TRUE(RemoveInstalledAppsEntry()) << "nothing to remove";
    EXPECT_EQ(ReadInstalledAppsLocation(), L"");
    ASSERT_EQ(WriteInstalledAppsEntry({L"C:\\Varnholt", L"1", 1}), EntryWrite::kWritten);
    // A subkey with a value of its own, to show that removal takes nested keys along.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, (std::wstring(kInstalledAppsKey) + L"\\Extra").c_str(), L"x",
                                REG_SZ, L"", 2),
              ERROR_SUCCESS);
    EXPECT_TRUE(RemoveInstalledAppsEntry());
    EXPECT_FALSE(KeyExists(kInstalledAppsKey));
    EXPECT_EQ(ReadInstalledAppsLocation(), L"");
}

using LauncherSettingsTest = testing::InstallPathGuard;

// InstallPath goes, and DownloadLimit with the player's settings only; the
// key goes with them unless it holds something else.
TEST_F(LauncherSettingsTest, ForgetRemovesOnlyTheLaunchersValues) {
    const DWORD limit = 512;
    // True when a value of that name exists, whatever its type.
    const auto limitStored = [] {
        DWORD size = 0;
        return ::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, kDownloadLimitValue, RRF_RT_ANY, nullptr, nullptr,
                              &size) == ERROR_SUCCESS;
    };
    const struct {
        const char* name;
        bool withPlayerSettings, foreignValue;
        bool keyLeft;
    } cases[] = {
        {"only the launcher's, settings too", true, false, false},
        {"with another value, settings too", true, true, true},
        {"settings kept", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(REG_SZ, L"D:\\Games\\Varnholt");
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, kDownloadLimitValue, REG_DWORD, &limit,
                                    sizeof limit),
                  ERROR_SUCCESS);
        if (c.foreignValue) {
            // The byte count 4 covers L"x" and its terminating null.
            ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, L"Other", REG_SZ, L"x", 4), ERROR_SUCCESS);
        }

        // With withPlayerSettings false DownloadLimit stays, and the key stays with it.
        EXPECT_TRUE(ForgetLauncherSettings(c.withPlayerSettings));
        EXPECT_EQ(RawText(), L"");
        EXPECT_EQ(limitStored(), !c.withPlayerSettings);
        EXPECT_EQ(KeyExists(kRegistryKey), c.keyLeft);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRegistryKey, L"Other");
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRegistryKey, kDownloadLimitValue);
    }
    EXPECT_TRUE(ForgetLauncherSettings(true)) << "nothing left to forget";
}

}  // namespace
}  // namespace varnholt
