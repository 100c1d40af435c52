// Signed releases against the local test server (tests/update/
// make_signed_releases.py): with the publisher's key built in, only what the
// publisher signed is installed, and an older signed release is refused. The
// launcher folder is this executable's own, "signed-install".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "release/launcher_state.h"
#include "support/temp_folder.h"
#include "support/test_endpoints.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "update/update_run.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/signature.h"
#include "util/text.h"
#include "util/worker_thread.h"

using namespace varnholt;
using varnholt::testing::TestServer;

namespace {

const wchar_t kNotSigned[] = L"Could not check for updates - the update manifest is not signed by the publisher";
const wchar_t kOlder[] = L"Could not check for updates - the server offered an older release than the one installed";

std::string TestPublicKey() {
    std::string hex, key;
    EXPECT_TRUE(ReadWholeFile(varnholt::testing::WineLinuxPath(VARNHOLT_SOURCE_DIR "/tests/data/test-release-key.pub.hex"),
                              hex, 4096));
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    EXPECT_TRUE(ParsePublicKeyHex(hex, key));
    return key;
}

// Every file below `folder` but this executable, with its bytes.
void Snapshot(const std::wstring& folder, std::map<std::wstring, std::string>& files) {
    WIN32_FIND_DATAW found{};
    const unique_hfind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[full + L"\\"] = "";
            Snapshot(full, files);
        } else if (!PathsEqualIgnoringCase(full, GetOwnExecutablePath())) {
            files[full] = varnholt::testing::ReadBytes(full);
        }
    } while (::FindNextFileW(search.get(), &found));
}

std::map<std::wstring, std::string> InstalledFiles() {
    std::map<std::wstring, std::string> files;
    Snapshot(GetLauncherDir(), files);
    return files;
}

std::wstring ServedPath(const std::wstring& scenario, const std::wstring& name) {
    return TestServer::RootFolder() + L"\\signed\\" + scenario + L"\\client\\" + name;
}

std::wstring TestLogPath() { return varnholt::testing::TestLogPath("signed-release-tests.log"); }

std::vector<std::string> LogLinesSince(std::size_t start) {
    return varnholt::testing::LogLinesSince(TestLogPath(), start);
}

bool Logged(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex match(pattern);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return std::regex_search(line, match); });
}

// A fault list item that makes the server's first-request counters new.
std::wstring FreshKey() {
    static unsigned counter = 0;
    return L"key=signed-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount()) +
           L"-" + std::to_wstring(++counter);
}

class SignedRelease : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::DeleteFileW(TestLogPath().c_str());
        RedirectLogForTesting(TestLogPath(), 16u << 20);
    }

    void SetUp() override {
        // What is tested is that the waits happen, not how long they are.
        for (std::uint32_t& delay : worker_->options.retryDelaysMs) delay = 10;
        ASSERT_TRUE(TestServer::Available()) << "the test_server fixture is not running";
        const std::wstring& dir = GetLauncherDir();
        ASSERT_EQ(dir.substr(dir.size() - 15), L"\\signed-install");  // never empty another folder
        for (const auto& [path, bytes] : InstalledFiles()) {
            if (path.back() != L'\\') ::DeleteFileW(path.c_str());
        }
        for (const auto& [path, bytes] : InstalledFiles()) varnholt::testing::TempFolder::RemoveTree(path);
        ASSERT_TRUE(InstalledFiles().empty());
    }
    void TearDown() override { OverrideEndpointsForTesting({}); }

    // `faults`: a "/_fault/..." prefix for the server.
    static void UseRelease(const std::wstring& scenario, const std::wstring& faults = L"") {
        OverrideEndpointsForTesting(
            {TestServer::HttpUrl(faults + L"/signed/" + scenario + L"/client"), L"", L"", TestPublicKey()});
    }

    // One run to its end; the apply starts from a fresh check of the server.
    UpdateStatus Run(bool apply) {
        worker_->run.release.reset();
        StartUpdateRun(worker_, apply);
        EXPECT_TRUE(EndWorkerThread(worker_->thread, 60000));
        return CopyUpdateStatus(*worker_);
    }

    UpdateWorkerRef worker_ = std::make_shared<UpdateWorker>();
};

}  // namespace

TEST_F(SignedRelease, OnlyWhatThePublisherSignedIsInstalled) {
    // Nothing installed yet: a forged release writes nothing at all.
    UseRelease(L"tampered");
    EXPECT_EQ(Run(true).statusText, kNotSigned);
    EXPECT_TRUE(InstalledFiles().empty());

    UseRelease(L"good");
    const UpdateStatus installed = Run(true);
    EXPECT_EQ(installed.phase, UpdatePhase::Finished);
    EXPECT_EQ(installed.statusText, L"Up to date - version 5.0");
    EXPECT_EQ(varnholt::testing::ReadBytes(MakeLauncherPath(L"data/world.dat")), "signed world");
    Manifest state;
    ASSERT_TRUE(ReadLauncherState(state));
    EXPECT_EQ(state.sequence, 5);
    const auto before = InstalledFiles();

    // A changed byte, another release's signature, a cut-off signature,
    // another key: each refused by the check and by the apply.
    for (const wchar_t* scenario : {L"tampered", L"swapped", L"truncated", L"otherkey"}) {
        UseRelease(scenario);
        for (const bool apply : {false, true}) {
            const UpdateStatus status = Run(apply);
            EXPECT_EQ(status.phase, UpdatePhase::Failed) << scenario;
            EXPECT_EQ(status.statusText, kNotSigned) << scenario;
            EXPECT_TRUE(InstalledFiles() == before) << Utf16ToUtf8(scenario);
        }
    }

    // A genuine but older release, replayed.
    UseRelease(L"older");
    for (const bool apply : {false, true}) {
        const UpdateStatus status = Run(apply);
        EXPECT_EQ(status.phase, UpdatePhase::Failed);
        EXPECT_EQ(status.statusText, kOlder);
        EXPECT_TRUE(InstalledFiles() == before);
    }
}

// A signature that could not be fetched is a failed transfer, not a forgery:
// it keeps the transfer's phrase and is retried like any transfer, and the
// support log says which of the two happened. Only a signature that arrived
// and does not verify reads "not signed".
TEST_F(SignedRelease, ASignatureThatCouldNotBeFetchedKeepsTheTransfersPhrase) {
    UseRelease(L"good");
    ASSERT_EQ(Run(true).statusText, L"Up to date - version 5.0");
    const auto before = InstalledFiles();
    const struct {
        const char* name;
        std::wstring scenario;
        std::wstring faults;
        std::wstring status;   // empty: starts with `prefix`
        std::wstring prefix;
        std::size_t signatureRequests;
        const char* logged;  // a pattern of the support log's line that says what happened
    } cases[] = {
        {"not found", L"missing", L"", L"Could not check for updates - the server does not have that file (404)", L"",
         1, "\\] manifest\\.json\\.sig: the server does not have that file \\(404\\) \\(system error 0, status 404\\)"},
        {"busy, then served", L"good", L"/_fault/only=manifest.json.sig,busy=2," + FreshKey(),
         L"Up to date - version 5.0", L"", 3, "manifest\\.json\\.sig: the server answered 503 .* - retry 2 of 3"},
        {"busy for good", L"good", L"/_fault/only=manifest.json.sig,status=503",
         L"Could not check for updates - the server answered 503", L"", 4,
         "\\] manifest\\.json\\.sig: the server answered 503 \\(system error 0, status 503\\)\r?$"},
        {"dropped for good", L"good", L"/_fault/only=manifest.json.sig,drop=20", L"",
         L"Could not check for updates - the connection dropped: ", 4,
         "\\] manifest\\.json\\.sig: the connection dropped: .*\\)\r?$"},
        {"arrived, does not verify", L"truncated", L"", kNotSigned, L"", 1,
         "manifest\\.json: its signature arrived but does not verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requestsBefore = TestServer::RequestLogLines().size();
        const std::size_t logBefore = LogLinesSince(0).size();
        UseRelease(c.scenario, c.faults);
        const UpdateStatus status = Run(false);
        if (!c.status.empty()) {
            EXPECT_EQ(status.statusText, c.status);
        } else {
            EXPECT_TRUE(status.statusText.starts_with(c.prefix)) << Utf16ToUtf8(status.statusText);
        }
        EXPECT_EQ(TestServer::RequestsSince(requestsBefore, "/client/manifest.json.sig").size(), c.signatureRequests);
        EXPECT_TRUE(Logged(LogLinesSince(logBefore), c.logged));
        EXPECT_TRUE(InstalledFiles() == before);
    }
}

// The state file holds the bytes of the manifest the apply installed, never a
// manifest fetched later. Here the host swaps in a genuine but earlier
// publication of the same version (sequence 250 instead of 300) while the
// apply runs; had that been recorded, a genuine older release (6.5, sequence
// 260) would then pass the sequence guard and roll 7.0 back.
TEST_F(SignedRelease, AManifestSwappedDuringTheApplyCannotOpenARollback) {
    for (const wchar_t* name : {L"manifest.json", L"manifest.json.sig"}) {
        ASSERT_TRUE(::CopyFileW(ServedPath(L"rollback-7.0", std::wstring(name) + L".first").c_str(),
                                ServedPath(L"rollback-7.0", name).c_str(), FALSE));
    }
    UseRelease(L"rollback-6.0");
    ASSERT_EQ(Run(true).statusText, L"Up to date - version 6.0");

    UseRelease(L"rollback-7.0", L"/_fault/only=manifest.json,next=.next");
    EXPECT_EQ(Run(true).statusText, L"Up to date - version 7.0");
    EXPECT_EQ(varnholt::testing::ReadBytes(MakeLauncherPath(kStateFileName)),
              varnholt::testing::ReadBytes(ServedPath(L"rollback-7.0", L"manifest.json.first")));
    Manifest state;
    ASSERT_TRUE(ReadLauncherState(state));
    EXPECT_EQ(state.sequence, 300);
    // The host now serves the earlier publication: a check refuses it too.
    UseRelease(L"rollback-7.0");
    EXPECT_EQ(Run(false).statusText, kOlder);
    const auto installed = InstalledFiles();

    UseRelease(L"rollback-6.5");
    for (const bool apply : {false, true}) {
        const UpdateStatus status = Run(apply);
        EXPECT_EQ(status.phase, UpdatePhase::Failed);
        EXPECT_EQ(status.statusText, kOlder);
    }
    EXPECT_TRUE(InstalledFiles() == installed);
    EXPECT_EQ(varnholt::testing::ReadBytes(MakeLauncherPath(L"TalvorDistribute.exe")), "client 7.0");
}
