// Files put together from their chunks, over a table of changes between two
// releases that the publisher made (tests/update/make_chunk_releases.py):
// the base release is installed in this executable's folder, "chunk-install",
// and each case's release is assembled from the installed files and from the
// packs, read straight from the release folder here. The download server's
// side (ranges, faults, the apply run) is update_run_tests' and
// chunk_run_tests' part.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "patch/chunk_assembly.h"
#include "patch/chunk_list_cache.h"
#include "patch/chunk_list_fetch.h"
#include "patch/part_output.h"
#include "patch/seed_scan.h"
#include "release/manifest.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "update/file_download.h"
#include "util/digest.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

using namespace varnholt;
using varnholt::testing::TestServer;

namespace {

constexpr std::uint64_t kKiB = 1024;

std::wstring ChunkRoot() { return TestServer::RootFolder() + L"\\chunks"; }
std::wstring ReleaseFolder(const std::wstring& name) { return ChunkRoot() + L"\\" + name + L"\\client"; }

std::wstring Native(std::wstring path) {
    for (wchar_t& unit : path)
        if (unit == L'/') unit = L'\\';
    return path;
}

std::string ReadFileBytes(const std::wstring& path) {
    std::string bytes;
    ReadWholeFile(path, bytes, 64u << 20);
    return bytes;
}

Manifest ReadRelease(const std::wstring& name) {
    Manifest manifest;
    EXPECT_TRUE(ParseManifest(ReadFileBytes(ReleaseFolder(name) + L"\\manifest.json"), manifest));
    return manifest;
}

// The release's packs, read from its folder: counts what it hands out.
class FolderPackSource final : public PackSource {
public:
    explicit FolderPackSource(std::wstring release) : release_(std::move(release)) {}

    HttpResult GetRange(const std::string& name, std::uint64_t first, std::uint64_t end, const BodySink& sink) override {
        ++requests;
        const std::string pack = ReadFileBytes(release_ + L"\\packs\\" + Utf8ToUtf16(name) + L".pack");
        if (end > pack.size() || first >= end) return HttpResult{false, 416, L"the server answered 416"};
        std::string body = pack.substr(first, end - first);
        if (damageAt >= 0 && static_cast<std::uint64_t>(damageAt) >= first && static_cast<std::uint64_t>(damageAt) < end)
            body[static_cast<std::size_t>(damageAt - first)] ^= 0x01;
        bytes += body.size();
        // In pieces, as a network would hand them out.
        for (std::size_t at = 0; at < body.size(); at += 7000) {
            const std::size_t size = std::min<std::size_t>(7000, body.size() - at);
            if (!sink(reinterpret_cast<const std::uint8_t*>(body.data()) + at, size)) return HttpResult{false, 206, L"cancelled"};
        }
        return HttpResult{true, 206, {}};
    }

    std::uint64_t bytes = 0;
    unsigned requests = 0;
    std::int64_t damageAt = -1;  // a pack offset whose byte arrives damaged, every time

private:
    std::wstring release_;
};

class ChunkAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring& dir = GetLauncherDir();
        ASSERT_GE(dir.size(), 14u);
        ASSERT_EQ(dir.substr(dir.size() - 14), L"\\chunk-install");
        ASSERT_TRUE(varnholt::testing::Exists(ReleaseFolder(L"base") + L"\\manifest.json"))
            << "the chunk_releases fixture has not run";
        base_ = ReadRelease(L"base");
    }

    // The base release as a launcher installed it; with its kept chunk lists or without.
    void InstallBase(bool withLists) {
        wchar_t module[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, module, MAX_PATH);
        varnholt::testing::TempFolder::RemoveContentsBut(GetLauncherDir(), module);
        for (const ManifestEntry& entry : base_.files) {
            const std::wstring target = MakeLauncherPath(entry.path);
            ASSERT_TRUE(CreateParentDirs(target));
            ASSERT_TRUE(::CopyFileW((ReleaseFolder(L"base") + L"\\files\\" + Native(entry.path)).c_str(), target.c_str(), FALSE));
        }
        if (!withLists) return;
        for (const ManifestEntry& entry : base_.files) {
            if (entry.chunks.kind != ChunkKind::List) continue;
            const std::wstring list = CachedListPath(entry.sha256);
            ASSERT_TRUE(CreateParentDirs(list));
            ASSERT_TRUE(::CopyFileW((ChunkRoot() + L"\\base\\lists\\" + Utf8ToUtf16(entry.sha256)).c_str(), list.c_str(), FALSE));
        }
    }

    // What differs from `release` in the installation, as a check finds it.
    static std::vector<const ManifestEntry*> Needed(const Manifest& release) {
        std::vector<const ManifestEntry*> needed;
        for (const ManifestEntry& entry : release.files) {
            const std::wstring local = MakeLauncherPath(entry.path);
            if (QueryFileSize(local) != entry.size || Sha256File(local) != entry.sha256) needed.push_back(&entry);
        }
        return needed;
    }

    // Brings the installation to `release` from its chunks alone; every file
    // must verify and go into place. What the packs handed out is in `source`.
    void Assemble(const Manifest& release, FolderPackSource& source) {
        const std::vector<const ManifestEntry*> needed = Needed(release);
        PackFetcher fetcher(source, PackFetcher::Hooks{});
        FetchChunkLists(fetcher, release, needed);
        SeedIndex seeds;
        BuildSeedIndex(seeds, release, needed, &base_, [] { return false; });
        ChunkJob job{fetcher, release, seeds, [] { return false; }};
        std::vector<const ManifestEntry*> small;
        for (const ManifestEntry* entry : needed) {
            SCOPED_TRACE(Utf16ToUtf8(entry->path));
            if (entry->chunks.kind == ChunkKind::Single) {
                small.push_back(entry);
                continue;
            }
            ASSERT_EQ(entry->chunks.kind, ChunkKind::List);
            std::wstring reason, error;
            ASSERT_EQ(AssembleChunkedFile(job, *entry, reason), AssemblyOutcome::Verified) << Utf16ToUtf8(reason);
            ASSERT_TRUE(InstallVerifiedPart(*entry, error)) << Utf16ToUtf8(error);
        }
        std::vector<const ManifestEntry*> left;
        std::wstring reason;
        EXPECT_EQ(DownloadSmallFiles(job, small,
                                     [](const ManifestEntry& entry) {
                                         std::wstring error;
                                         return InstallVerifiedPart(entry, error);
                                     },
                                     left, reason),
                  AssemblyOutcome::Verified);
        EXPECT_TRUE(left.empty()) << Utf16ToUtf8(reason);
    }

    // Every file of the release in place as published, and no ".part" left.
    static void ExpectInstalled(const std::wstring& name, const Manifest& release) {
        for (const ManifestEntry& entry : release.files) {
            SCOPED_TRACE(Utf16ToUtf8(entry.path));
            const std::string installed = ReadFileBytes(MakeLauncherPath(entry.path));
            const std::string served = ReadFileBytes(ReleaseFolder(name) + L"\\files\\" + Native(entry.path));
            EXPECT_TRUE(installed == served) << installed.size() << " bytes installed, " << served.size() << " served";
            EXPECT_FALSE(varnholt::testing::Exists(MakeLauncherPath(entry.path) + kPartSuffix));
        }
    }

    Manifest base_;
};

struct ChangeCase {
    const wchar_t* name;
    const char* what;
    std::uint64_t most;             // bytes the packs may hand out, the chunk lists included
    std::uint64_t mostWithoutLists; // the same when the installation keeps no lists
};

// Coarse chunks (the noise) are at most 128 KiB, fine ones (the text) 32 KiB:
// an edit costs the chunks it touches, the rest comes from the installation.
// Without kept lists only the file a download replaces is cut on the spot (the
// other files would cost a read of the whole installation): data moved from
// a file that stays is then fetched.
const ChangeCase kChanges[] = {
    {L"same", "the same files", 0, 0},
    {L"inplace", "100 bytes changed in place", 2 * 128 * kKiB, 2 * 128 * kKiB},
    {L"insert", "5000 bytes inserted", 5000 + 2 * 128 * kKiB, 5000 + 2 * 128 * kKiB},
    {L"append", "200 KiB appended", 200 * kKiB + 128 * kKiB, 200 * kKiB + 128 * kKiB},
    {L"truncate", "cut to 700 of 1024 KiB", 128 * kKiB, 128 * kKiB},
    {L"moved", "half of another file moved in", 2 * 128 * kKiB, 600 * kKiB + 128 * kKiB},
    {L"new", "a new file of noise and one of text", 300 * kKiB + 300 * kKiB / 2, 300 * kKiB + 300 * kKiB / 2},
    {L"edits", "small edits in text", 3 * 32 * kKiB, 3 * 32 * kKiB},
    {L"small", "a small file changed, one copied", 1 * kKiB, 1 * kKiB},
};

TEST_F(ChunkAssembly, TableOfChanges) {
    for (const bool withLists : {true, false}) {
        for (const ChangeCase& c : kChanges) {
            SCOPED_TRACE(std::string(c.what) + (withLists ? ", with the kept lists" : ", the old files cut on the spot"));
            InstallBase(withLists);
            const Manifest release = ReadRelease(c.name);
            FolderPackSource source(ReleaseFolder(c.name));
            Assemble(release, source);
            ExpectInstalled(c.name, release);
            EXPECT_LE(source.bytes, withLists ? c.most : c.mostWithoutLists);
            if (c.most == 0) {
                EXPECT_EQ(source.requests, 0u);
            }
        }
    }
}

// A new file that holds the same new bytes three times: its chunks are
// fetched once, each repeat copied from the ".part" (the cuts where the copies
// meet differ, a coarse chunk on each side at most).
TEST_F(ChunkAssembly, RepeatedChunksAreFetchedOnce) {
    InstallBase(true);
    const Manifest release = ReadRelease(L"repeats");
    FolderPackSource source(ReleaseFolder(L"repeats"));
    Assemble(release, source);
    ExpectInstalled(L"repeats", release);
    EXPECT_LE(source.bytes, 400 * kKiB + 2 * 2 * 128 * kKiB) << "fetched again: 1200 KiB";
    EXPECT_LE(source.requests, 2u) << "its list and one range";
}

// A chunk of the installed file no longer holds what its list says (a flipped
// bit): that chunk alone comes from the packs instead.
TEST_F(ChunkAssembly, DamagedLocalChunkIsFetchedInstead) {
    InstallBase(true);
    const Manifest release = ReadRelease(L"insert");
    FolderPackSource clean(ReleaseFolder(L"insert"));
    Assemble(release, clean);

    InstallBase(true);
    const std::wstring world = MakeLauncherPath(L"data/world.pak");
    std::string bytes = ReadFileBytes(world);
    bytes[100 * kKiB] ^= 0x04;
    ASSERT_TRUE(varnholt::testing::WriteBytes(world, bytes));
    FolderPackSource source(ReleaseFolder(L"insert"));
    Assemble(release, source);
    ExpectInstalled(L"insert", release);
    EXPECT_GT(source.bytes, clean.bytes);
    EXPECT_LE(source.bytes, clean.bytes + 128 * kKiB) << "one chunk more";
}

// A run that stopped half-way left a ".part": its chunks are checked and kept,
// up to the first that is wrong, and only the rest is fetched.
TEST_F(ChunkAssembly, LeftoverPartIsContinued) {
    const Manifest release = ReadRelease(L"new");
    const ManifestEntry* fresh = nullptr;
    for (const ManifestEntry& entry : release.files)
        if (entry.path == L"data/fresh.pak") fresh = &entry;
    ASSERT_NE(fresh, nullptr);
    const std::string served = ReadFileBytes(ReleaseFolder(L"new") + L"\\files\\data\\fresh.pak");

    InstallBase(true);
    FolderPackSource whole(ReleaseFolder(L"new"));
    Assemble(release, whole);

    struct Case {
        const char* name;
        std::string part;
        bool fewerBytes;
    };
    const Case cases[] = {
        {"two thirds kept", served.substr(0, 200 * kKiB), true},
        {"a damaged tail after them", served.substr(0, 200 * kKiB) + std::string(3000, 'x'), true},
        {"damaged from the start", std::string(1, static_cast<char>(served[0] ^ 1)) + served.substr(1, 200 * kKiB), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBase(true);
        ASSERT_TRUE(varnholt::testing::WriteBytes(MakeLauncherPath(fresh->path) + kPartSuffix, c.part));
        FolderPackSource source(ReleaseFolder(L"new"));
        Assemble(release, source);
        ExpectInstalled(L"new", release);
        if (c.fewerBytes) {
            EXPECT_LT(source.bytes + 100 * kKiB, whole.bytes);
        } else {
            EXPECT_EQ(source.bytes, whole.bytes);
        }
    }
}

// A pack byte that arrives damaged every time: the file is not assembled,
// and nothing unverified takes its place.
TEST_F(ChunkAssembly, DamagedPackBytesFailTheFile) {
    InstallBase(true);
    const Manifest release = ReadRelease(L"append");
    const std::vector<const ManifestEntry*> needed = Needed(release);
    ASSERT_EQ(needed.size(), 1u);
    FolderPackSource source(ReleaseFolder(L"append"));
    PackFetcher fetcher(source, PackFetcher::Hooks{});
    ASSERT_EQ(FetchChunkLists(fetcher, release, needed), 1u);
    SeedIndex seeds;
    BuildSeedIndex(seeds, release, needed, &base_, [] { return false; });
    // The first byte of the first chunk the file needs from the packs.
    ChunkListHeader header;
    FileByteSource listFile;
    ASSERT_TRUE(listFile.Open(CachedListPath(needed[0]->sha256)));
    ChunkListReader reader(listFile);
    ASSERT_TRUE(reader.ReadHeader(header));
    for (ChunkEntry chunk; reader.Next(chunk);) {
        if (!seeds.Find(chunk.id, chunk.size)) {
            source.damageAt = static_cast<std::int64_t>(chunk.where.offset);
            break;
        }
    }
    ASSERT_GE(source.damageAt, 0);
    const unsigned before = source.requests;
    ChunkJob job{fetcher, release, seeds, [] { return false; }};
    std::wstring reason;
    EXPECT_EQ(AssembleChunkedFile(job, *needed[0], reason), AssemblyOutcome::Failed);
    EXPECT_EQ(reason, L"the server sent damaged data");
    EXPECT_EQ(source.requests - before, 1 + kMaxRangeRetries) << "asked again, then given up";
    // The old file is untouched; what the .part holds is the new file's checked beginning.
    EXPECT_TRUE(ReadFileBytes(MakeLauncherPath(L"data/world.pak")) ==
                ReadFileBytes(ReleaseFolder(L"base") + L"\\files\\data\\world.pak"));
    const std::string part = ReadFileBytes(MakeLauncherPath(L"data/world.pak") + kPartSuffix);
    const std::string served = ReadFileBytes(ReleaseFolder(L"append") + L"\\files\\data\\world.pak");
    EXPECT_FALSE(part.empty());
    EXPECT_TRUE(part == served.substr(0, part.size()));
}

}  // namespace

// A delta reads back what it wrote before: from the disk once the writer has
// taken it, from the buffer being filled before that, and across the two.
TEST(PartOutputReadBack, ReadsWhatWasAppendedWhereverItIs) {
    const std::wstring path = MakeLauncherPath(L"read-back.part");
    std::string bytes(3 * kWriterBufferSize + 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    Sha256Stream whole;
    PartOutput output(whole);
    ASSERT_TRUE(output.Open(path, 0, true));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    output.Append(data, 5000);
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::size_t size;
    };
    const Case early[] = {{"the buffer not yet written", 100, 4000}, {"past what was written", 4000, 1001}};
    std::vector<std::uint8_t> read(kWriterBufferSize);
    EXPECT_TRUE(output.ReadBack(early[0].offset, read.data(), early[0].size));
    EXPECT_EQ(std::memcmp(read.data(), data + early[0].offset, early[0].size), 0) << early[0].name;
    EXPECT_FALSE(output.ReadBack(early[1].offset, read.data(), early[1].size)) << early[1].name;
    output.Append(data + 5000, bytes.size() - 5000);
    const std::uint64_t buffered = 3ull * kWriterBufferSize;
    const Case cases[] = {
        {"the first bytes, on disk", 0, 64},
        {"inside a written buffer", kWriterBufferSize + 17, 60000},
        {"across the written and the filling buffer", buffered - 300, 900},
        {"the filling buffer alone", buffered + 10, 990},
        {"up to the last byte", bytes.size() - 65536, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(read.begin(), read.end(), 0);
        ASSERT_TRUE(output.ReadBack(c.offset, read.data(), c.size));
        EXPECT_EQ(std::memcmp(read.data(), data + c.offset, c.size), 0);
    }
    // Reading back leaves the file as it was written.
    ASSERT_TRUE(output.Finish(false));
    std::string written;
    ASSERT_TRUE(ReadWholeFile(path, written, 4u << 20));
    EXPECT_TRUE(written == bytes);
    EXPECT_EQ(whole.Finish(), Sha256File(path));
    ::DeleteFileW(path.c_str());
}
