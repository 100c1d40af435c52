// The install folder: path comparison, the registry value and the picker's
// decisions (with a scripted dialog instead of the system's).
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "install/folder_picker.h"
#include "install/install_folder.h"
#include "install/install_test_support.h"
#include "support/temp_folder.h"
#include "util/handles.h"
#include "util/paths.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::kTestShare;
using testing::TempFolder;
using testing::WriteBytes;
using RegistryTest = testing::InstallPathGuard;

// One spelling for the comparison; the letters stay as given, for the case
// rule is the file system's, applied by the comparison alone.
TEST(InstallPathTest, NormalizesSeparatorsAndTrailingSlashes) {
    // Each case pairs an input spelling with the form NormalizePath must return for it.
    struct Case {
        const wchar_t* path;
        const wchar_t* normal;
    };
    // Separators become backslashes and trailing ones are dropped, but a drive root keeps one (C:/
    // becomes C:\), a lone double backslash stays as it is, and no letter changes case.
    const Case cases[] = {
        {L"C:\\Games\\Varnholt", L"C:\\Games\\Varnholt"},
        {L"C:\\Games\\Varnholt\\\\", L"C:\\Games\\Varnholt"},
        {L"c:/games/VARNHOLT/", L"c:\\games\\VARNHOLT"},
        {L"D:\\Spiele\\\u00C4RGER\\", L"D:\\Spiele\\\u00C4RGER"},
        {L"C:\\", L"C:\\"},
        {L"C:/", L"C:\\"},
        {L"C:\\\\", L"C:\\"},
        {L"\\\\", L"\\\\"},
        {L"", L""},
    };
    // The input is streamed on failure so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.path), c.normal) << c.path;
}

// Folders that do not exist are compared by their spelling, with the file
// system's case rule: letters it folds are one, letters it keeps apart
// (even where a lower-case mapping would join them) stay two.
TEST(InstallPathTest, SamePathIgnoresSpellingOnly) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    // None of these folders exists, so only the spelling decides; "C:\" and "C:" differ because
    // normalising keeps the root's backslash but never adds one.
    const Case cases[] = {
        {L"C:\\Games\\Varnholt", L"c:/games/varnholt/", true},
        {L"Z:\\tmp\\x", L"z:\\TMP\\X\\", true},
        {L"C:\\Games\\Varnholt", L"C:\\Games\\Varnholt2", false},
        {L"C:\\Games\\Varnholt", L"C:\\Games", false},
        {L"C:\\", L"C:", false},
        {L"C:\\Spiele\\\u00C4rger", L"c:\\spiele\\\u00E4RGER", true},  // A with diaeresis
        {L"C:\\\u03A3\u03A9", L"C:\\\u03C3\u03C9", true},                // Greek capitals and small letters
        {L"C:\\\uFF21", L"C:\\\uFF41", true},                              // full-width A
        {L"C:\\\u0130stanbul", L"C:\\istanbul", false},                    // capital I with a dot
        {L"C:\\\u212A", L"C:\\k", false},                                  // Kelvin sign
    };
    for (const Case& c : cases) EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << L" / " << c.b;
}

// The spelling of a folder that the network share at `shared` is served from
// (wine-run maps the share onto a folder of the build tree, seen here as Z:).
std::wstring ServedFrom(const std::wstring& shared) {
    // The narrow build-directory literal joins the wide L"Z:" at compile time, and the joined
    // literal is wide; its forward slashes are then turned into backslashes.
    std::wstring folder = L"Z:" VARNHOLT_BINARY_DIR "/harness/share";
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    // The kTestShare prefix is cut from the front and only the rest is appended, so shared must
    // begin with kTestShare.
    return folder + shared.substr(std::wcslen(kTestShare));
}

// Returns the 8.3 alias of an existing path, or empty text when the call fails or the alias would
// not fit.
std::wstring ShortName(const std::wstring& path) {
    wchar_t alias[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameW(path.c_str(), alias, MAX_PATH);
    // GetShortPathNameW returns 0 on failure and the size it needs when the buffer is too small,
    // so both cases give empty text.
    return length > 0 && length < MAX_PATH ? std::wstring(alias, length) : std::wstring();
}

// Existing folders are compared as the file system knows them, so spellings
// that no text rule could match still name one folder.
TEST(InstallPathTest, SamePathKnowsAFolderByItsIdentity) {
    TempFolder temp;
    const std::wstring folder = temp / L"\u00C4rger";
    const std::wstring other = temp / L"Other";
    const std::wstring missing = temp / L"Missing";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(other.c_str(), nullptr));
    // The folder name holds a non-ASCII letter, and the asserts that follow require a short alias
    // that differs from the long name.
    const std::wstring alias = ShortName(folder);
    ASSERT_FALSE(alias.empty());
    // If the alias matched the long name ignoring case, the 8.3 case below would test nothing
    // beyond spelling.
    ASSERT_FALSE(PathsEqualIgnoringCase(alias, folder)) << alias;
    ASSERT_TRUE(Exists(kTestShare)) << "wine-run serves the test share";
    // A temporary folder under the network share lets its UNC path be compared with the drive path
    // it is served from.
    TempFolder shared(kTestShare);
    ASSERT_FALSE(shared.path().empty());

    std::wstring slashed = folder + L"/";
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    struct Case {
        const char* name;
        std::wstring a, b;
        bool same;
    };
    // Each pair is checked in both orders below, so SamePath must give the same answer either way
    // round.
    const Case cases[] = {
        {"letter case beyond ASCII", folder, temp / L"\u00E4RGER", true},
        {"forward slashes and a trailing one", folder, slashed, true},
        {"extended-length prefix", folder, L"\\\\?\\" + folder, true},
        {"8.3 alias", folder, alias, true},
        {"network path and the drive it is served from", shared.path(), ServedFrom(shared.path()), true},
        {"network path through \\\\?\\UNC", shared.path(), L"\\\\?\\UNC" + shared.path().substr(1), true},
        {"another folder", folder, other, false},
        {"a folder and its parent", folder, temp.path(), false},
        {"a folder and a missing one", folder, missing, false},
        {"a missing folder by its spelling", missing, temp / L"MISSING\\", true},
        {"two missing folders", missing, temp / L"Missing2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << L" / " << c.b;
        EXPECT_EQ(SamePath(c.b, c.a), c.same);
    }
}

// A launcher.state.json or a TalvorDistribute.exe marks an installation; a talvor.cfg alone does
// not.
TEST(InstallPathTest, AnInstallationHoldsTheStateFileOrTheClient) {
    TempFolder folder;
    EXPECT_TRUE(IsNotInstallation(folder.path()));
    ASSERT_TRUE(WriteBytes(folder / L"talvor.cfg", "WIDTH 1\n"));
    EXPECT_TRUE(IsNotInstallation(folder.path()));
    ASSERT_TRUE(WriteBytes(folder / L"launcher.state.json", "{}"));
    EXPECT_FALSE(IsNotInstallation(folder.path()));

    TempFolder other;
    // A directory with the client's name is enough, so the check asks only whether the name
    // exists, not whether it is a file.
    ASSERT_TRUE(::CreateDirectoryW((other / L"TalvorDistribute.exe").c_str(), nullptr));  // any attributes count
    EXPECT_FALSE(IsNotInstallation(other.path()));
}

// ReadInstallPath returns the stored path only when it is non-empty REG_SZ text naming a folder
// that holds an installation; each other case below gives empty text.
TEST_F(RegistryTest, OnlyARegisteredInstallationIsSuggested) {
    TempFolder installed;
    ASSERT_TRUE(WriteBytes(installed / L"launcher.state.json", "{}"));
    TempFolder empty;

    // Clear deletes the value, and the guard puts back whatever was there once the test ends.
    Clear();
    EXPECT_EQ(ReadInstallPath(), L"");

    SetText(REG_SZ, installed.path());
    EXPECT_EQ(ReadInstallPath(), installed.path());

    const struct {
        const char* name;
        DWORD type;
        std::wstring text;
    } ignored[] = {
        {"not an installation", REG_SZ, empty.path()},
        {"empty", REG_SZ, L""},
        {"expandable text", REG_EXPAND_SZ, installed.path()},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        SetText(c.type, c.text);
        EXPECT_EQ(ReadInstallPath(), L"");
    }
    const DWORD number = 7;
    // A DWORD is written raw, since SetText stores only text.
    SetRaw(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(ReadInstallPath(), L"");
}

TEST_F(RegistryTest, WrittenPathIsTerminatedText) {
    TempFolder installed;
    ASSERT_TRUE(WriteBytes(installed / L"TalvorDistribute.exe", "MZ"));
    ASSERT_TRUE(WriteInstallPath(installed.path()));
    EXPECT_EQ(ReadInstallPath(), installed.path());

    DWORD type = 0;
    DWORD size = 0;
    // RRF_RT_ANY with RRF_NOEXPAND reports the stored type as it is, and the null buffer asks only
    // for the size.
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, kInstallPathValue, RRF_RT_ANY | RRF_NOEXPAND, &type,
                             nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The size counts the terminating null: a 20-character path must take 42 bytes.
    EXPECT_EQ(size, (installed.path().size() + 1) * sizeof(wchar_t));
}

// What the scripted dialog saw and answers.
struct DialogScript {
    // The first three fields are the answer: whether to confirm, the folder to return, and whether
    // to untick the shortcut box.
    bool choose = false;
    std::wstring chosen;
    bool untickDesktopBox = false;
    // The remaining fields are filled in by Show, so tests can check what the picker offered.
    bool shown = false;
    bool boxTickedAtFirst = false;
    std::wstring parent;
    std::wstring leaf;
    bool suggestionExisted = false;
};

class ScriptedDialog final : public FolderDialog {
public:
    explicit ScriptedDialog(DialogScript& script) : script_(script) {}
    // Show returns the script's choose flag and writes chosen only on confirm, so a cancel leaves
    // the caller's text untouched.
    bool Show(HWND, const std::wstring& parent, const std::wstring& leaf, std::wstring& chosen,
              bool& desktopShortcut) override {
        script_.shown = true;
        // Recorded before any untick, so the test sees the value the picker offered rather than
        // the answer.
        script_.boxTickedAtFirst = desktopShortcut;
        if (script_.untickDesktopBox) desktopShortcut = false;
        script_.parent = parent;
        script_.leaf = leaf;
        // Checked while the dialog is open, because the picker may make the suggested folder
        // before showing it and remove it afterwards.
        script_.suggestionExisted = Exists(parent + L"\\" + leaf);
        if (script_.choose) chosen = script_.chosen;
        return script_.choose;
    }

private:
    // Holds a reference, so the script must outlive the dialog; each test keeps its script on the
    // stack for the whole call.
    DialogScript& script_;
};

class PickerTest : public RegistryTest {
protected:
    // Each picker test starts with no registered InstallPath, so the suggestion is the Varnholt
    // folder under the launcher folder.
    void SetUp() override {
        RegistryTest::SetUp();
        Clear();
    }
    FolderPickerContext Context(DialogScript* script) {
        FolderPickerContext context;
        context.launcherDir = launcher.path();
        // The factory captures the script by pointer, so every dialog it makes writes into the
        // same record; the other branch returns no dialog at all.
        if (script) context.openDialog = [script] { return std::make_unique<ScriptedDialog>(*script); };
        else context.openDialog = [] { return std::unique_ptr<FolderDialog>(); };
        return context;
    }

    TempFolder launcher;
    // Members are initialised in declaration order, so launcher exists before suggested is built
    // from it.
    std::wstring suggested = launcher / L"Varnholt";
};

TEST_F(PickerTest, WithoutADialogTheDefaultFolderIsMade) {
    std::wstring folder;
    bool desktop = false;
    // Without a dialog the picker makes the default folder, returns it and leaves the shortcut
    // wanted.
    EXPECT_TRUE(PickInstallFolder(nullptr, folder, desktop, Context(nullptr)));
    EXPECT_EQ(folder, suggested);
    EXPECT_TRUE(Exists(suggested));
    EXPECT_TRUE(desktop) << "nobody unticked the box";

    FolderPickerContext blocked = Context(nullptr);
    ASSERT_TRUE(WriteBytes(launcher / L"file", "x"));
    // A file stands where the suggested folder's parent should be, so the folder cannot be made
    // and the picker reports failure.
    blocked.launcherDir = launcher / L"file";  // a file where a folder must go
    EXPECT_FALSE(PickInstallFolder(nullptr, folder, desktop, blocked));
}

TEST_F(PickerTest, CancelRemovesOnlyAFolderMadeForTheDialog) {
    DialogScript script;
    std::wstring folder = L"unchanged";
    bool desktop = false;
    EXPECT_FALSE(PickInstallFolder(nullptr, folder, desktop, Context(&script)));
    EXPECT_TRUE(script.shown);
    EXPECT_EQ(script.parent, launcher.path());
    EXPECT_EQ(script.leaf, L"Varnholt");
    EXPECT_TRUE(script.suggestionExisted);  // the dialog opens inside it
    EXPECT_FALSE(Exists(suggested));
    EXPECT_EQ(folder, L"unchanged");

    // In this round the folder exists before the picker runs, so a cancel must leave it in place.
    ASSERT_TRUE(::CreateDirectoryW(suggested.c_str(), nullptr));
    EXPECT_FALSE(PickInstallFolder(nullptr, folder, desktop, Context(&script)));
    EXPECT_TRUE(Exists(suggested));  // it was the player's already
}

TEST_F(PickerTest, ChoosingElsewhereRemovesTheEmptySuggestion) {
    TempFolder elsewhere;
    DialogScript script;
    script.choose = true;
    script.chosen = elsewhere.path();
    std::wstring folder;
    bool desktop = false;
    EXPECT_TRUE(PickInstallFolder(nullptr, folder, desktop, Context(&script)));
    EXPECT_EQ(folder, elsewhere.path());
    EXPECT_FALSE(Exists(suggested));
}

TEST_F(PickerTest, ChoosingTheSuggestionKeepsIt) {
    DialogScript script;
    script.choose = true;
    script.chosen = suggested + L"\\";
    for (wchar_t& c : script.chosen) c = static_cast<wchar_t>(std::towupper(c));  // other spelling, same folder
    std::wstring folder;
    bool desktop = false;
    EXPECT_TRUE(PickInstallFolder(nullptr, folder, desktop, Context(&script)));
    // The folder comes back exactly as the dialog spelled it, in upper case and with its trailing
    // backslash.
    EXPECT_EQ(folder, script.chosen);
    EXPECT_TRUE(Exists(suggested));
}

TEST_F(PickerTest, SuggestsTheRegisteredInstallation) {
    TempFolder installed;
    ASSERT_TRUE(WriteBytes(installed / L"launcher.state.json", "{}"));
    SetText(REG_SZ, installed.path());
    DialogScript script;
    std::wstring folder;
    bool desktop = false;
    EXPECT_FALSE(PickInstallFolder(nullptr, folder, desktop, Context(&script)));
    // The registered path is split at its last backslash into the dialog's parent and leaf.
    const std::size_t slash = installed.path().rfind(L'\\');
    EXPECT_EQ(script.parent, installed.path().substr(0, slash));
    EXPECT_EQ(script.leaf, installed.path().substr(slash + 1));
    EXPECT_TRUE(Exists(installed.path()));  // never made, so never removed
    EXPECT_FALSE(Exists(suggested));
}

// The box "Create a desktop shortcut" starts ticked; the player's answer comes back.
TEST_F(PickerTest, DesktopShortcutIsThePlayersAnswer) {
    // Both answers are tried, and desktop starts at the opposite of the expected result, so a
    // picker that never set it would fail.
    for (const bool untick : {false, true}) {
        SCOPED_TRACE(untick ? "unticked" : "left ticked");
        DialogScript script;
        script.choose = true;
        script.chosen = launcher / L"Chosen";
        script.untickDesktopBox = untick;
        std::wstring folder;
        bool desktop = untick;  // whatever the caller held before
        EXPECT_TRUE(PickInstallFolder(nullptr, folder, desktop, Context(&script)));
        EXPECT_TRUE(script.boxTickedAtFirst);
        EXPECT_EQ(desktop, !untick);
    }
}

TEST(SystemFolderDialogTest, IsAvailable) {
    // Only created, never shown: showing it would wait for a player.
    EXPECT_NE(OpenSystemFolderDialog(), nullptr);
}

}  // namespace
}  // namespace varnholt
