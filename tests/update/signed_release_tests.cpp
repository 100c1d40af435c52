// Signed releases against the local test server (tests/update/
// make_signed_releases.py): with the publisher's key built in, only what the
// publisher signed is installed, and an older signed release is refused. The
// launcher folder is this executable's own, "signed-install".
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "net/http_session.h"
#include "support/temp_folder.h"
#include "support/test_endpoints.h"
#include "support/test_server.h"
#include "update/launcher_state.h"
#include "update/update_run.h"
#include "update/update_test_paths.h"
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

class SignedRelease : public ::testing::Test {
protected:
    void SetUp() override {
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

    static void UseRelease(const std::wstring& scenario) {
        OverrideEndpointsForTesting(
            {TestServer::HttpUrl(L"/signed/" + scenario + L"/client"), L"", L"", TestPublicKey()});
    }

    // One run to its end; the apply starts from a fresh check of the server.
    UpdateStatus Run(bool apply) {
        worker_->run.entries.clear();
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

    // A changed byte, another release's signature, no signature, a cut-off
    // signature, another key: each refused by the check and by the apply.
    for (const wchar_t* scenario : {L"tampered", L"swapped", L"missing", L"truncated", L"otherkey"}) {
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

// The state file is the manifest fetched once more after an apply; that
// fetch is held to the same signature.
TEST_F(SignedRelease, TheStateFileIsStoredOnlyFromASignedManifest) {
    const std::wstring statePath = MakeLauncherPath(kStateFileName);
    HttpSession session;
    UseRelease(L"missing");
    DownloadLauncherState(session, L"5.0");
    EXPECT_FALSE(varnholt::testing::Exists(statePath));
    UseRelease(L"good");
    DownloadLauncherState(session, L"5.0");
    EXPECT_TRUE(varnholt::testing::Exists(statePath));
}
