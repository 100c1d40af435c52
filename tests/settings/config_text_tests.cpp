// The settings file's text model and the fourteen settings, as bytes: these
// tests run natively under the sanitizers and under Wine.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "settings/config_text.h"
#include "settings/config_values.h"

namespace varnholt {
namespace {

// One parse example: the raw bytes of a file and the lines ParseConfigText must return for them,
// compared field by field in the test below.
struct ParseCase {
    const char* name;
    std::string bytes;
    std::vector<ConfigLine> lines;
};

// Expected line of a setting: the key as the parser upper-cases it, the value without its
// separating and trailing blanks, and the text as the file held it minus the line feed; isSetting
// is true.
ConfigLine Setting(std::string key, std::string value, std::string text) {
    return ConfigLine{std::move(key), std::move(value), std::move(text), true};
}
// Expected line that is kept only as text, such as a blank line or a single word: key and value
// stay empty and isSetting is false.
ConfigLine Other(std::string text) { return ConfigLine{{}, {}, std::move(text), false}; }

// A line ends at a line feed, at a carriage return followed by a line feed, or at a lone carriage
// return. Any carriage return stays at the end of the line's text, while the line feed is dropped.
// A line of two or more words is a setting: its first word, with only ASCII letters upper-cased,
// is the key, and the rest, trimmed at both ends, is the value. There is no comment syntax, and a
// NUL is an ordinary byte.
TEST(ConfigTextTest, ParsesLinesAsTheFileHoldsThem) {
    // Traced example for the last case: x, CR, CR, LF gives the line x CR, ended by the lone first
    // CR, and then a line holding only CR, ended by the CR LF pair.
    const ParseCase cases[] = {
        {"empty file", "", {}},
        {"final line feed adds no line", "A 1\n", {Setting("A", "1", "A 1")}},
        {"last line without line feed", "A 1\nB 2", {Setting("A", "1", "A 1"), Setting("B", "2", "B 2")}},
        {"blank lines are kept", "\n\n", {Other(""), Other("")}},
        {"carriage return stays in the text", "width 800\r\n", {Setting("WIDTH", "800", "width 800\r")}},
        {"single word", "  fullscreen\r\n", {Other("  fullscreen\r")}},
        {"blanks only", " \t\r\n", {Other(" \t\r")}},
        {"tab separator and inner blanks in the value",
         "\tName\t some  thing \t\n",
         {Setting("NAME", "some  thing", "\tName\t some  thing \t")}},
        {"only ASCII letters are upper-cased", "m\xe4x_1 v", {Setting("M\xe4X_1", "v", "m\xe4x_1 v")}},
        {"byte-order mark belongs to the key", "\xef\xbb\xbfwidth 640", {Setting("\xef\xbb\xbfWIDTH", "640", "\xef\xbb\xbfwidth 640")}},
        {"no comment syntax", "# a b", {Setting("#", "a b", "# a b")}},
        {"a NUL byte is just a byte", std::string("k\0 v", 4), {Setting(std::string("K\0", 2), "v", std::string("k\0 v", 4))}},
        {"a lone carriage return ends a line", "A 1\rB 2\r", {Setting("A", "1", "A 1\r"), Setting("B", "2", "B 2\r")}},
        {"mixed line ends", "A 1\r\nB 2\rC 3\nD 4", {Setting("A", "1", "A 1\r"), Setting("B", "2", "B 2\r"),
                                                       Setting("C", "3", "C 3"), Setting("D", "4", "D 4")}},
        {"CR CR LF is a line and a blank line", "x\r\r\n", {Other("x\r"), Other("\r")}},
    };
    for (const ParseCase& c : cases) {
        // Labels each failure with the case's name, since one test runs every case.
        SCOPED_TRACE(c.name);
        const GameConfig config = ParseConfigText(c.bytes);
        // A hard assertion, so the loop below never indexes past either vector when the line count
        // is wrong.
        ASSERT_EQ(config.size(), c.lines.size());
        for (std::size_t i = 0; i < config.size(); ++i) {
            EXPECT_EQ(config[i].key, c.lines[i].key) << "line " << i;
            EXPECT_EQ(config[i].value, c.lines[i].value) << "line " << i;
            EXPECT_EQ(config[i].text, c.lines[i].text) << "line " << i;
            EXPECT_EQ(config[i].isSetting, c.lines[i].isSetting) << "line " << i;
        }
    }
}

// Lookup compares the given key byte for byte with the stored upper-case keys and returns the
// first setting's value. The lone word width is not a setting and # width 5 has the key #, so
// Width 800 wins over the later width 640.
TEST(ConfigTextTest, FindMatchesTheFirstSettingByUpperCaseKey) {
    const GameConfig config = ParseConfigText("width\n# width 5\nWidth 800\nwidth 640\n");
    EXPECT_EQ(FindConfigValue(config, "WIDTH"), "800");
    EXPECT_EQ(FindConfigValue(config, "width"), std::nullopt);  // callers pass upper case
    EXPECT_EQ(FindConfigValue(config, "HEIGHT"), std::nullopt);
}

// SetConfigValue rewrites only the first matching line. Serialising writes every setting line as
// KEY, two tabs, value and CR LF, which is why the untouched second line also comes out in that
// form.
TEST(ConfigTextTest, SetChangesOnlyTheFirstMatch) {
    GameConfig config = ParseConfigText("WIDTH 800\nWIDTH 640\n");
    SetConfigValue(config, "WIDTH", 1920);
    EXPECT_EQ(SerializeConfigText(config), "WIDTH\t\t1920\r\nWIDTH\t\t640\r\n");
}

// New keys go after the last line that is not blank, so a trailing run of blank lines stays at the
// end, including lines of only spaces or tabs. Blank lines between other lines keep their places,
// and a file ending in a word gets the keys at its very end.
TEST(ConfigTextTest, NewSettingsGoInFrontOfTrailingBlankLines) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "A\t\t1\r\nB\t\t2\r\n"},
        {"\n \r\n\t\n", "A\t\t1\r\nB\t\t2\r\n\r\n \r\n\t\r\n"},
        {"X 9\n\n\n", "X\t\t9\r\nA\t\t1\r\nB\t\t2\r\n\r\n\r\n"},
        {"word\n\nX 9\n\n", "word\r\n\r\nX\t\t9\r\nA\t\t1\r\nB\t\t2\r\n\r\n"},
        {"X 9\nword\n", "X\t\t9\r\nword\r\nA\t\t1\r\nB\t\t2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Each missing key is inserted after the one added before it, so A precedes B in every
        // case.
        GameConfig config = ParseConfigText(c.before);
        SetConfigValue(config, "A", "1");
        SetConfigValue(config, "B", "2");
        EXPECT_EQ(SerializeConfigText(config), c.after);
    }
}

// Unknown lines keep their bytes, including a last line without a line end; only their line ends
// become CR LF. The fourteen settings WriteGameSettings adds come after them, because the last
// line, last, is not blank.
TEST(ConfigTextTest, SaveKeepsUnknownLinesByteForByteApartFromLineEnds) {
    // Lines the launcher does not know: blanks, single words with odd bytes,
    // and settings of other keys already in the normalised form.
    const std::string original =
        "[video]\n\tindented\r\n\xff\xfe\x01raw\n\n  \t \nRENDERER\t\td3d9 fallback\nlast";
    const std::string keptLines =
        "[video]\r\n\tindented\r\n\xff\xfe\x01raw\r\n\r\n  \t \r\nRENDERER\t\td3d9 fallback\r\nlast\r\n";
    GameConfig config = ParseConfigText(original);
    // A default record: all that matters here is that its keys are absent from the file, so all
    // fourteen are appended.
    WriteGameSettings(GameSettings{}, config);
    const std::string saved = SerializeConfigText(config);
    // Asserted so the substring check below reads from just after the kept lines.
    ASSERT_EQ(saved.substr(0, keptLines.size()), keptLines);
    EXPECT_EQ(saved.substr(keptLines.size(), 7), "WIDTH\t\t");

    // A second save of the saved file changes nothing.
    GameConfig again = ParseConfigText(saved);
    // Parsing the saved text gives lines that already hold every key in normalised form, so this
    // save serialises to the same bytes.
    WriteGameSettings(GameSettings{}, again);
    EXPECT_EQ(SerializeConfigText(again), saved);
}

// ParseConfigInt skips leading white space, vertical tab and form feed included, takes one
// optional sign and reads digits up to the first other byte. It gives 0 when no digit follows, as
// for - 4. A value beyond the int32 range saturates: 2147483648 yields the maximum instead of
// wrapping.
TEST(ConfigValuesTest, ParsesIntegersLikeAtoiInTheClassicLocale) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"42", 42},          {"\v\f 7", 7},      {"+5", 5},         {"-3x", -3},
        {"abc", 0},          {"", 0},            {"- 4", 0},        {"1.9", 1},
        {"2147483647", 2147483647},              {"2147483648", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-99999999999999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseConfigInt(c.text), c.value) << c.text;
}

// A value containing a dot is read as a decimal fraction and clamped to 0 to 1: 2.5 and inf. give
// 1, nan. and abc. give 0, and 1e-1. gives 0.1. A value without a dot is an integer level: 5 and
// above give full volume, 0 gives 0, 1 to 4 give the rising fractions listed, and -5 gives 0.01.
TEST(ConfigValuesTest, MusicVolumeInBothForms) {
    struct Case {
        const char* text;
        float volume;
    };
    const Case cases[] = {
        {"0.25", 0.25f}, {"5", 1.0f},       {"7", 1.0f},        {"-0.5", 0.0f},  {"0", 0.0f},
        {"1", 0.158489f}, {"2", 0.251189f}, {"3", 0.398107f},  {"4", 0.630957f}, {".5", 0.5f},
        {"+0.75x", 0.75f}, {"1e-1.", 0.1f}, {"2.5", 1.0f},      {"abc.", 0.0f},  {"nan.", 0.0f},
        {"inf.", 1.0f},  {"1e999.", 1.0f},  {"1e-999.", 0.0f},  {"-5", 0.01f},
    };
    // The tolerance of 1e-6 lets the level fractions be written to six places.
    for (const Case& c : cases) EXPECT_NEAR(ParseMusicVolume(c.text), c.volume, 1e-6) << c.text;
}

// The examples a player's file can hold, loaded over a record that was reset
// for a display that could not be queried (so WINDOWED starts out true).
struct LoadCase {
    const char* name;
    const char* file;
    GameSettings expected;
};

// Builds an expected record: a default-constructed one with windowed turned off, then the case's
// changes. A load of a file without WINDOWED ends with it false, so the empty-file case requires
// the rest of the default record to equal the unqueried reset.
GameSettings With(void (*change)(GameSettings&)) {
    GameSettings settings;
    settings.windowed = false;
    change(settings);
    return settings;
}

// Keys match whatever their case and surrounding blanks, as Music_Volume with its tabs does, and
// only the first of repeated keys counts. Display values are kept as parsed, out of range or not.
// A boolean is true for any non-zero integer: 1x parses to 1 and yes to 0.
TEST(ConfigValuesTest, LoadsTheFourteenSettings) {
    const LoadCase cases[] = {
        {"empty file keeps everything but WINDOWED", "", With([](GameSettings&) {})},
        {"four-line file", "width 800\n\n  Music_Volume \t 3  \n# two words\n",
         With([](GameSettings& s) {
             s.width = 800;
             // Music_Volume 3 has no dot, so it loads as level 3.
             s.musicVolume = 0.398107f;
         })},
        {"ranges are clamped", "VOICE_VOLUME 9\nGAMMA -2\nSHADOW_LEVEL 6\nVISIBILITY 4\n",
         With([](GameSettings& s) {
             // The file's 9, -2, 6 and 4 come out at the ends of their ranges: voice and shadows
             // top out at 5, visibility at 3, and gamma bottoms out at 0.
             s.voiceVolume = 5;
             s.gamma = 0;
             s.shadowLevel = 5;
             s.visibility = 3;
         })},
        {"display values are not checked", "WIDTH -1\nHEIGHT 99999\nBPP 7\nFREQUENCY abc\n",
         With([](GameSettings& s) {
             s.width = -1;
             s.height = 99999;
             s.bpp = 7;
             // abc has no digits, so the integer rule gives 0.
             s.frequency = 0;
         })},
        {"any non-zero integer is true",
         "WINDOWED -4\nOBJECT_CULLING 0\nSOFTWARE_CURSOR 2\nDECOMPRESSED_TEXTURE 1x\nUSE_DEFAULT_IME yes\n",
         With([](GameSettings& s) {
             s.windowed = true;
             s.objectCulling = false;
             s.softwareCursor = true;
             s.decompressedTexture = true;
             s.useDefaultIme = false;
         })},
        {"the first of two WIDTH lines counts", "WIDTH 1280\nWIDTH 640\n",
         With([](GameSettings& s) { s.width = 1280; })},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings settings;
        // The reset for an unqueried display sets WINDOWED true, so each case also shows whether
        // the load turns it off.
        ResetGameSettingsFromMode(settings, nullptr);
        ASSERT_TRUE(settings.windowed);
        ReadGameSettings(ParseConfigText(c.file), settings);
        const GameSettings& e = c.expected;
        EXPECT_EQ(settings.width, e.width);
        EXPECT_EQ(settings.height, e.height);
        EXPECT_EQ(settings.bpp, e.bpp);
        EXPECT_EQ(settings.frequency, e.frequency);
        EXPECT_EQ(settings.windowed, e.windowed);
        // The volume is a float, compared within 1e-6.
        EXPECT_NEAR(settings.musicVolume, e.musicVolume, 1e-6);
        EXPECT_EQ(settings.voiceVolume, e.voiceVolume);
        EXPECT_EQ(settings.gamma, e.gamma);
        EXPECT_EQ(settings.visibility, e.visibility);
        EXPECT_EQ(settings.shadowLevel, e.shadowLevel);
        EXPECT_EQ(settings.objectCulling, e.objectCulling);
        EXPECT_EQ(settings.softwareCursor, e.softwareCursor);
        EXPECT_EQ(settings.decompressedTexture, e.decompressedTexture);
        EXPECT_EQ(settings.useDefaultIme, e.useDefaultIme);
    }
}

// With no queried mode, or with a zero width or height, the reset falls back to 1024 x 768 at 32
// bits and 60 Hz in a window. Otherwise it takes the desktop size and runs full screen, keeping 32
// bits but turning any depth below 32 into 16. A rate of 1 becomes 0, the default rate. Every case
// also shows gamma reset to 3.
TEST(ConfigValuesTest, DefaultsFollowTheDesktopMode) {
    struct Case {
        const char* name;
        bool queried;
        DisplayMode mode;
        std::int32_t width, height, bpp, frequency;
        bool windowed;
    };
    const Case cases[] = {
        {"query failed", false, {}, 1024, 768, 32, 60, true},
        {"zero width", true, {0, 1080, 32, 60}, 1024, 768, 32, 60, true},
        {"zero height", true, {1920, 0, 32, 60}, 1024, 768, 32, 60, true},
        {"true colour", true, {1920, 1080, 32, 144}, 1920, 1080, 32, 144, false},
        {"below 32 bits", true, {1280, 1024, 24, 75}, 1280, 1024, 16, 75, false},
        {"rate 1 means the default", true, {800, 600, 8, 1}, 800, 600, 16, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings settings;
        settings.gamma = 0;  // a reset replaces every value
        // The failed-query case passes no mode at all.
        ResetGameSettingsFromMode(settings, c.queried ? &c.mode : nullptr);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.bpp, c.bpp);
        EXPECT_EQ(settings.frequency, c.frequency);
        EXPECT_EQ(settings.windowed, c.windowed);
        EXPECT_EQ(settings.gamma, 3);
    }
}

// The whole save path without touching a file: parse the old text, write the record into its
// lines, serialise.
std::string SaveText(const std::string& file, const GameSettings& settings) {
    GameConfig config = ParseConfigText(file);
    WriteGameSettings(settings, config);
    return SerializeConfigText(config);
}

// With nothing to keep, the fourteen keys come out in a fixed order, the volume with three
// decimals and booleans as 0 or 1.
TEST(ConfigValuesTest, FreshRecordSavesTheFourteenLinesInOrder) {
    GameSettings settings;
    const DisplayMode mode{1920, 1080, 32, 60};
    ResetGameSettingsFromMode(settings, &mode);
    EXPECT_EQ(SaveText("", settings),
              "WIDTH\t\t1920\r\nHEIGHT\t\t1080\r\nBPP\t\t32\r\nFREQUENCY\t\t60\r\nWINDOWED\t\t0\r\n"
              "MUSIC_VOLUME\t\t0.500\r\nVOICE_VOLUME\t\t3\r\nGAMMA\t\t3\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\n"
              "OBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\nDECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n");
}

// Lines keep their places and are only normalised. Music_Volume 3, loaded as 0.398107, is saved as
// 0.398; the blank line stays; # two words becomes the key # with the value two words; and the
// twelve missing keys follow. WINDOWED is saved as 0 because the load left it false.
TEST(ConfigValuesTest, SavingTheFourLineFileNormalisesItsSettings) {
    const std::string file = "width 800\n\n  Music_Volume \t 3  \n# two words\n";
    GameSettings settings;
    ResetGameSettingsFromMode(settings, nullptr);
    ReadGameSettings(ParseConfigText(file), settings);
    EXPECT_EQ(SaveText(file, settings),
              "WIDTH\t\t800\r\n\r\nMUSIC_VOLUME\t\t0.398\r\n#\t\ttwo words\r\n"
              "HEIGHT\t\t768\r\nBPP\t\t32\r\nFREQUENCY\t\t60\r\nWINDOWED\t\t0\r\n"
              "VOICE_VOLUME\t\t3\r\nGAMMA\t\t3\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\n"
              "OBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\nDECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n");
}

// Loading clamps, saving does not: gamma 9 and width -5 are written as held, and the volume always
// gets three decimals.
TEST(ConfigValuesTest, SaveWritesValuesUnclampedWithThreeDecimals) {
    GameSettings settings;
    settings.musicVolume = 0.25f;
    settings.gamma = 9;
    settings.width = -5;
    const std::string text = SaveText("", settings);
    EXPECT_NE(text.find("MUSIC_VOLUME\t\t0.250\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GAMMA\t\t9\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WIDTH\t\t-5\r\n"), std::string::npos) << text;
}

// What a save writes for each shape of file, or why it writes nothing. The
// record is loaded from the file over the defaults of an unknown display and
// GAMMA is changed to 1, as the panel does.
struct MergeCase {
    std::string name;
    std::string file;
    // The result MergeGameSettings must report.
    ConfigSaveStatus status;
    // Expected text, checked only when the status is kSaved.
    std::string saved;
};

// The keys that the three-line files below lack, as a save appends them.
constexpr const char* kAppendedAfterHeight =
    "BPP\t\t32\r\nFREQUENCY\t\t60\r\nWINDOWED\t\t0\r\nMUSIC_VOLUME\t\t0.500\r\nVOICE_VOLUME\t\t3\r\n"
    "GAMMA\t\t1\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\nOBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\n"
    "DECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n";
// All fourteen keys of a record loaded from a file that has none over the unqueried defaults:
// gamma 1 from the test, and WINDOWED 0 because the file did not turn it on.
constexpr const char* kAllAppended =
    "WIDTH\t\t1024\r\nHEIGHT\t\t768\r\nBPP\t\t32\r\nFREQUENCY\t\t60\r\nWINDOWED\t\t0\r\n"
    "MUSIC_VOLUME\t\t0.500\r\nVOICE_VOLUME\t\t3\r\nGAMMA\t\t1\r\nVISIBILITY\t\t3\r\nSHADOW_LEVEL\t\t3\r\n"
    "OBJECT_CULLING\t\t1\r\nSOFTWARE_CURSOR\t\t0\r\nDECOMPRESSED_TEXTURE\t\t0\r\nUSE_DEFAULT_IME\t\t0\r\n";

// A file of short lines with line feeds whose save comes to `savedSize`
// bytes: each line end gains a byte and the fourteen keys are added.
MergeCase GrowingFile(std::string name, std::size_t savedSize, ConfigSaveStatus status) {
    // Enough short lines that the CR LF conversion alone adds 80000 bytes, so a file well under
    // the cap can grow past it when saved.
    const std::size_t lines = 80000;
    // The saved size is lines times 3 (#, CR, LF), plus 2 for the long last line's CR LF, plus the
    // appended keys. The last line takes up the rest, so savedSize must be at least this fixed
    // part.
    const std::size_t fixed = lines * 3 + 2 + std::string_view(kAllAppended).size();
    // A run of # is a single word, so it is kept as it is.
    const std::string last(savedSize - fixed, '#');
    MergeCase c{std::move(name), {}, status, {}};
    for (std::size_t i = 0; i < lines; ++i) c.file += "#\n";
    c.file += last + "\n";
    // A refused save has no expected text.
    if (status == ConfigSaveStatus::kSaved) {
        for (std::size_t i = 0; i < lines; ++i) c.saved += "#\r\n";
        c.saved += last + "\r\n" + kAllAppended;
    }
    return c;
}

// A save succeeds for every line-end style and keeps the unknown key in place. UTF-16 is refused
// with or without its mark, even a mark followed by no zero byte. A save of exactly
// kMaxConfigFileSize bytes succeeds and one byte more is refused as too large. A UTF-8 mark stays
// part of the first key, so WIDTH counts as missing and is appended with 1024.
TEST(ConfigValuesTest, SaveKeepsEveryLineOrRefuses) {
    // Expected save of the three-line files: their lines normalised, MY_GAME_KEY kept, then the
    // twelve keys they lack.
    const std::string threeLines = std::string("WIDTH\t\t800\r\nHEIGHT\t\t600\r\nMY_GAME_KEY\t\tabc\r\n") + kAppendedAfterHeight;
    const MergeCase cases[] = {
        {"line feeds", "WIDTH 800\nHEIGHT 600\nMY_GAME_KEY abc\n", ConfigSaveStatus::kSaved, threeLines},
        {"carriage returns alone", "WIDTH 800\rHEIGHT 600\rMY_GAME_KEY abc\r", ConfigSaveStatus::kSaved, threeLines},
        {"CR LF", "WIDTH 800\r\nHEIGHT 600\r\nMY_GAME_KEY abc\r\n", ConfigSaveStatus::kSaved, threeLines},
        {"mixed, last line unended", "WIDTH 800\rHEIGHT 600\r\n\r\r\nMY_GAME_KEY abc\nlast", ConfigSaveStatus::kSaved,
         std::string("WIDTH\t\t800\r\nHEIGHT\t\t600\r\n\r\n\r\nMY_GAME_KEY\t\tabc\r\nlast\r\n") +
             kAppendedAfterHeight},
        {"UTF-8 byte-order mark stays part of the first key", "\xef\xbb\xbfWIDTH 800\nHEIGHT 600\n",
         ConfigSaveStatus::kSaved,
         std::string("\xef\xbb\xbfWIDTH\t\t800\r\nHEIGHT\t\t600\r\nWIDTH\t\t1024\r\n") + kAppendedAfterHeight},
        {"UTF-16 LE with its mark", std::string("\xff\xfeW\0I\0D\0T\0H\0 \0" "8\0" "0\0" "0\0\r\0\n\0", 24),
         ConfigSaveStatus::kUnknownFormat, {}},
        {"UTF-16 BE with its mark", std::string("\xfe\xff\0W\0I\0D\0T\0H\0 \0" "8\0" "0\0" "0\0\r\0\n", 24),
         ConfigSaveStatus::kUnknownFormat, {}},
        {"UTF-16 mark without zero bytes", "\xff\xfe\x2d\x4e", ConfigSaveStatus::kUnknownFormat, {}},
        {"UTF-16 without a mark", std::string("W\0I\0D\0T\0H\0 \0" "8\0" "0\0" "0\0\n\0", 20),
         ConfigSaveStatus::kUnknownFormat, {}},
        GrowingFile("grows to exactly the read cap", kMaxConfigFileSize, ConfigSaveStatus::kSaved),
        GrowingFile("grows one byte past the read cap", kMaxConfigFileSize + 1, ConfigSaveStatus::kTooLarge),
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings settings;
        ResetGameSettingsFromMode(settings, nullptr);
        ReadGameSettings(ParseConfigText(c.file), settings);
        settings.gamma = 1;
        std::string text;
        EXPECT_EQ(MergeGameSettings(c.file, settings, text), c.status);
        if (c.status == ConfigSaveStatus::kSaved) {
            EXPECT_EQ(text, c.saved);
            // The cap holds for every saved case, including the growing file saved at exactly the
            // cap.
            EXPECT_LE(text.size(), kMaxConfigFileSize);
        }
    }
}

// Reading and writing numbers must not follow the C library locale's decimal point. The test picks
// the first locale name, in POSIX or Windows style, that exists here and uses a comma, and skips
// when there is none.
TEST(ConfigValuesTest, NumbersIgnoreTheUserLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "German", "fr_FR.UTF-8", "French"};
    const char* chosen = nullptr;
    for (const char* name : names) {
        // setlocale returns null for a name this system does not know, so the loop moves on.
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            chosen = name;
            break;
        }
    }
    if (!chosen) {
        // Back to C before skipping, so later tests do not run under whatever locale the last try
        // set.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    }
    GameSettings settings;
    ReadGameSettings(ParseConfigText("MUSIC_VOLUME 0.75\n"), settings);
    const std::string text = SaveText("", settings);
    // Restored as soon as the load and save are done, so later tests in the process run in the C
    // locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_FLOAT_EQ(settings.musicVolume, 0.75f) << chosen;
    EXPECT_NE(text.find("MUSIC_VOLUME\t\t0.750\r\n"), std::string::npos) << chosen << "\n" << text;
}

}  // namespace
}  // namespace varnholt
