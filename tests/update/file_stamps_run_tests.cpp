// The stamps an install leaves (launcher.files.json), and the check that
// trusts them: an unchanged installed file is not read again, and anything
// that casts doubt on the stamps has every file hashed as before.
#include "update/update_run_fixture.h"

#include "update/file_stamps_document.h"
#include "util/names.h"

namespace {


std::string ReadChunkServed(const std::wstring& name, const std::wstring& relative) {
    std::wstring path = TestServer::RootFolder() + L"\\chunks\\" + name + L"\\client\\" + relative;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes, 64u << 20)) << Utf16ToUtf8(path);
    return bytes;
}

Manifest ReadChunkManifest(const std::wstring& name) {
    Manifest manifest;
    EXPECT_TRUE(ParseManifest(ReadChunkServed(name, L"manifest.json"), manifest));
    return manifest;
}

std::uint64_t WriteTimeOf(const std::wstring& relative) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(::GetFileAttributesExW(MakeLauncherPath(relative).c_str(), GetFileExInfoStandard, &data));
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetWriteTime(const std::wstring& relative, std::uint64_t time) {
    const unique_handle file(::CreateFileW(MakeLauncherPath(relative).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    FILETIME at{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &at));
}

FileStampsDocument ReadStamps() {
    FileStampsDocument document;
    const std::optional<std::string> bytes = ReadLocal(kFileStampsName);
    EXPECT_TRUE(bytes && ParseFileStamps(*bytes, document));
    return document;
}

// The files that keep their size from the base release to the delta one: a
// check must hash those (the others are needed without reading), unless the
// stamps vouch for them.
std::size_t FilesOfTheSameSize() {
    const Manifest base = ReadChunkManifest(L"base");
    const Manifest next = ReadChunkManifest(L"delta");
    std::size_t count = 0;
    for (std::size_t i = 0; i < base.files.size(); ++i) count += base.files[i].size == next.files[i].size;
    return count;
}

// How many files the last check took at their stamps, from the support log.
std::size_t FilesLeftUnread(std::size_t logStart) {
    std::size_t count = 0;
    for (const std::string& line : LogLinesSince(logStart)) {
        const std::size_t at = line.find(" files unchanged since their install");
        if (at == std::string::npos) continue;
        const std::size_t begin = line.rfind(' ', at - 1) + 1;
        count = std::stoul(line.substr(begin, at - begin));
    }
    return count;
}

class FileStampsRun : public UpdateRun {
protected:
    static void UseChunkRelease(const std::wstring& name) {
        OverrideEndpointsForTesting({TestServer::HttpUrl(L"/chunks/" + name + L"/client"), L"", L""});
    }

    // The base release's files put in place, then a check without a state
    // file finds them all and finishes the install as an apply would.
    void InstallBaseByCheck() {
        StartWithNothingInstalled();
        for (const ManifestEntry& entry : ReadChunkManifest(L"base").files)
            WriteLocal(entry.path, ReadChunkServed(L"base", L"files/" + entry.path));
        UseChunkRelease(L"base");
        ExpectStatus(Run(false), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
        worker_->run.release.reset();
    }

    // The stamps name every file of `name` as it is now, and the state file
    // holds that release.
    static void ExpectStampsOf(const std::wstring& name) {
        const FileStampsDocument stamps = ReadStamps();
        const Manifest release = ReadChunkManifest(name);
        ASSERT_EQ(stamps.files.size(), release.files.size());
        for (std::size_t i = 0; i < release.files.size(); ++i) {
            const ManifestEntry& entry = release.files[i];
            SCOPED_TRACE(Utf16ToUtf8(entry.path));
            EXPECT_EQ(stamps.files[i].path, Utf16ToUtf8(entry.path));
            EXPECT_EQ(stamps.files[i].size, entry.size);
            EXPECT_EQ(stamps.files[i].writeTime, WriteTimeOf(entry.path));
            EXPECT_NE(stamps.files[i].writeTime, 0u);
        }
        EXPECT_EQ(ReadLocal(kStateFileName), ReadChunkServed(name, L"manifest.json"));
    }
};

// Both ways an install finishes (a check that finds every file in place, an
// apply) leave stamps of every file beside the state file.
TEST_F(FileStampsRun, AnInstallRecordsEveryFile) {
    InstallBaseByCheck();
    ExpectStampsOf(L"base");
    UseChunkRelease(L"delta");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 12.0", 1.0);
    ExpectStampsOf(L"delta");
    EXPECT_FALSE(LocalExists(kApplyRecordName));
}

// With a file held open so that no one may read it, a check gets through
// only if it does not read it. It must read it whenever the stamps could be
// wrong about it. data/other.pak keeps its size in the new release (so it is
// hashed unless trusted); the world grows.
TEST_F(FileStampsRun, ACheckReadsOnlyWhatTheStampsCannotVouchFor) {
    struct Case {
        const char* name;
        const wchar_t* held;
        void (*before)();  // after the install, before the file is held
        bool trusted;
    };
    const Case cases[] = {
        {"unchanged since the install", L"data/other.pak", [] {}, true},
        {"its write time moved", L"data/other.pak",
         [] { SetWriteTime(L"data/other.pak", WriteTimeOf(L"data/other.pak") + 10000000); }, false},
        {"the new release's size at the recorded time", L"data/world.pak",
         [] {
             const std::uint64_t time = WriteTimeOf(L"data/world.pak");
             WriteLocal(L"data/world.pak", ReadChunkServed(L"delta", L"files/data/world.pak"));
             SetWriteTime(L"data/world.pak", time);
         },
         false},
        {"an apply unfinished", L"data/other.pak",
         [] { WriteLocal(kApplyRecordName, "{\"applying\":\"12.0\",\"files\":[\"data/quests.txt\"]}"); }, false},
        {"the stamps unreadable", L"data/other.pak", [] { WriteLocal(kFileStampsName, "{\"state\":"); }, false},
        {"the stamps taken with another state file", L"data/other.pak",
         [] { WriteLocal(kStateFileName, *ReadLocal(kStateFileName) + "\n"); }, false},
        {"the path not in the stamps", L"data/other.pak",
         [] {
             FileStampsDocument stamps = ReadStamps();
             std::erase_if(stamps.files, [](const FileStampLine& line) { return line.path == "data/other.pak"; });
             WriteLocal(kFileStampsName, FormatFileStamps(stamps));
         },
         false},
    };
    ASSERT_GE(FilesOfTheSameSize(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBaseByCheck();
        c.before();
        const unique_handle held(
            ::CreateFileW(MakeLauncherPath(c.held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        UseChunkRelease(L"delta");
        const std::size_t logStart = LogLinesSince(0).size();
        const UpdateStatus status = Run(false);
        if (c.trusted) {
            EXPECT_EQ(status.phase, UpdatePhase::Finished) << Utf16ToUtf8(status.statusText);
            EXPECT_TRUE(status.updateAvailable);
            EXPECT_EQ(FilesLeftUnread(logStart), FilesOfTheSameSize());
        } else {
            ExpectStatus(status, UpdatePhase::Failed,
                         L"Could not check for updates - " + std::wstring(c.held) +
                             L": the file is in use. Close the game and try again.",
                         -1.0);
        }
        worker_->run.release.reset();
    }
}

// A repair trusts no stamps: damage need not change a file's size or time.
TEST_F(FileStampsRun, ARepairReadsEveryFile) {
    InstallBaseByCheck();
    const std::uint64_t time = WriteTimeOf(L"data/quests.txt");
    std::string quests = *ReadLocal(L"data/quests.txt");
    quests[1000] ^= 1;
    WriteLocal(L"data/quests.txt", quests);
    SetWriteTime(L"data/quests.txt", time);
    const UpdateStatus status = Repair();
    ExpectStatus(status, UpdatePhase::Finished, L"Repair: 1 file replaced - version 1.0", 1.0);
    EXPECT_EQ(ReadLocal(L"data/quests.txt"), ReadChunkServed(L"base", L"files/data/quests.txt"));
}

// A file altered with its size and time put back is trusted as the base of
// its delta, whose result then does not verify: its chunks, each checked,
// bring the right bytes and the install ends exact.
TEST_F(FileStampsRun, AWronglyTrustedFileIsRedoneByCheckedChunks) {
    InstallBaseByCheck();
    const std::uint64_t time = WriteTimeOf(L"data/world.pak");
    std::string world = *ReadLocal(L"data/world.pak");
    for (std::size_t i = 300000; i < 300100; ++i) world[i] = static_cast<char>(world[i] ^ 0x5a);
    WriteLocal(L"data/world.pak", world);
    SetWriteTime(L"data/world.pak", time);

    UseChunkRelease(L"delta");
    const std::size_t logStart = LogLinesSince(0).size();
    const TestServer::LogMark mark = TestServer::Mark();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 12.0", 1.0);
    // The world's size changes: it was trusted as the recorded release's
    // bytes, as the base of its delta, without being hashed.
    EXPECT_EQ(FilesLeftUnread(logStart), FilesOfTheSameSize());
    const std::vector<std::string> logged = LogLinesSince(logStart);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("data/world.pak: its delta could not be used") != std::string::npos;
    }));
    for (const ManifestEntry& entry : ReadChunkManifest(L"delta").files) {
        SCOPED_TRACE(Utf16ToUtf8(entry.path));
        EXPECT_EQ(ReadLocal(entry.path), ReadChunkServed(L"delta", L"files/" + entry.path));
    }
    const Manifest release = ReadChunkManifest(L"delta");
    const std::string deltaPack = "/packs/" + release.packs.back();
    std::size_t deltaRequests = 0, chunkRequests = 0;
    for (const std::string& line : TestServer::RequestsSince(mark.requests, "/packs/"))
        (line.find(deltaPack) != std::string::npos ? deltaRequests : chunkRequests) += 1;
    EXPECT_GT(deltaRequests, 0u) << "the delta was tried on the trusted bytes";
    EXPECT_GT(chunkRequests, 0u) << "the world's chunks came after it";
    ExpectStampsOf(L"delta");
}

}  // namespace
