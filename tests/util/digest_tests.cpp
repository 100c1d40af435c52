/*
 * Tests Sha256File against fixed digests, its progress reports, stopping it through the callback,
 * and paths it cannot read. Each test writes a scratch file into the launcher folder with
 * WriteScratch. It then hashes the file either bare or with a Calls sink that records every
 * report. An empty string is what Sha256File gives back both when it is stopped and when it cannot
 * read the path.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "util/digest.h"
#include "util/paths.h"

using namespace varnholt;

namespace {

// Writes the bytes to the named file in the launcher folder and returns its path. A failed write
// is marked as a test failure, but the test still goes on.
std::wstring WriteScratch(const wchar_t* name, const std::string& bytes) {
    const std::wstring path = MakeLauncherPath(name);
    EXPECT_TRUE(varnholt::testing::WriteBytes(path, bytes));
    return path;
}

// Records every progress report; stops the digest after `stopAfter` of them.
struct Calls final : HashProgressSink {
    std::vector<std::uint64_t> hashed;
    std::vector<std::int64_t> sizes;
    size_t stopAfter = SIZE_MAX;

    // Returns false once the number of reports reaches stopAfter, which asks the digest to stop;
    // with the default SIZE_MAX it keeps returning true.
    bool OnHashed(std::uint64_t bytesHashed, std::int64_t fileSize) override {
        hashed.push_back(bytesHashed);
        sizes.push_back(fileSize);
        return hashed.size() < stopAfter;
    }
};

}  // namespace

TEST(Sha256File, KnownDigests) {
    Calls calls;
    EXPECT_EQ(Sha256File(WriteScratch(L"digest-empty.bin", ""), &calls),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // An empty file is hashed without any progress report.
    EXPECT_TRUE(calls.hashed.empty());
    EXPECT_EQ(Sha256File(WriteScratch(L"digest-abc.bin", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256File, CallbackOncePerMebibyte) {
    const std::string bytes(2 * 1048576 + 5, 'q');
    const std::wstring path = WriteScratch(L"digest-big.bin", bytes);
    Calls calls;
    const std::string digest = Sha256File(path, &calls);
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest, Sha256File(path));
    // Reports come once per mebibyte plus one for the tail: 2 * 1048576 + 5 = 2097157 bytes gives
    // reports at 1048576, 2097152 and 2097157, each with the full file size.
    EXPECT_EQ(calls.hashed, (std::vector<std::uint64_t>{1048576, 2097152, 2097157}));
    EXPECT_EQ(calls.sizes, (std::vector<std::int64_t>{2097157, 2097157, 2097157}));
}

TEST(Sha256File, StoppedByCallbackIsEmpty) {
    Calls calls;
    // The first report returns false, so hashing stops and the result is empty rather than a
    // partial digest.
    calls.stopAfter = 1;
    EXPECT_EQ(Sha256File(WriteScratch(L"digest-stop.bin", "abc"), &calls), "");
    EXPECT_EQ(calls.hashed.size(), 1u);
}

TEST(Sha256File, UnreadableFilesAreEmpty) {
    EXPECT_EQ(Sha256File(MakeLauncherPath(L"digest-missing.bin")), "");
    EXPECT_EQ(Sha256File(GetLauncherDir()), "");  // a folder

    const std::wstring path = WriteScratch(L"digest-held.bin", "abc");
    varnholt::testing::FileHolder holder(path);
    ASSERT_TRUE(holder.held());
    // While the holder keeps the file held, the digest is empty, as for a missing file or a
    // folder.
    EXPECT_EQ(Sha256File(path), "");
}
