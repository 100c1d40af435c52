// The uninstaller's command line: the two forms it reads, and everything else
// refused rather than taken for the launcher's own folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/uninstall_switches.h"

namespace varnholt {
namespace {

// Each row gives an argument string and the four fields ReadUninstallSwitches must fill from it.
// Only two forms are read: a bare --uninstall, and --uninstall-from with one folder and an
// optional --previous-pid. A row starting with an uninstall switch but unreadable keeps uninstall
// true and readable false, so the caller can tell a broken uninstall line from a line that asks
// for no uninstall. The last row shows that switch names match case-sensitively.
TEST(UninstallSwitches, ReadFromTheCommandLine) {
    const struct {
        const wchar_t* arguments;
        bool uninstall, readable;
        const wchar_t* folder;
        std::uint32_t previousProcessId;
    } cases[] = {
        {L"", false, false, L"", 0},
        {L"--relaunch --previous-pid 5", false, false, L"", 0},
        {L"--uninstall", true, true, L"", 0},
        {L"  --uninstall\t", true, true, L"", 0},
        {L"--uninstall-from \"D:\\My Games\\Varnholt\" --previous-pid 77", true, true, L"D:\\My Games\\Varnholt", 77},
        {L"--uninstall-from \"D:\\My Games\\Varnholt\"", true, true, L"D:\\My Games\\Varnholt", 0},
        {L"--uninstall-from D:\\Games\\Varnholt --previous-pid 4294967295", true, true, L"D:\\Games\\Varnholt",
         4294967295u},
        // Never read as some folder, and never as the launcher's own.
        {L"--uninstall-from D:\\My Games\\Varnholt", true, false, L"", 0},
        {L"--uninstall-from \"D:\\never closed", true, false, L"", 0},
        {L"--uninstall-from \"\"", true, false, L"", 0},
        {L"--uninstall-from", true, false, L"", 0},
        {L"--uninstall now", true, false, L"", 0},
        {L"--uninstall --uninstall-from \"D:\\Games\\Varnholt\"", true, false, L"", 0},
        {L"--uninstall-from \"D:\\Games\\Varnholt\" extra", true, false, L"", 0},
        {L"--uninstall-from \"D:\\Games\\Varnholt\" --relaunch", true, false, L"", 0},
        {L"--uninstall-from \"D:\\Games\\Varnholt\" --previous-pid", true, false, L"", 0},
        {L"--uninstall-from \"D:\\Games\\Varnholt\" --previous-pid 4294967296", true, false, L"", 0},
        {L"--uninstall-from \"D:\\Games\\Varnholt\" --previous-pid 12a", true, false, L"", 0},
        {L"--uninstall-from \"D:\\Games\\Varnholt\"\"C:\\Users\"", true, false, L"", 0},
        {L"--uninstall-from D:\\Games\\\"Varnholt\"", true, false, L"", 0},
        {L"--UNINSTALL", false, false, L"", 0},
    };
    // Every field is checked in every row, so a refused line must also leave folder empty and the
    // process id at zero.
    for (const auto& c : cases) {
        // The trace prints the argument string, so a failure names its row.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.arguments)));
        const UninstallSwitches switches = ReadUninstallSwitches(c.arguments);
        EXPECT_EQ(switches.uninstall, c.uninstall);
        EXPECT_EQ(switches.readable, c.readable);
        EXPECT_EQ(switches.folder, c.folder);
        EXPECT_EQ(switches.previousProcessId, c.previousProcessId);
    }
}

// UninstallArguments builds the line handed to the uninstaller's copy. Reading it back must give
// the same folder and process id, which needs the quoting the first test requires for a folder
// with spaces, parentheses or a leading double backslash.
TEST(UninstallSwitches, TheCopysArgumentsReadBack) {
    for (const wchar_t* folder :
         {L"E:\\Spiele\\Varnholt", L"C:\\Program Files (x86)\\Varnholt", L"\\\\nas\\games\\V"}) {
        const UninstallSwitches back = ReadUninstallSwitches(UninstallArguments(folder, 9));
        EXPECT_TRUE(back.uninstall);
        EXPECT_TRUE(back.readable);
        EXPECT_EQ(back.folder, folder);
        EXPECT_EQ(back.previousProcessId, 9u);
    }
}

}  // namespace
}  // namespace varnholt
