#include "update/repair.h"

#include "update/update_apply.h"
#include "update/update_check.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/processes.h"
#include "util/text.h"

namespace varnholt {
namespace {

// The support log names this many damaged files, then counts the rest.
constexpr std::size_t kNamesLogged = 20;

std::wstring Files(std::size_t count) {
    wchar_t text[32];
    FormatToBuffer(text, L"%u file%s", static_cast<unsigned>(count), count == 1 ? L"" : L"s");
    return text;
}

}  // namespace

void RepairInstallation(UpdateWorker& worker, HttpSession& session) {
    // The game holds its files open: they could be neither read nor replaced.
    if (IsProgramRunning(MakeLauncherPath(kClientExecutableName))) {
        LogLine(L"repair refused: the game is running");
        PublishStatus(worker, UpdatePhase::Failed, kRepairWhileRunningText, -1.0);
        return;
    }
    LogLine(L"repair: hashing every listed file");
    CheckedRelease release;
    if (!BeginCheck(worker, session, release)) return;
    const Manifest& manifest = release.served->manifest;
    // No record counts, stamps neither: every unprotected file is read and
    // hashed, since damage need not change a file's size or time.
    std::vector<const ManifestEntry*> damaged;
    const ManifestEntry* const inUse =
        FindNeededFiles(worker, release, PlanExamination(manifest, nullptr), damaged, true);
    if (IsCancelRequested(worker)) return;
    if (inUse) {
        PublishStatus(worker, UpdatePhase::Failed, L"Repair failed - " + inUse->path + kFileInUseText, -1.0);
        return;
    }
    if (damaged.empty()) {
        LogLine(L"repair: no damaged files");
        PublishStatus(worker, UpdatePhase::Finished, L"Repair: no damaged files - version " + manifest.version, 1.0);
        return;
    }
    std::int64_t bytes = 0;
    std::wstring names;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        AddSize(bytes, damaged[i]->size);
        if (i < kNamesLogged) names += (i == 0 ? L"" : L", ") + damaged[i]->path;
    }
    if (damaged.size() > kNamesLogged) names += L" and " + std::to_wstring(damaged.size() - kNamesLogged) + L" more";
    const std::wstring found = L"Repair: " + Files(damaged.size()) + L" damaged - " + FormatSize(bytes);
    LogLine(found + L": " + names);
    // The bar empties for the download to come.
    PublishStatus(worker, UpdatePhase::CheckingFiles, found, 0.0);
    ApplyTexts texts;
    texts.lead = L"Repair: ";
    texts.held = found;
    texts.heldUntil = ::GetTickCount() + worker.options.repairFoundShownMs;
    texts.finished = L"Repair: " + Files(damaged.size()) + L" replaced - version ";
    InstallNeededFiles(worker, session, texts);
}

}  // namespace varnholt
