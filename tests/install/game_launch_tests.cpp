// Starting the game client: the test client stands in for it and records its
// command line and working folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>

#include "install/game_launch.h"
#include "install/install_test_support.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::ShownBoxes;
using testing::TempFolder;
using testing::WriteBytes;

// Each test gets a fresh temporary game folder and a launch site whose message boxes go to
// RecordBox, so a warning is recorded and answered with OK instead of waiting on screen.
class GameLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ShownBoxes is one static vector shared by every test, so it is emptied here; otherwise
        // boxes from an earlier test would be counted again.
        ShownBoxes().clear();
        site.folder = game.path();
        // The owner is only passed on to the message box, and MissingClientWarnsAndWritesNothing
        // checks that it arrives unchanged.
        site.owner = reinterpret_cast<HWND>(0x4321);
        site.messageBox = &testing::RecordBox;
    }
    void InstallClient() {
        // The test client is copied under the file name StartGameClient starts, and FALSE lets it
        // overwrite a copy already there.
        ASSERT_TRUE(::CopyFileW(testing::HelperPath(L"test_client.exe").c_str(), (game / L"TalvorDistribute.exe").c_str(),
                                FALSE));
    }

    TempFolder game;
    GameLaunchSite site;
};

TEST_F(GameLaunchTest, StartsTheClientWithItsTokenInTheGameFolder) {
    InstallClient();
    // Period 10021 is the one LaunchTokenTest maps to 00010f2fe202485c, which is why the command
    // line must end with that token.
    ASSERT_TRUE(StartGameClient(site, 10021));
    EXPECT_TRUE(ShownBoxes().empty());

    // The client runs in its own process and writes its record in its own time, so the record is
    // polled for rather than read at once.
    const testing::ClientRecord record = testing::WaitForClientRecord(game.path());
    ASSERT_TRUE(record.found);
    const std::wstring arguments = L" --launcher 00010f2fe202485c";
    ASSERT_GE(record.commandLine.size(), arguments.size());
    // Only the tail is compared, which leaves the executable's path and quoting free; the next
    // check asks only that the file name appears somewhere.
    EXPECT_EQ(record.commandLine.substr(record.commandLine.size() - arguments.size()), arguments) << record.commandLine;
    EXPECT_NE(record.commandLine.find(L"TalvorDistribute.exe"), std::wstring::npos) << record.commandLine;
    EXPECT_EQ(record.workingDir, game.path());
}

TEST_F(GameLaunchTest, WritesADefaultConfigOnlyWhenNoneExists) {
    InstallClient();
    ASSERT_TRUE(StartGameClient(site, 1));
    const std::string written = ReadBytes(game / L"talvor.cfg");
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(written.rfind("WIDTH\t\t", 0), 0u) << written;
    std::size_t lines = 0;
    // Counts CRLF pairs, stepping two past each match so no pair is counted twice; a file of 14
    // lines, each ending in CRLF, gives 14.
    for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 14u);
    EXPECT_NE(written.find("USE_DEFAULT_IME\t\t0\r\n"), std::string::npos);

    const std::string players = "width 640\nmy own line\n";
    // A player's own file, with LF endings and unknown keys, must come through a later launch byte
    // for byte.
    ASSERT_TRUE(WriteBytes(game / L"talvor.cfg", players));
    ASSERT_TRUE(StartGameClient(site, 2));
    EXPECT_EQ(ReadBytes(game / L"talvor.cfg"), players);
}

TEST_F(GameLaunchTest, MissingClientWarnsAndWritesNothing) {
    // No client was installed, so the launch fails before any config is written.
    EXPECT_FALSE(StartGameClient(site, 1));
    ASSERT_EQ(ShownBoxes().size(), 1u);
    EXPECT_EQ(ShownBoxes()[0].owner, site.owner);
    EXPECT_EQ(ShownBoxes()[0].text, L"TalvorDistribute.exe is missing. Press UPDATE to download it again.");
    EXPECT_EQ(ShownBoxes()[0].caption, L"Varnholt");
    EXPECT_EQ(ShownBoxes()[0].type, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_FALSE(Exists(game / L"talvor.cfg"));
}

TEST_F(GameLaunchTest, AClientThatCannotStartReportsTheSystemError) {
    // The file exists but is no program, so the launch gets past the check for a missing client
    // and fails when the process is created.
    ASSERT_TRUE(WriteBytes(game / L"TalvorDistribute.exe", "not a program"));
    EXPECT_FALSE(StartGameClient(site, 1));
    ASSERT_EQ(ShownBoxes().size(), 1u);
    const std::wstring& text = ShownBoxes()[0].text;
    const std::wstring prefix = L"The game could not be started (error ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), L").") << text;
    EXPECT_NE(text.substr(prefix.size(), 2), L"0)") << text;  // a real system code
    EXPECT_EQ(ShownBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
}

// The running client is known by its path, whatever the spelling; a client
// of the same name running from another folder is another installation's.
TEST(GameClientRunning, FoundByItsPath) {
    TempFolder game;
    TempFolder other;
    EXPECT_FALSE(IsGameClientRunning(game.path()));
    {
        // The guard runs a client from this folder, and the final check shows that the client ends
        // when the guard's scope closes.
        const testing::RunningGameClient client(game.path());
        ASSERT_TRUE(client.running());
        EXPECT_TRUE(IsGameClientRunning(game.path()));
        // Upper case and a trailing backslash change only the spelling, so the same running client
        // must still be found.
        std::wstring upper = game.path() + L"\\";
        for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
        EXPECT_TRUE(IsGameClientRunning(upper));
        EXPECT_FALSE(IsGameClientRunning(other.path()));
    }
    EXPECT_FALSE(IsGameClientRunning(game.path())) << "it ended with its owner";
}

}  // namespace
}  // namespace varnholt
