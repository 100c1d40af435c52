// How the status line fits the bar, on made-up widths: every character is one
// unit wide at the largest size, 0.9 at the next and 0.8 at the smallest.
#include "app/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnholt {
namespace {

constexpr int kSteps = 3;
constexpr float kScale[kSteps] = {1.0f, 0.9f, 0.8f};

float Measure(std::wstring_view text, int step) { return static_cast<float>(text.size()) * kScale[step]; }

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '~';
    return out;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The digit runs of a text, in order.
std::vector<std::wstring> DigitRuns(const std::wstring& text) {
    std::vector<std::wstring> runs;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && IsDigit(text[j])) ++j;
        runs.push_back(text.substr(i, j - i));
        i = j;
    }
    return runs;
}

struct FitCase {
    const char* name;
    std::wstring text;
    float width;
    std::vector<std::wstring> lines;
    int step;
};

// Each case's text fitted to its width: its lines and its font step.
template <std::size_t N>
void ExpectFits(const FitCase (&cases)[N]) {
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusLineFit fit = FitStatusLine(c.text, kSteps, c.width, &Measure);
        ASSERT_EQ(fit.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Narrow(fit.lines[i]), Narrow(c.lines[i]));
        EXPECT_EQ(fit.step, c.step);
    }
}

TEST(StatusLine, FitsWholeAtTheLargestSizeThatHoldsIt) {
    const std::wstring deepPath =
        L"Update failed - data/" + std::wstring(60, L'a') + L"/atlas-2048.pak: no response from the server: error "
        L"12030";
    const FitCase cases[] = {
        {"short: one line, largest size", L"Up to date - version 2.3.4", 30, {L"Up to date - version 2.3.4"}, 0},
        {"exactly the width", L"0123456789", 10, {L"0123456789"}, 0},
        {"a little too wide: two lines before a smaller size", L"Checking installed files", 22,
         {L"Checking", L"installed files"}, 0},
        {"one word a little too wide: a smaller size", L"VarnholtLauncher.exe.part", 23,
         {L"VarnholtLauncher.exe.part"}, 1},
        {"the smallest size", L"VarnholtLauncher.exe.part", 20.5f, {L"VarnholtLauncher.exe.part"}, 2},
        {"too wide for one line: two balanced lines at the largest size",
         L"Could not check for updates - the server offered an older release than the one installed",
         47,
         {L"Could not check for updates - the server", L"offered an older release than the one installed"},
         0},
        {"the error number stays whole on its line",
         L"Update failed - world.pak: no response: error 12030",
         26,
         {L"Update failed - world.pak:", L"no response: error 12030"},
         0},
        {"blanks in a row go with the break",
         L"data/world.pak  120 MB of 2.1 GB",
         17,
         {L"data/world.pak", L"120 MB of 2.1 GB"},
         0},
        {"no blank: after a path separator",
         L"data/textures/terrain/atlas.pak",
         20,
         {L"data/textures/", L"terrain/atlas.pak"},
         0},
        {"a blank before a separator, where one will do",
         L"Update failed - data/textures/a.pak",
         26,
         {L"Update failed -", L"data/textures/a.pak"},
         0},
        {"never between digits around a separator", L"12345/67890/abcdefghij", 17,
         {L"12345/67890/", L"abcdefghij"}, 0},
        {"empty: nothing to draw", L"", 10, {}, 0},
        // As much of the path as fits, its beginning and its end, and the
        // reason and the error number whole.
        {"too long even on two lines: the longest word shortened in its middle",
         deepPath,
         50,
         {L"Update failed - data/" + std::wstring(25, L'a') + L"\u2026" + std::wstring(14, L'a') + L"/",
          L"atlas-2048.pak: no response from the server: error 12030"},
         2},
    };
    ExpectFits(cases);
}

// Whatever the width, every line fits and every number is whole: the lines
// hold the digit runs of the text (those the ellipsis left) and no others.
TEST(StatusLine, NeverCutsANumber) {
    const std::wstring texts[] = {
        L"Update failed - data/" + std::wstring(60, L'x') + L": no response from the server: error 12030",
        L"data/world.pak  120 MB of 2.1 GB - 11.3 MB/s - 3 min left",
        L"Update failed - 2024/05/17/20240517123456789012345678901234567890.pak: error 1006012030",
        L"v1.0.7/10.20.30/400,500,600/7000000000000000000000000000000000",
    };
    for (const std::wstring& text : texts) {
        const std::vector<std::wstring> runs = DigitRuns(text);
        for (float width = 12; width <= 70; width += 1) {
            SCOPED_TRACE(::testing::Message() << Narrow(text) << " in " << width);
            const StatusLineFit fit = FitStatusLine(text, kSteps, width, &Measure);
            ASSERT_FALSE(fit.lines.empty());
            ASSERT_LE(fit.lines.size(), 2u);
            std::vector<std::wstring> drawn;
            for (const std::wstring& line : fit.lines)
                for (const std::wstring& run : DigitRuns(line)) drawn.push_back(run);
            // Each drawn run is one of the text's runs, in the text's order.
            std::size_t next = 0;
            for (const std::wstring& run : drawn) {
                while (next < runs.size() && runs[next] != run) ++next;
                EXPECT_LT(next, runs.size()) << "a cut number: " << Narrow(run);
                ++next;
            }
        }
    }
}

TEST(StatusLine, EveryLineFitsAndNothingIsLostWhenItFitsWhole) {
    const std::wstring text = L"Could not update the launcher itself - get it from the website";
    for (float width = 32; width <= 70; width += 0.5f) {
        SCOPED_TRACE(width);
        const StatusLineFit fit = FitStatusLine(text, kSteps, width, &Measure);
        std::wstring joined;
        for (const std::wstring& line : fit.lines) {
            EXPECT_LE(Measure(line, fit.step), width) << Narrow(line);
            joined += (joined.empty() ? L"" : L" ") + line;
        }
        EXPECT_EQ(Narrow(joined), Narrow(text));
    }
}

// Each group stays on one line at every width that holds the text whole: a
// number and its unit, a time and "left", a word and the number it names.
TEST(StatusLine, NeverPartsANumberFromItsUnit) {
    const struct {
        std::wstring text;
        std::vector<std::wstring> groups;
    } cases[] = {
        {L"data/world.pak  143 MB of 2.1 GB - 5.0 MB/s - 10 s left (limited to 5 MB/s)",
         {L"143 MB", L"2.1 GB", L"5.0 MB/s", L"10 s left", L"5 MB/s)"}},
        {L"Repair: music.pak 4 MB of 19 MB - 2.0 MB/s - 1 h 5 min left",
         {L"4 MB", L"19 MB", L"2.0 MB/s", L"1 h 5 min left"}},
        {L"Update 1.0.8 available - 5 files, 21 MB to download", {L"5 files,", L"21 MB"}},
        {L"Repair: 2 files damaged - 40 MB", {L"2 files", L"40 MB"}},
        {L"data/world.pak: connection dropped - retrying in 2 s", {L"2 s"}},
        {L"Paused - 120 MB of 2.1 GB", {L"120 MB", L"2.1 GB"}},
        {L"Up to date - version 1.0.7", {L"version 1.0.7"}},
        {L"Update failed - big/b1.bin: no response from the server: error 12002", {L"error 12002"}},
        {L"data/world.pak  950 KB of 1.2 GB - 812 KB/s - 25 min left", {L"950 KB", L"812 KB/s", L"25 min left"}},
    };
    for (const auto& c : cases) {
        for (float width = 10; width <= 90; width += 1) {
            SCOPED_TRACE(::testing::Message() << Narrow(c.text) << " in " << width);
            const StatusLineFit fit = FitStatusLine(c.text, kSteps, width, &Measure);
            std::wstring joined;
            for (const std::wstring& line : fit.lines) {
                EXPECT_NE(line.front(), L'-') << "a line starts with the dash: " << Narrow(line);
                joined += (joined.empty() ? L"" : L" ") + line;
            }
            if (joined != c.text) continue;  // shortened in the middle: too narrow for the groups to matter
            for (const std::wstring& group : c.groups) {
                bool whole = false;
                for (const std::wstring& line : fit.lines) whole = whole || line.find(group) != std::wstring::npos;
                EXPECT_TRUE(whole) << Narrow(group) << " parted: " << Narrow(fit.lines[0]) << " | "
                                   << Narrow(fit.lines.back());
            }
        }
    }
}

TEST(StatusLine, PrefersTheBreakWhereThePartsOfAStatusMeet) {
    const FitCase cases[] = {
        {"after the dash, not in the middle of a part",
         L"data/world.pak  120 MB of 2.1 GB - 11.3 MB/s - 3 min left", 40,
         {L"data/world.pak  120 MB of 2.1 GB -", L"11.3 MB/s - 3 min left"}, 0},
        {"the more even of two dashes", L"Repair: music.pak 4 MB of 19 MB - 2.0 MB/s - 8 s left", 45,
         {L"Repair: music.pak 4 MB of 19 MB -", L"2.0 MB/s - 8 s left"}, 0},
    };
    ExpectFits(cases);
}

// A download's status changes its numbers at every update; its lines must
// not jump between one and two, or from break to break, while they do.
TEST(StatusLine, KeepsItsBreakWhileTheNumbersChange) {
    const std::wstring updates[] = {
        L"a.pak  120 MB of 2.1 GB - 11.3 MB/s - 45 s left",
        L"a.pak  9 MB of 2.1 GB - 9.8 MB/s - 45 s left",  // would fit on one line
        L"a.pak  1200 MB of 2.1 GB - 9.8 MB/s - 12 s left",
    };
    const float width = 46;
    ASSERT_LE(Measure(updates[1], 0), width);
    ASSERT_GT(Measure(updates[0], 0), width);

    StatusLineMemory memory;
    std::vector<StatusLineFit> fits;
    for (const std::wstring& text : updates) fits.push_back(FitStatusLine(text, kSteps, width, &Measure, &memory));
    const char* secondLines[] = {"11.3 MB/s - 45 s left", "9.8 MB/s - 45 s left", "9.8 MB/s - 12 s left"};
    for (std::size_t i = 0; i < fits.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(fits[i].lines.size(), 2u);
        EXPECT_EQ(fits[i].step, 0);
        EXPECT_EQ(Narrow(fits[i].lines[1]), secondLines[i]);
    }

    // Without the memory the short one stands alone on one line.
    EXPECT_EQ(FitStatusLine(updates[1], kSteps, width, &Measure).lines.size(), 1u);
    // Another kind of status is laid out afresh.
    const StatusLineFit paused = FitStatusLine(L"Paused - 120 MB of 2.1 GB", kSteps, width, &Measure, &memory);
    EXPECT_EQ(paused.lines.size(), 1u);
}

}  // namespace
}  // namespace varnholt
