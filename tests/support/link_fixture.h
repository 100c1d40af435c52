#pragma once
// The links that ctest's link_fixture makes before a test runs
// (make_links.sh): each scenario holds an installation "Varnholt" whose links
// lead into "outside".

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "support/temp_folder.h"
#include "util/removal.h"

namespace varnholt {

// For GoogleTest's messages.
inline void PrintTo(Removal removal, std::ostream* out) {
    static const char* const kNames[] = {"kRemoved", "kAbsent", "kKept", "kFailed"};
    *out << kNames[static_cast<int>(removal)];
}

}  // namespace varnholt

namespace varnholt::testing {

// The fixture's folder, or one scenario in it, as Wine names it.
inline std::wstring LinkFixture(const std::wstring& scenario = L"") {
    std::wstring folder = L"Z:" VARNHOLT_BINARY_DIR "/harness/link-fixture";
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    return scenario.empty() ? folder : folder + L"\\" + scenario;
}

// Whether the path is a link to a folder as the system shows it; a test
// without its links (run outside ctest) skips.
inline bool IsFolderLink(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What the scenario's links lead to, as the fixture made it: none of it may change.
struct Outside {
    std::wstring root;
    std::wstring file() const { return root + L"\\file.dat"; }
    std::wstring empty() const { return root + L"\\empty"; }
    std::wstring chunks() const { return root + L"\\chunks"; }
    std::wstring picture() const { return root + L"\\pictures\\shot.jpg"; }
    std::wstring world() const { return root + L"\\data\\world.pak"; }
};

inline Outside OutsideOf(const std::wstring& scenario) { return {LinkFixture(scenario) + L"\\outside"}; }

inline void ExpectUntouched(const Outside& outside) {
    EXPECT_EQ(ReadBytes(outside.file()), "the player's file\n");
    EXPECT_EQ(ReadBytes(outside.picture()), "a picture\n");
    EXPECT_EQ(ReadBytes(outside.world()), "the world kept elsewhere\n");
    EXPECT_TRUE(Exists(outside.empty()));
    EXPECT_TRUE(Exists(outside.chunks()));
}

}  // namespace varnholt::testing
