#pragma once
// A file made from an installed file (the delta's base) and a delta, as the
// delta's stored bytes arrive in one range request: the decoder reads the
// base where it says, and the result goes in order into the entry's ".part",
// hashed as it is written, so the new file is read and written once. A
// transient failure asks for the delta again from the start. What cannot be
// done this way (a base that is not the delta's, a pack missing, a range
// refused, damaged bytes, a result that does not verify) is its caller's to
// do by chunks or whole; no ".part" is left behind then.

#include <string>

#include "patch/chunk_assembly.h"
#include "patch/pack_fetch.h"
#include "release/manifest.h"

namespace varnholt {

struct DeltaJob {
    PackSource& source;
    const PackFetcher::Hooks& hooks;  // the stop, the bytes received, the wait before a retry
};

// Writes the entry's ".part" from `basePath` (a full path) and `delta`, which
// lies in the pack `packName`. Verified: it holds the entry's bytes, flushed
// to disk. Failed: `reason` says why. Cancelled: stopped.
AssemblyOutcome AssembleFromDelta(DeltaJob& job, const ManifestEntry& entry, const DeltaRef& delta,
                                  const std::string& packName, const std::wstring& basePath, std::wstring& reason);

}  // namespace varnholt
