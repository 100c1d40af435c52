// The spellings of paths, as text: where the volume ends, which folders a
// file needs, and the extended-length forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/path_forms.h"

using namespace varnholt;

namespace {

// One row: the path, the PathRootLength it must give (the number of characters in its volume
// part), and whether IsFullPath holds.
struct RootCase {
    const wchar_t* path;
    std::size_t root;
    bool full;
};

// clang-format off
const RootCase kRootCases[] = {
    // path                                       root  full
    {L"C:\\Games\\x.dat",                           3,  true},
    {L"C:\\",                                       3,  true},
    {L"c:/games",                                   3,  true},
    {L"C:",                                         2,  false},  // the current folder of drive C
    {L"C:x.dat",                                    2,  false},
    {L"\\Games\\x.dat",                             1,  false},  // the current drive's root
    {L"Games\\x.dat",                               0,  false},
    {L"",                                           0,  false},
    {L"\\\\server\\share\\Games\\x.dat",           15,  true},
    {L"\\\\server\\share\\",                       15,  true},
    {L"\\\\server\\share",                         14,  true},
    {L"\\\\server",                                 8,  true},
    {L"//server/share/x",                          15,  true},
    {L"\\\\?\\C:\\Games\\x.dat",                    7,  true},
    {L"\\\\?\\C:\\",                                7,  true},
    {L"\\\\?\\C:",                                  6,  true},
    {L"\\\\?\\UNC\\server\\share\\Games\\x.dat",   21,  true},
    {L"\\\\?\\unc\\server\\share",                 20,  true},
    {L"\\\\?\\Volume{1b3b1ab2-0000-0000-0000-100000000000}\\x", 49, true},
    {L"\\\\.\\C:\\Games",                           7,  true},
    {L"\\\\.\\UNC\\server\\share\\x",              21,  true},
    {L"\\??\\C:\\Games",                            7,  true},   // the system's own spelling
    {L"\\\\?\\",                                    4,  true},
    {L"\\\\?",                                      3,  true},
};
// clang-format on

TEST(PathForms, RootLengthOfEveryForm) {
    // Worked numbers: "\\server\share\Games\x.dat" has 2 + 6 + 1 + 5 + 1 = 15 root characters,
    // counting the separator after the share; "\\server\share" with no separator gives 14.
    // "\\?\C:\" gives 4 + 2 + 1 = 7. "\\?\UNC\server\share\" gives 8 + 6 + 1 + 5 + 1 = 21.
    // Drive-relative "C:" and rooted "\Games" have a root but are not full.
    for (const RootCase& c : kRootCases) {
        EXPECT_EQ(PathRootLength(c.path), c.root) << c.path;
        EXPECT_EQ(IsFullPath(c.path), c.full) << c.path;
    }
}

TEST(PathForms, ParentFoldersStayBelowTheVolume) {
    struct Case {
        const wchar_t* path;
        std::vector<std::wstring> folders;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\c.txt", {L"C:\\a", L"C:\\a\\b"}},
        {L"C:\\c.txt", {}},
        {L"c.txt", {}},
        {L"a\\b\\c.txt", {L"a", L"a\\b"}},
        {L"\\a\\c.txt", {L"\\a"}},
        {L"C:a\\c.txt", {L"C:a"}},
        {L"\\\\server\\share\\c.txt", {}},
        {L"\\\\server\\share\\a\\b\\c.txt", {L"\\\\server\\share\\a", L"\\\\server\\share\\a\\b"}},
        {L"\\\\?\\C:\\a\\c.txt", {L"\\\\?\\C:\\a"}},
        {L"\\\\?\\C:\\c.txt", {}},
        {L"\\\\?\\UNC\\server\\share\\c.txt", {}},
        {L"\\\\?\\UNC\\server\\share\\a\\c.txt", {L"\\\\?\\UNC\\server\\share\\a"}},
        {L"\\\\.\\C:\\a\\c.txt", {L"\\\\.\\C:\\a"}},
        {L"C:\\a\\\\b\\c.txt", {L"C:\\a", L"C:\\a\\\\b"}},
        {L"C:\\a\\b\\", {L"C:\\a", L"C:\\a\\b"}},
    };
    // ParentFolders lists each folder above the file, shortest first, and never a volume root,
    // share root or prefixed root. "C:\a\b\c.txt" gives C:\a then C:\a\b. A doubled separator is
    // kept in the text. A trailing separator makes the last name a folder.
    for (const Case& c : cases) EXPECT_EQ(ParentFolders(c.path), c.folders) << c.path;
}

TEST(PathForms, ExtendedLengthPrefixComesAndGoes) {
    struct Case {
        const wchar_t* plain;
        const wchar_t* extended;
    };
    // Each pair converts both ways.
    const Case pairs[] = {
        {L"C:\\Games\\x.dat", L"\\\\?\\C:\\Games\\x.dat"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\Games", L"\\\\?\\UNC\\server\\share\\Games"},
        {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
    };
    // Both ways are checked for each pair, and each direction leaves its own output alone. A share
    // becomes \\?\UNC\server\share when the prefix is added.
    for (const Case& c : pairs) {
        EXPECT_EQ(AddExtendedLengthPrefix(c.plain), c.extended) << c.plain;
        EXPECT_EQ(WithoutExtendedLengthPrefix(c.extended), c.plain) << c.extended;
        EXPECT_EQ(AddExtendedLengthPrefix(c.extended), c.extended) << c.extended;
        EXPECT_EQ(WithoutExtendedLengthPrefix(c.plain), c.plain) << c.plain;
    }
    EXPECT_EQ(WithoutExtendedLengthPrefix(L"\\\\.\\C:\\Games"), L"C:\\Games");
    EXPECT_EQ(WithoutExtendedLengthPrefix(L"\\\\?\\unc\\server\\share\\x"), L"\\\\server\\share\\x");

    // Not full, or not a drive or share behind the prefix: left as they are.
    for (const wchar_t* unchanged : {L"Games\\x.dat", L"\\Games", L"C:Games", L"C:", L""}) {
        // Only a full drive or share path gains the prefix. Relative, drive-relative,
        // rooted-without-drive and empty paths come back as given.
        EXPECT_EQ(AddExtendedLengthPrefix(unchanged), unchanged) << unchanged;
    }
    for (const wchar_t* unchanged : {L"\\\\?\\Volume{1b3b1ab2-0000-0000-0000-100000000000}\\x", L"\\\\.\\COM1",
                                     L"\\\\?\\"}) {
        // A volume GUID path, a device name and the bare prefix have no plain drive or share form,
        // so stripping leaves them unchanged.
        EXPECT_EQ(WithoutExtendedLengthPrefix(unchanged), unchanged) << unchanged;
    }
}

}  // namespace
