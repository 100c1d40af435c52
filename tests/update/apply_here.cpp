// Test helper: one apply run (with its check) of the launcher's updater in the
// folder this program was copied into, which is the installation it works on,
// against the download base address given. Prints the run's last status line
// (UTF-8) and exits with 0 when the run finished, 1 otherwise.
// Usage: apply_here <download base url>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "support/test_endpoints.h"
#include "update/update_run.h"
#include "util/text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: apply_here <download base url>\n");
        return 2;
    }
    varnholt::OverrideEndpointsForTesting({argv[1], L"", L""});
    auto worker = std::make_shared<varnholt::UpdateWorker>();
    varnholt::StartUpdateRun(worker, true);
    if (!worker->thread || ::WaitForSingleObject(worker->thread.get(), INFINITE) != WAIT_OBJECT_0) return 1;
    const varnholt::UpdateStatus status = varnholt::CopyUpdateStatus(*worker);
    std::printf("%s\n", varnholt::Utf16ToUtf8(status.statusText).c_str());
    return status.phase == varnholt::UpdatePhase::Finished ? 0 : 1;
}
