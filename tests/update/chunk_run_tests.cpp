// Check and apply runs of releases with chunks (tests/update/make_chunk_releases.py)
// against the local test server: the offer of what the download costs, the
// patches that fetch only what changed, every bad host falling back to whole
// files with nothing unverified in place, a damaged local chunk, and a run
// stopped half-way that the next one continues.
#include "update/update_run_fixture.h"

#include <set>

#include "patch/chunk_list_cache.h"
#include "support/installation_fixture.h"
#include "util/cache_folder.h"
#include "util/names.h"

namespace {

constexpr std::uint64_t kKiB = 1024;

std::wstring ChunkScenarioFolder(const std::wstring& name) {
    return TestServer::RootFolder() + L"\\chunks\\" + name + L"\\client";
}

std::string ReadChunkServed(const std::wstring& name, const std::wstring& relative) {
    std::wstring path = ChunkScenarioFolder(name) + L"\\" + relative;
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

class ChunkRun : public UpdateRun {
protected:
    static void UseChunkRelease(const std::wstring& name, const std::wstring& faults = L"") {
        OverrideEndpointsForTesting({TestServer::HttpUrl(faults + L"/chunks/" + name + L"/client"), L"", L""});
    }

    // The base release as this launcher installed it: its files, its state
    // file, and the chunk lists it keeps.
    void InstallBase() {
        StartWithNothingInstalled();
        const Manifest base = ReadChunkManifest(L"base");
        for (const ManifestEntry& entry : base.files)
            WriteLocal(entry.path, ReadChunkServed(L"base", L"files/" + entry.path));
        WriteLocal(kStateFileName, ReadChunkServed(L"base", L"manifest.json"));
        for (const ManifestEntry& entry : base.files) {
            if (entry.chunks.kind != ChunkKind::List) continue;
            std::string list;
            ASSERT_TRUE(ReadWholeFile(TestServer::RootFolder() + L"\\chunks\\base\\lists\\" + Utf8ToUtf16(entry.sha256),
                                      list, 64u << 20));
            WriteLocal(std::wstring(kChunkCacheFolderName) + L"/" + Utf8ToUtf16(entry.sha256), list);
        }
    }

    // Every file of the release in place as served, and no ".part" beside any.
    static void ExpectInstalled(const std::wstring& name) {
        for (const ManifestEntry& entry : ReadChunkManifest(name).files) {
            SCOPED_TRACE(Utf16ToUtf8(entry.path));
            const std::optional<std::string> local = ReadLocal(entry.path);
            ASSERT_TRUE(local.has_value());
            EXPECT_TRUE(*local == ReadChunkServed(name, L"files/" + entry.path)) << local->size() << " bytes";
            EXPECT_FALSE(LocalExists(entry.path + L".part"));
        }
    }

    // An apply that must end up to date; the bytes it downloaded of the packs.
    std::uint64_t ApplyCountingPackBytes() {
        const TestServer::LogMark mark = TestServer::Mark();
        EXPECT_EQ(Run(true).phase, UpdatePhase::Finished);
        return TestServer::BodyBytesSince(mark, "/packs/");
    }

    // The pack bytes of a clean apply of "new" over the base release; then
    // the base installed again, and "new" served with its chunks arriving
    // slowly, so that a run can be stopped once some of kSlowPart is written
    // (the writer writes whole buffers of 256 KiB).
    std::uint64_t PrepareSlowPatch() {
        InstallBase();
        UseChunkRelease(L"new");
        const std::uint64_t whole = ApplyCountingPackBytes();
        InstallBase();
        UseChunkRelease(L"new", L"/_fault/only=packs,trickle=150,piece=4096," + FreshKey());
        return whole;
    }
    static constexpr const wchar_t* kSlowPart = L"data/fresh.txt.part";

    // The paths that came whole from files/ since `start`.
    static std::set<std::string> WholeFilesSince(std::size_t start) {
        std::set<std::string> paths;
        for (const std::string& line : TestServer::RequestsSince(start, "/files/")) {
            const std::size_t begin = line.find("/files/") + 7;
            paths.insert(line.substr(begin, line.find('?', begin) - begin));
        }
        return paths;
    }
};

struct PatchCase {
    const wchar_t* name;
    const char* what;
    std::size_t files;     // to download
    std::uint64_t most;    // bytes of the packs the run may download, lists included
};

// Coarse chunks are at most 128 KiB, fine ones 32 KiB.
const PatchCase kPatches[] = {
    {L"inplace", "100 bytes changed in place", 1, 2 * 128 * kKiB},
    {L"insert", "5000 bytes inserted", 1, 5000 + 2 * 128 * kKiB},
    {L"append", "200 KiB appended", 1, 200 * kKiB + 128 * kKiB},
    {L"truncate", "cut to 700 of 1024 KiB", 1, 128 * kKiB},
    {L"moved", "half of another file moved in", 1, 2 * 128 * kKiB},
    {L"edits", "small edits in text", 1, 3 * 32 * kKiB},
    {L"small", "a small file changed, one copied", 2, 1 * kKiB},
    {L"mixed", "a file of many chunks, small files and a new text", 4, 5000 + 2 * 128 * kKiB + 150 * kKiB},
};

}  // namespace

// The offer states what the download will cost, and the apply downloads no
// more than that: the chunks that changed, nothing whole.
TEST_F(ChunkRun, PatchesFetchOnlyTheChunksThatChanged) {
    const std::wregex offer(L"Update [0-9.]+ available - [0-9]+ files?, ([0-9]+) KB to download");
    for (const PatchCase& c : kPatches) {
        SCOPED_TRACE(c.what);
        InstallBase();
        UseChunkRelease(c.name);
        const Manifest release = ReadChunkManifest(c.name);
        UpdateStatus status = Run(false);
        std::wsmatch match;
        ASSERT_TRUE(std::regex_match(status.statusText, match, offer)) << Utf16ToUtf8(status.statusText);
        EXPECT_NE(status.statusText.find(std::to_wstring(c.files) + (c.files == 1 ? L" file," : L" files,")),
                  std::wstring::npos);
        const std::uint64_t offered = std::stoull(match[1].str()) * kKiB;

        const TestServer::LogMark mark = TestServer::Mark();
        status = Run(true);
        ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version " + release.version, 1.0);
        ExpectInstalled(c.name);
        EXPECT_TRUE(WholeFilesSince(mark.requests).empty());
        const std::uint64_t fetched = TestServer::BodyBytesSince(mark, "/packs/");
        EXPECT_LE(fetched, c.most);
        // The offer, rounded to KB, was what the apply downloaded.
        EXPECT_LE(fetched, offered + kKiB);
        EXPECT_GE(fetched + kKiB, offered);
        // The lists kept are those of the installed release's files of many chunks.
        for (const ManifestEntry& entry : release.files)
            EXPECT_EQ(LocalExists(std::wstring(kChunkCacheFolderName) + L"/" + Utf8ToUtf16(entry.sha256)),
                      entry.chunks.kind == ChunkKind::List)
                << Utf16ToUtf8(entry.path);
    }
}

// A release without chunks keeps the offer of the files' sizes.
TEST_F(ChunkRun, WithoutChunksTheOfferIsTheFilesSizes) {
    StartWithNothingInstalled();
    UseRelease(L"fresh");
    const UpdateStatus status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Update 1.0 available - 4 files, 3 MB", 0.0);
}

// Whatever goes wrong with a file's chunks, that file comes whole and the
// update ends as it should; no unverified file takes any file's place.
TEST_F(ChunkRun, BadHostsFallBackToWholeFiles) {
    struct Case {
        const char* name;
        const wchar_t* release;
        const wchar_t* faults;  // on pack requests only
        std::set<std::string> whole;
    };
    const std::set<std::string> everything = {"data/world.pak", "small/a.txt", "data/fresh.txt"};
    const Case cases[] = {
        {"a 200 to a range", L"mixed", L"norange", everything},
        {"a 416 to a range", L"mixed", L"status=416", everything},
        {"a pack missing", L"mixed", L"status=404", everything},
        {"bytes shifted within the pack", L"mixed", L"shift=-3", everything},
        {"ranges cut short every time", L"mixed", L"shortrange=100", everything},
        {"a chunk list whose digest differs", L"badlist", L"", {"data/world.pak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBase();
        const std::wstring faults = *c.faults ? L"/_fault/only=packs," + std::wstring(c.faults) + L"," + FreshKey() : L"";
        UseChunkRelease(c.release, faults);
        const std::size_t logStart = TestServer::RequestLogLines().size();
        const UpdateStatus status = Run(true);
        ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version " + ReadChunkManifest(c.release).version, 1.0);
        ExpectInstalled(c.release);
        EXPECT_EQ(WholeFilesSince(logStart), c.whole);
    }
}

// A chunk of the installed file no longer holds what its list says: that
// chunk comes from the host, the rest of the file still from the disk.
TEST_F(ChunkRun, DamagedLocalChunkComesFromTheHost) {
    InstallBase();
    UseChunkRelease(L"insert");
    const std::uint64_t clean = ApplyCountingPackBytes();

    InstallBase();
    std::string world = *ReadLocal(L"data/world.pak");
    world[100 * kKiB] ^= 0x04;
    WriteLocal(L"data/world.pak", world);
    const std::size_t requests = TestServer::RequestLogLines().size();
    const std::uint64_t fetched = ApplyCountingPackBytes();
    ExpectInstalled(L"insert");
    EXPECT_TRUE(WholeFilesSince(requests).empty());
    EXPECT_GT(fetched, clean);
    EXPECT_LE(fetched, clean + 128 * kKiB) << "one chunk more";
}

// A patch stopped half-way (the window closed; a killed process leaves the
// same) leaves the chunks it wrote in the ".part"; the next run checks them
// and fetches only what is still missing.
TEST_F(ChunkRun, StoppedPatchContinuesWithTheChunksItWrote) {
    const std::uint64_t whole = PrepareSlowPatch();
    const TestServer::LogMark mark = TestServer::Mark();
    Run(true, [&](UpdateWorker& worker, const UpdateStatus&) {
        if (QueryFileSize(MakeLauncherPath(kSlowPart)) > 0) worker.cancelRequested.exchange(1);
    });
    const std::optional<std::string> kept = ReadLocal(kSlowPart);
    ASSERT_TRUE(kept.has_value());
    const std::string served = ReadChunkServed(L"new", L"files/data/fresh.txt");
    ASSERT_GT(kept->size(), 0u);
    ASSERT_LT(kept->size(), served.size());
    EXPECT_TRUE(served.compare(0, kept->size(), *kept) == 0) << "the .part holds the file's beginning";
    const std::uint64_t before = TestServer::BodyBytesSince(mark, "/packs/");

    UseChunkRelease(L"new");
    worker_->run.release.reset();
    const std::uint64_t after = ApplyCountingPackBytes();
    ExpectInstalled(L"new");
    EXPECT_LT(after, whole);
    EXPECT_LE(before + after, whole + 32 * kKiB) << "no more than one chunk twice: " << before << " before, " << after << " after, " << whole << " whole";
}

// A pause in the middle of a patch ends its range requests at once and keeps
// the chunks written so far; the resume fetches only the chunks still
// missing. (The new noise of "new" costs as much as the whole file, so that
// file comes whole; the text comes by its chunks.)
TEST_F(ChunkRun, PausedPatchResumesWithTheMissingChunksOnly) {
    const std::uint64_t whole = PrepareSlowPatch();
    const TestServer::LogMark mark = TestServer::Mark();
    bool paused = false, resumed = false;
    std::uint64_t sentAtPause = 0, sentLater = 0;
    std::optional<std::string> kept;
    UpdateStatus shown;
    double leastAfterResume = 2.0;
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (resumed && seen.phase == UpdatePhase::Downloading) leastAfterResume = std::min(leastAfterResume, seen.progress);
        if (!paused && QueryFileSize(MakeLauncherPath(kSlowPart)) > 0) {
            paused = true;
            PauseDownloads(worker);
        } else if (paused && !resumed && seen.phase == UpdatePhase::Paused) {
            ::Sleep(500);
            sentAtPause = varnholt::testing::ReadServerCounters().sent;
            ::Sleep(1000);
            sentLater = varnholt::testing::ReadServerCounters().sent;
            kept = ReadLocal(kSlowPart);
            shown = CopyUpdateStatus(worker);
            resumed = true;
            ResumeDownloads(worker);
        }
    });
    ASSERT_TRUE(resumed);
    EXPECT_EQ(sentLater, sentAtPause) << "the server sent bytes while paused";
    ASSERT_TRUE(kept.has_value());
    const std::string served = ReadChunkServed(L"new", L"files/data/fresh.txt");
    EXPECT_GT(kept->size(), 0u);
    EXPECT_LT(kept->size(), served.size());
    EXPECT_TRUE(served.compare(0, kept->size(), *kept) == 0) << "the .part holds the file's beginning";
    EXPECT_TRUE(std::regex_match(Utf16ToUtf8(shown.statusText), std::regex("Paused - [0-9]+ KB of [0-9]+ KB")))
        << Utf16ToUtf8(shown.statusText);
    // The bar goes on from where the pause left it.
    EXPECT_GE(leastAfterResume + 1e-9, shown.progress) << "paused at " << shown.progress;
    EXPECT_LE(leastAfterResume, 1.0) << "no progress shown after the resume";

    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version " + ReadChunkManifest(L"new").version, 1.0);
    ExpectInstalled(L"new");
    EXPECT_EQ(WholeFilesSince(mark.requests), std::set<std::string>{"data/fresh.pak"});
    const std::uint64_t fetched = TestServer::BodyBytesSince(mark, "/packs/");
    EXPECT_LE(fetched, whole + 32 * kKiB) << "no more than one chunk twice: " << fetched << " of " << whole;
}

// A repair of a file damaged in place: its count stays readable while the
// download begins, then the line shows the bytes the repair really fetches,
// the bar starting from empty; only the damaged chunks come.
TEST_F(ChunkRun, RepairShowsTheBytesItFetches) {
    InstallBase();
    std::string world = *ReadLocal(L"data/world.pak");
    std::fill(world.begin() + 512 * kKiB, world.end(), '\0');
    WriteLocal(L"data/world.pak", world);
    // About 2.5 s for the half of the file that is gone.
    UseChunkRelease(L"base", L"/_fault/only=packs,trickle=40,piece=8192," + FreshKey());
    worker_->options.repairFoundShownMs = 1000;
    const TestServer::LogMark mark = TestServer::Mark();
    std::vector<UpdateStatus> seen;
    const UpdateStatus status = RunStarted([&] { StartRepairRun(worker_); },
                                           [&](UpdateWorker&, const UpdateStatus& s) { seen.push_back(s); });

    ExpectStatus(status, UpdatePhase::Finished, L"Repair: 1 file replaced - version 1.0", 1.0);
    ExpectInstalled(L"base");
    const std::wstring found = L"Repair: 1 file damaged - 1 MB";
    const auto counted = std::find_if(seen.begin(), seen.end(), [&](const UpdateStatus& s) { return s.statusText == found; });
    ASSERT_NE(counted, seen.end());
    EXPECT_EQ(counted->progress, 0.0) << "the bar empties for the download";
    const auto downloading = std::find_if(counted, seen.end(), [](const UpdateStatus& s) {
        return s.phase == UpdatePhase::Downloading;
    });
    ASSERT_NE(downloading, seen.end());
    EXPECT_EQ(downloading->statusText, found) << "the count stays as the download begins";
    EXPECT_LT(downloading->progress, 0.5);

    const std::wregex running(L"Repair: data/world\\.pak  ([0-9]+) KB of ([0-9]+) KB.*");
    const auto line = std::find_if(downloading, seen.end(), [&](const UpdateStatus& s) {
        return std::regex_match(s.statusText, running);
    });
    ASSERT_NE(line, seen.end()) << "no running line";
    std::wsmatch match;
    ASSERT_TRUE(std::regex_match(line->statusText, match, running));
    const std::uint64_t total = std::stoull(match[2].str());
    EXPECT_GE(total, 400u) << Utf16ToUtf8(line->statusText);
    EXPECT_LT(std::stoull(match[1].str()), total) << Utf16ToUtf8(line->statusText);
    EXPECT_LT(line->progress, 1.0);
    const std::uint64_t fetched = TestServer::BodyBytesSince(mark, "/packs/");
    EXPECT_LE(fetched, (512 + 128) * kKiB) << "the damaged half, not the whole file";
    EXPECT_TRUE(WholeFilesSince(mark.requests).empty());
}

// A check from a folder that is not an installation yet (a launcher started
// from a downloads folder) writes nothing there: the chunk lists of its offer
// wait outside. Once the player chose the folder they move in, where the
// install uses them and keeps them.
TEST_F(ChunkRun, ListsWaitOutsideUntilTheFolderIsChosen) {
    StartWithNothingInstalled();
    const std::wstring waiting = MakePathIn(WaitingCacheDir(), kChunkCacheFolderName);
    TempFolder::RemoveTree(waiting);
    const std::vector<std::wstring> before = TreeContents(GetLauncherDir());
    UseChunkRelease(L"base");
    const Manifest release = ReadChunkManifest(L"base");
    KeepCachesInLauncherDir(false);
    const UpdateStatus offer = Run(false);
    KeepCachesInLauncherDir(true);
    EXPECT_TRUE(offer.statusText.ends_with(L" to download")) << Utf16ToUtf8(offer.statusText);
    EXPECT_EQ(TreeContents(GetLauncherDir()), before);
    std::vector<std::wstring> lists;
    for (const ManifestEntry& entry : release.files)
        if (entry.chunks.kind == ChunkKind::List) lists.push_back(Utf8ToUtf16(entry.sha256));
    std::sort(lists.begin(), lists.end());
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(TreeContents(waiting), lists);

    // A list left half-written stays behind; the whole ones move.
    ASSERT_TRUE(WriteBytes(waiting + L"\\" + lists[0] + L".part", "half"));
    MoveWaitingCaches(GetLauncherDir());
    EXPECT_EQ(TreeContents(waiting), std::vector<std::wstring>{lists[0] + L".part"});
    TempFolder::RemoveTree(waiting);
    EXPECT_EQ(TreeContents(MakeLauncherPath(kChunkCacheFolderName)), lists);

    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version " + release.version, 1.0);
    ExpectInstalled(L"base");
    EXPECT_EQ(TreeContents(MakeLauncherPath(kChunkCacheFolderName)), lists);
}

namespace {

// The stored bytes of a release's deltas, which make_chunk_releases.py put
// in a pack of their own, the last of the release's packs.
std::uint64_t DeltaBytes(const Manifest& release) {
    std::uint64_t bytes = 0;
    for (const DeltaRef& delta : release.deltas) bytes += delta.where.stored;
    return bytes;
}

std::wstring DeltaPack(const Manifest& release) { return Utf8ToUtf16(release.packs.back()); }

// The offer's bytes to download.
std::uint64_t OfferedBytes(const UpdateStatus& offer) {
    static const std::wregex pattern(L"Update [0-9.]+ available - [0-9]+ files?, ([0-9]+) KB to download");
    std::wsmatch match;
    EXPECT_TRUE(std::regex_match(offer.statusText, match, pattern)) << Utf16ToUtf8(offer.statusText);
    return match.empty() ? 0 : std::stoull(match[1].str()) * kKiB;
}

}  // namespace

// A player on the release a delta was made from gets the delta and nothing
// else: no chunk list, no chunk, no whole file; the offer says as much.
TEST_F(ChunkRun, PlayerOnThePreviousReleasePatchesByDeltas) {
    InstallBase();
    UseChunkRelease(L"delta");
    const Manifest release = ReadChunkManifest(L"delta");
    const std::uint64_t deltas = DeltaBytes(release);
    ASSERT_GT(deltas, 10 * kKiB);
    const std::uint64_t offered = OfferedBytes(Run(false));
    EXPECT_LE(offered, deltas + kKiB);
    EXPECT_GE(offered + kKiB, deltas);

    const TestServer::LogMark mark = TestServer::Mark();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version " + release.version, 1.0);
    ExpectInstalled(L"delta");
    EXPECT_TRUE(WholeFilesSince(mark.requests).empty());
    EXPECT_EQ(TestServer::BodyBytesSince(mark, "/packs/"), deltas);
    EXPECT_EQ(TestServer::RequestsSince(mark.requests, "/packs/").size(), release.deltas.size());
}

// Whatever goes wrong with a delta, its file comes by its chunks, and when
// they fail too, whole; the update ends as it should with nothing
// unverified in place.
TEST_F(ChunkRun, DeltaFailuresFallBackToChunksThenWholeFiles) {
    struct Case {
        const char* name;
        const wchar_t* release;
        bool allPacks;          // the faults hit the chunks' packs too, else the deltas' pack only
        const wchar_t* faults;  // empty: none
        std::set<std::string> whole;
    };
    const std::set<std::string> both = {"data/world.pak", "data/quests.txt"};
    const Case cases[] = {
        {"the deltas' pack missing", L"delta", false, L"status=404", {}},
        {"a 416 to the delta's range", L"delta", false, L"status=416", {}},
        {"a 200 to the delta's range", L"delta", false, L"norange", {}},
        {"the delta's range cut short every time", L"delta", false, L"shortrange=100", {}},
        {"hostile delta bytes", L"delta", false, L"shift=-3", {}},
        {"a delta whose result does not verify", L"delta-wrongbase", false, L"", {}},
        {"every pack missing", L"delta", true, L"status=404", both},
        {"every range answered with the whole pack", L"delta", true, L"norange", both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBase();
        const Manifest release = ReadChunkManifest(c.release);
        const std::wstring only = c.allPacks ? L"packs" : DeltaPack(release);
        UseChunkRelease(c.release, *c.faults ? L"/_fault/only=" + only + L"," + c.faults + L"," + FreshKey() : L"");
        const TestServer::LogMark mark = TestServer::Mark();
        ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version " + release.version, 1.0);
        ExpectInstalled(c.release);
        EXPECT_EQ(WholeFilesSince(mark.requests), c.whole);
        // The deltas were tried first; the files that did not come whole came by their chunks.
        std::size_t deltaRequests = 0, chunkRequests = 0;
        for (const std::string& line : TestServer::RequestsSince(mark.requests, "/packs/")) {
            const bool delta = line.find("/packs/" + Utf16ToUtf8(DeltaPack(release))) != std::string::npos;
            (delta ? deltaRequests : chunkRequests) += 1;
        }
        EXPECT_GT(deltaRequests, 0u);
        if (c.whole.size() < both.size()) {
            EXPECT_GT(chunkRequests, 0u);
        }
    }
}

// A player two releases behind has no delta: the offer and the download are
// the chunks', and the deltas' pack is never asked for.
TEST_F(ChunkRun, PlayerTwoReleasesBehindTakesChunks) {
    InstallBase();
    UseChunkRelease(L"delta-older");
    const Manifest release = ReadChunkManifest(L"delta-older");
    ASSERT_FALSE(release.deltas.empty());
    const std::uint64_t offered = OfferedBytes(Run(false));

    const TestServer::LogMark mark = TestServer::Mark();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version " + release.version, 1.0);
    ExpectInstalled(L"delta-older");
    EXPECT_TRUE(WholeFilesSince(mark.requests).empty());
    EXPECT_TRUE(TestServer::RequestsSince(mark.requests, "/packs/" + Utf16ToUtf8(DeltaPack(release))).empty());
    const std::uint64_t fetched = TestServer::BodyBytesSince(mark, "/packs/");
    EXPECT_GT(fetched, 0u);
    EXPECT_LE(fetched, offered + kKiB);
    EXPECT_GE(fetched + kKiB, offered);
}
