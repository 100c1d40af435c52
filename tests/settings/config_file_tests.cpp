// Loading and saving talvor.cfg on disk under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "settings/config_file.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// What a save of a default GameSettings writes when no file exists: fourteen KEY, two tabs, value
// lines, each ended by CRLF, in this fixed order.
constexpr const char* kFreshFile =
    "WIDTH\t\t1024\r\nHEIGHT\t\t768\r\nBPP\t\t32\r\nFREQUENCY\t\t60\r\nWINDOWED\t\t1\r\n"
    "MUSIC_VOLUME\t\t0.500\r\nVOICE_VOLUME\t\t3\r\nGAMMA\t\t3\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\n"
    "OBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\nDECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n";

class ConfigFileTest : public ::testing::Test {
protected:
    // folder is declared before path so that it is constructed first; path's initializer uses it.
    TempFolder folder;
    std::wstring path = folder / L"talvor.cfg";
};

TEST_F(ConfigFileTest, SaveWithoutAFileWritesOnlyTheFourteenSettings) {
    // None of the folders in this nested path exist beforehand.
    const std::wstring nested = folder / L"game\\data\\talvor.cfg";  // folders are made as needed
    ASSERT_TRUE(SaveGameSettings(GameSettings{}, nested));
    EXPECT_EQ(ReadBytes(nested), kFreshFile);
}

TEST_F(ConfigFileTest, SaveKeepsTheGameLinesAndUpdatesOwnKeys) {
    ASSERT_TRUE(WriteBytes(path, "[gfx]\nwidth 800\n\nmusic_volume 2\n\n"));
    GameSettings settings;
    // The loader reads the lower-case width key and ignores the section line. After this load
    // windowed is false, even though a default record saves WINDOWED 1.
    ASSERT_TRUE(LoadGameSettings(settings, path));
    EXPECT_EQ(settings.width, 800);
    EXPECT_FALSE(settings.windowed);
    settings.width = 1600;
    ASSERT_TRUE(SaveGameSettings(settings, path));
    // The section line and blank lines stay where they were and known keys are rewritten in place
    // as upper-case with tabs. The missing keys follow the MUSIC_VOLUME line, ahead of the file's
    // final blank line, and every line end becomes CRLF.
    EXPECT_EQ(ReadBytes(path),
              "[gfx]\r\nWIDTH\t\t1600\r\n\r\nMUSIC_VOLUME\t\t0.251\r\nHEIGHT\t\t768\r\nBPP\t\t32\r\nFREQUENCY\t\t60\r\n"
              "WINDOWED\t\t0\r\nVOICE_VOLUME\t\t3\r\nGAMMA\t\t3\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\n"
              "OBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\nDECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n\r\n");
}

// A game installed in a network folder: its settings are written there, made
// and rewritten, whichever way the share is spelled.
TEST(ConfigFileShareTest, SavesInANetworkFolder) {
    ASSERT_NE(::GetFileAttributesW(testing::kTestShare), INVALID_FILE_ATTRIBUTES)
        << "wine-run serves the test share";
    TempFolder share(testing::kTestShare);
    ASSERT_FALSE(share.path().empty());
    const std::wstring plain = share / L"plain\\talvor.cfg";
    const std::wstring extended = L"\\\\?\\UNC" + (share / L"extended\\talvor.cfg").substr(1);
    // Each spelling is saved twice, first creating the file and then rewriting it, and the reload
    // must see the second width.
    for (const std::wstring& path : {plain, extended}) {
        SCOPED_TRACE(path);
        GameSettings settings;
        settings.width = 1600;
        ASSERT_TRUE(SaveGameSettings(settings, path));
        settings.width = 1920;
        ASSERT_TRUE(SaveGameSettings(settings, path));
        GameSettings loaded;
        ASSERT_TRUE(LoadGameSettings(loaded, path));
        EXPECT_EQ(loaded.width, 1920);
    }
}

TEST_F(ConfigFileTest, LoadReadsUpToTheSizeCap) {
    struct Case {
        const char* name;
        std::size_t size;
        bool loads;
    };
    const Case cases[] = {{"at the cap", kMaxConfigFileSize, true}, {"one byte over", kMaxConfigFileSize + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file starts with a GAMMA line and is padded with # to exactly the given size.
        std::string bytes = "GAMMA 1\n";
        bytes.resize(c.size, '#');
        ASSERT_TRUE(WriteBytes(path, bytes));
        GameSettings settings;
        EXPECT_EQ(LoadGameSettings(settings, path), c.loads);
        // A default record has gamma 3 and windowed true, so these values show whether the load
        // ran.
        EXPECT_EQ(settings.gamma, c.loads ? 1 : 3);
        EXPECT_EQ(settings.windowed, !c.loads);  // a failed load leaves the record alone
    }
}

TEST_F(ConfigFileTest, LoadOfAMissingFileFails) {
    GameSettings settings;
    settings.width = 1234;
    EXPECT_FALSE(LoadGameSettings(settings, path));
    EXPECT_EQ(settings.width, 1234);
}

TEST_F(ConfigFileTest, SaveRefusesAFileItCannotRead) {
    // Rewriting such a file from scratch would lose every line of the game's.
    std::string big = "KEEP me\n";
    big.resize(kMaxConfigFileSize + 1, '#');
    ASSERT_TRUE(WriteBytes(path, big));
    EXPECT_FALSE(SaveGameSettings(GameSettings{}, path));
    EXPECT_EQ(ReadBytes(path), big);

    // A folder at the target path also makes the save fail.
    const std::wstring folderInTheWay = folder / L"folder.cfg";
    ASSERT_TRUE(::CreateDirectoryW(folderInTheWay.c_str(), nullptr));
    EXPECT_FALSE(SaveGameSettings(GameSettings{}, folderInTheWay));
}

TEST_F(ConfigFileTest, SaveFailsWhileTheGameHoldsTheFile) {
    ASSERT_TRUE(WriteBytes(path, "KEEP me\n"));
    {
        testing::FileHolder holder(path);
        ASSERT_TRUE(holder.held());
        // FileHolder keeps the file open for the life of the block; the save after the block
        // succeeds, which shows the hold was the only cause of the failure.
        EXPECT_FALSE(SaveGameSettings(GameSettings{}, path));
    }
    EXPECT_EQ(ReadBytes(path), "KEEP me\n");
    EXPECT_TRUE(SaveGameSettings(GameSettings{}, path));
}

// What a save that changes GAMMA does to each shape of talvor.cfg on disk:
// the whole bytes afterwards, or its refusal with the file untouched.
struct DiskCase {
    const char* name;
    std::string file;
    std::function<bool(const std::wstring& path)> arrange;  // what else lies around the file
    bool heldByGame;
    ConfigSaveStatus status;
    std::string after;
    std::function<void(const std::wstring& path)> check;  // what else must hold afterwards
};

constexpr const char* kThreeLines = "WIDTH 800\nHEIGHT 600\nMY_GAME_KEY abc\n";
// The three original lines keep their order and their own key. The other eleven settings follow,
// with GAMMA 1 and WINDOWED 0, as the loaded record had them.
constexpr const char* kThreeLinesSaved =
    "WIDTH\t\t800\r\nHEIGHT\t\t600\r\nMY_GAME_KEY\t\tabc\r\nBPP\t\t32\r\nFREQUENCY\t\t60\r\nWINDOWED\t\t0\r\n"
    "MUSIC_VOLUME\t\t0.500\r\nVOICE_VOLUME\t\t3\r\nGAMMA\t\t1\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\n"
    "OBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\nDECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n";

std::string Repeated(const std::string& line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
}

bool SetAttributes(const std::wstring& path, DWORD attributes) { return ::SetFileAttributesW(path.c_str(), attributes); }
// INVALID_FILE_ATTRIBUTES has every bit set, so a missing path reports every attribute as present.
bool HasAttribute(const std::wstring& path, DWORD attribute) { return (::GetFileAttributesW(path.c_str()) & attribute) != 0; }

TEST(ConfigFileShapes, SaveKeepsTheFileWholeOrLeavesItAlone) {
    const auto nothing = [](const std::wstring&) { return true; };
    std::string overCap = kThreeLines;
    overCap.resize(kMaxConfigFileSize + 1, '#');
    // The length is given explicitly because the bytes hold zeros, where the plain C-string
    // constructor would stop.
    const std::string utf16("\xff\xfeW\0I\0D\0T\0H\0 \0" "8\0" "0\0" "0\0\r\0\n\0", 24);
    // 180 000 bytes that load, but whose every line end gains a byte on saving.
    const std::string growing = Repeated("x\n", 90000);

    // Bare CR line ends are read as lines and saved like the LF form. A leftover .part file, even
    // hidden and read-only, does not block the save. The other refusals leave the original bytes
    // as they were.
    const DiskCase cases[] = {
        {"carriage returns alone", "WIDTH 800\rHEIGHT 600\rMY_GAME_KEY abc\r", nothing, false, ConfigSaveStatus::kSaved,
         kThreeLinesSaved, nullptr},
        {"UTF-16 with its mark", utf16, nothing, false, ConfigSaveStatus::kUnknownFormat, utf16, nullptr},
        {"would grow past the read cap", growing, nothing, false, ConfigSaveStatus::kTooLarge, growing, nullptr},
        {"already over the read cap", overCap, nothing, false, ConfigSaveStatus::kTooLarge, overCap, nullptr},
        {"held open by the game", kThreeLines, nothing, true, ConfigSaveStatus::kNotWritten, kThreeLines, nullptr},
        {"read-only", kThreeLines, [](const std::wstring& path) { return SetAttributes(path, FILE_ATTRIBUTE_READONLY); },
         false, ConfigSaveStatus::kReadOnly, kThreeLines,
         [](const std::wstring& path) { EXPECT_TRUE(HasAttribute(path, FILE_ATTRIBUTE_READONLY)); }},
        {"a folder named talvor.cfg.part", kThreeLines,
         [](const std::wstring& path) { return ::CreateDirectoryW((path + L".part").c_str(), nullptr) != FALSE; },
         false, ConfigSaveStatus::kPartFolderInTheWay, kThreeLines, nullptr},
        {"a leftover talvor.cfg.part file, hidden and read-only", kThreeLines,
         [](const std::wstring& path) {
             return testing::WriteBytes(path + L".part", "WIDTH 1") &&
                    SetAttributes(path + L".part", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
         },
         false, ConfigSaveStatus::kSaved, kThreeLinesSaved, nullptr},
        {"hidden", kThreeLines, [](const std::wstring& path) { return SetAttributes(path, FILE_ATTRIBUTE_HIDDEN); },
         false, ConfigSaveStatus::kSaved, kThreeLinesSaved,
         [](const std::wstring& path) { EXPECT_TRUE(HasAttribute(path, FILE_ATTRIBUTE_HIDDEN)); }},
        // The swap gives talvor.cfg a file of its own; the other name keeps the old bytes.
        {"hard-linked", kThreeLines,
         [](const std::wstring& path) {
             return ::CreateHardLinkW((path + L".linked").c_str(), path.c_str(), nullptr) != FALSE;
         },
         false, ConfigSaveStatus::kSaved, kThreeLinesSaved,
         [](const std::wstring& path) { EXPECT_EQ(ReadBytes(path + L".linked"), kThreeLines); }},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring path = folder / L"talvor.cfg";
        ASSERT_TRUE(testing::WriteBytes(path, c.file));
        ASSERT_TRUE(c.arrange(path));
        GameSettings settings;
        // The result is ignored because some shapes, such as UTF-16 or over the cap, do not load.
        // gamma is set afterwards, so every save carries the same change.
        LoadGameSettings(settings, path);
        settings.gamma = 1;
        {
            // The optional holds the file only in the held case and is released at the end of the
            // block, before the bytes are read back.
            std::optional<testing::FileHolder> game;
            if (c.heldByGame) {
                ASSERT_TRUE(game.emplace(path).held());
            }
            EXPECT_EQ(SaveGameSettings(settings, path).status, c.status);
        }
        EXPECT_EQ(ReadBytes(path), c.after);
        // Only a folder of that name is left; a .part file never is.
        EXPECT_EQ(Exists(path + L".part"), c.status == ConfigSaveStatus::kPartFolderInTheWay);
        if (c.status == ConfigSaveStatus::kSaved) {
            GameSettings reread;
            EXPECT_TRUE(LoadGameSettings(reread, path));
            EXPECT_EQ(reread.gamma, 1);
        }
        if (c.check) c.check(path);
    }
}

TEST(ResetGameSettingsTest, TakesTheDesktopMode) {
    GameSettings settings;
    ResetGameSettings(settings);
    // The width and height must equal the primary screen's size, and bpp must be one of the two
    // depths accepted here.
    EXPECT_EQ(settings.width, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(settings.height, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(settings.windowed);
    EXPECT_TRUE(settings.bpp == 16 || settings.bpp == 32) << settings.bpp;
    EXPECT_GE(settings.frequency, 0);
}

}  // namespace
}  // namespace varnholt
